// How Ribbonize computes: the fast ways, or the straightforward one that they are checked
// against. Both give the same report lines and mesh file.
#pragma once

#include "Workers.h"
#include "Sampling.h"
#include "SurfGeodesic.h"

struct SpeedOptions {
  /// The linear solver of the geodesic Newton steps.
  GeodesicSolver solver = GeodesicSolver::Banded;
  /// How the resampling searches march.
  SearchMethod search = SearchMethod::Bounded;
  /// The refinement's half-way curves through the solver, which (not refining) only
  /// evaluates them: the reference for evaluating them directly (see MakeHalfWayCurve).
  bool halfWayBySolver = false;
  /// Threads for the independent pieces of work (the middle geodesics, the resampling of
  /// the first curves, the strips and their triangles); 0 = WorkerThreadCount().
  int threads = 0;
  /// Workers to use (not owned); when null, a run with more than one thread makes its own.
  WorkerPool* pool = nullptr;

  /// The references: dense LU, every trial of the searches, every step as described,
  /// one thread.
  static SpeedOptions Straightforward() {
    SpeedOptions o;
    o.solver = GeodesicSolver::DenseReference;
    o.search = SearchMethod::EveryTrialReference;
    o.halfWayBySolver = true;
    o.threads = 1;
    return o;
  }
  int Threads() const { return threads > 0 ? threads : WorkerThreadCount(); }
};

/// The pool of the options, or one of their own that lives as long as this.
class PoolFor {
 public:
  explicit PoolFor(const SpeedOptions& speed) : m_pool(speed.pool) {
    if (!m_pool && speed.Threads() > 1) {
      m_own = std::make_unique<WorkerPool>(speed.Threads());
      m_pool = m_own.get();
    }
  }
  /// Null when everything runs on the calling thread.
  WorkerPool* get() const { return m_pool && m_pool->Threads() > 1 ? m_pool : nullptr; }

 private:
  WorkerPool* m_pool;
  std::unique_ptr<WorkerPool> m_own;
};
