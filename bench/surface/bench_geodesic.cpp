// Times one Init_Segment with refinement (N = 100) on a doubly curved bicubic surface, with
// the dense LU (the straightforward way) and with the banded solver (ours), and prints
// the medians of several runs, their ratio, the number of Newton steps, where a step's
// time goes, and how far the two refined curves lie apart.
//
//   bench_geodesic [--runs N] [heights] [--unguarded]
//
// heights scales the surface's control heights (default 1). --unguarded then also runs
// the bare damped steps until one accepts no trial, to show how far the points drift
// when nothing stops them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../common/BenchUtil.h"
#include "../common/MachineInfo.h"
#include "BSplineSurface.h"
#include "SurfGeodesic.h"

namespace {

std::unique_ptr<CB_Spline_Surface> Design(double heights) {
  std::vector<SpacePoint> net;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      net.push_back({i * 2.0, j * 2.0,
                     heights * (std::sin(i * 1.1) * std::cos(j * 0.9) + 0.3 * (i - 2.5) * (j - 2.5) / 6.0)});
  const std::vector<double> K = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  return CB_Spline_Surface::Create(net.data(), 3, 3, 6, 6, K.data(), K.data());
}

double GapRatio(const CSurf_Geodesic& g) {
  double sum = 0, big = 0;
  for (int i = 0; i + 1 < g.N; ++i) {
    const SpacePoint a = g.surface->Evaluate(g.X[std::size_t(4 * i)], g.X[std::size_t(4 * i + 1)]);
    const SpacePoint b = g.surface->Evaluate(g.X[std::size_t(4 * i + 4)], g.X[std::size_t(4 * i + 5)]);
    const double d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    sum += d;
    big = std::max(big, d);
  }
  return big / (sum / (g.N - 1));
}

// Length of the curve through the points with (u, v) interpolated linearly, 50 pieces
// per segment: how long the curve itself is, not its chord polyline.
double FineLength(const CSurf_Geodesic& g) {
  double sum = 0;
  for (int i = 0; i + 1 < g.N; ++i) {
    const double* a = &g.X[std::size_t(4 * i)];
    const double* b = a + 4;
    SpacePoint p = g.surface->Evaluate(a[0], a[1]);
    for (int k = 1; k <= 50; ++k) {
      const double t = k / 50.0;
      const SpacePoint q = g.surface->Evaluate((1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1]);
      sum += std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
      p = q;
    }
  }
  return sum;
}

struct Timed {
  std::vector<double> seconds;
  std::vector<double> X;
  double length = 0;
  GeodesicTimes times;
};

Timed Measure(CB_Spline_Surface& surface, GeodesicSolver solver, int runs) {
  Timed t;
  for (int r = 0; r < runs; ++r) {
    Geodesic_Refine = 2500;
    CSurf_Geodesic g(&surface);
    g.solver = solver;
    const double t0 = Seconds();
    g.Init_Segment();
    t.seconds.push_back(Seconds() - t0);
    t.X = g.X;
    t.length = g.length;
    t.times = g.times;
  }
  return t;
}

void PrintSplit(const char* name, const Timed& t) {
  const GeodesicTimes& s = t.times;
  const double total = Median(t.seconds), steps = std::max(1, s.steps);
  const double parts = s.assemble + s.factor + s.solve + s.trials + s.residual;
  std::printf("  %-16s per step %8.3f ms: assemble %.3f, factor %.3f, substitution %.3f, trials %.3f, "
              "residual %.3f ms; LU %.1f%% of the time\n",
              name, 1e3 * total / steps, 1e3 * s.assemble / steps, 1e3 * s.factor / steps, 1e3 * s.solve / steps,
              1e3 * s.trials / steps, 1e3 * s.residual / steps, 100 * (s.factor + s.solve) / std::max(1e-12, parts));
}

}  // namespace

int main(int argc, char** argv) {
  double heights = 1.0;
  bool unguarded = false;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unguarded") == 0) unguarded = true;
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else heights = std::atof(argv[i]);
  }
  auto surface = Design(heights);
  surface->Set_Segment({0, 0}, {3, 3});
  std::printf("CPU: %s; load average %s\n", CpuModel().c_str(), LoadAverage().c_str());
  std::printf("surface: bicubic 6 x 6, heights x %g; segment (0, 0) - (3, 3), N = 100; medians of %d runs\n", heights,
              runs);

  Geodesic_Refine = 0;
  CSurf_Geodesic straight(surface.get());
  straight.Init_Segment();
  std::printf("straight parameter line: length %.9f, largest gap / mean %.3f\n", straight.length, GapRatio(straight));

  const Timed dense = Measure(*surface, GeodesicSolver::DenseReference, runs);
  const Timed banded = Measure(*surface, GeodesicSolver::Banded, std::max(runs, 21));
  CSurf_Geodesic g(surface.get());
  Geodesic_Refine = 2500;
  g.Init_Segment();
  std::printf("refined: length %.9f (curve %.9f), largest gap / mean %.3f; Newton steps %d (accepted %d)\n", g.length,
              FineLength(g), GapRatio(g), g.times.steps, g.times.acceptedSteps);
  double apart = 0;
  for (std::size_t i = 0; i < dense.X.size(); ++i) apart = std::max(apart, std::fabs(dense.X[i] - banded.X[i]));

  std::printf("\none Init_Segment with refinement      median        best\n");
  std::printf("  straightforward (dense LU)  %10.4f s  %10.4f s\n", Median(dense.seconds),
              *std::min_element(dense.seconds.begin(), dense.seconds.end()));
  std::printf("  ours (banded LU)            %10.4f s  %10.4f s\n", Median(banded.seconds),
              *std::min_element(banded.seconds.begin(), banded.seconds.end()));
  std::printf("  ratio                       %10.1f x\n", Median(dense.seconds) / Median(banded.seconds));
  std::printf("largest difference between the refined curves: %g (steps %d and %d)\n", apart, dense.times.steps,
              banded.times.steps);
  PrintSplit("straightforward", dense);
  PrintSplit("ours", banded);

  if (unguarded) {
    Geodesic_Refine = 0;
    CSurf_Geodesic bare(surface.get());
    bare.Init_Segment();
    const double u0 = Seconds();
    while (bare.Newton_Step() < 0) {
    }
    std::printf("unguarded: %d steps, %.1f s; length %.9f (curve %.9f), largest gap / mean %.3f\n", bare.times.steps,
                Seconds() - u0, bare.length, FineLength(bare), GapRatio(bare));
  }
  return apart <= 1e-12 ? 0 : 1;
}
