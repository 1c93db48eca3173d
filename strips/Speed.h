// How Ribbonize computes: the fast ways, or the straightforward one that they are checked
// against. Both give the same report lines and mesh file.
#pragma once

#include "Parallel.h"
#include "Sampling.h"
#include "Strip.h"
#include "SurfGeodesic.h"

struct SpeedOptions {
  /// The linear solver of the geodesic Newton steps.
  GeodesicSolver solver = GeodesicSolver::Banded;
  /// How the resampling searches march.
  SearchMethod search = SearchMethod::Bounded;
  /// The refinement's half-way curves through the solver, which (not refining) only
  /// evaluates them: the reference for evaluating them directly (see MakeHalfWayCurve).
  bool halfWayBySolver = false;
  /// How much of the strips' tables and errors is computed (see StripWork).
  StripWork strips = StripWork::WhatDecides;
  /// Threads for the independent pieces of work (the middle geodesics, the resampling of
  /// the first curves, the strips and their triangles, the refinement's splits); 0 =
  /// ThreadCount().
  int threads = 0;

  /// The references: dense LU, every trial of the searches, every entry of the strips'
  /// tables and errors, every step as described, one thread.
  static SpeedOptions Straightforward() {
    SpeedOptions o;
    o.solver = GeodesicSolver::DenseReference;
    o.search = SearchMethod::EveryTrialReference;
    o.halfWayBySolver = true;
    o.strips = StripWork::EveryEntryReference;
    o.threads = 1;
    return o;
  }
  int Threads() const { return threads > 0 ? threads : ThreadCount(); }
};
