// Times one Init_Segment with refinement (N = 100) on a doubly curved bicubic surface and
// prints the number of Newton steps, the time per step and the share of the LU.
//
//   bench_geodesic [heights] [--unguarded]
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

}  // namespace

int main(int argc, char** argv) {
  double heights = 1.0;
  bool unguarded = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unguarded") == 0) unguarded = true;
    else heights = std::atof(argv[i]);
  }
  auto surface = Design(heights);
  surface->Set_Segment({0, 0}, {3, 3});

  Geodesic_Refine = 0;
  CSurf_Geodesic straight(surface.get());
  straight.Init_Segment();
  std::printf("surface: bicubic 6 x 6, heights x %g; segment (0, 0) - (3, 3), N = 100\n", heights);
  std::printf("straight parameter line: length %.9f, largest gap / mean %.3f\n", straight.length,
              GapRatio(straight));

  Geodesic_Refine = 2500;
  CSurf_Geodesic g(surface.get());
  const auto t0 = std::chrono::steady_clock::now();
  g.Init_Segment();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const GeodesicTimes& t = g.times;
  std::printf("refined: length %.9f (curve %.9f), largest gap / mean %.3f\n", g.length, FineLength(g), GapRatio(g));
  std::printf("Newton steps %d (accepted %d), total %.3f s, per step %.2f ms\n", t.steps, t.acceptedSteps, total,
              1e3 * total / std::max(1, t.steps));
  std::printf("per step: assemble %.2f ms, LU factor %.2f ms, substitution %.3f ms, trials %.3f ms\n",
              1e3 * t.assemble / std::max(1, t.steps), 1e3 * t.factor / std::max(1, t.steps),
              1e3 * t.solve / std::max(1, t.steps), 1e3 * t.trials / std::max(1, t.steps));
  std::printf("LU share of the time: %.1f%%\n", 100 * (t.factor + t.solve) / total);

  if (unguarded) {
    Geodesic_Refine = 0;
    CSurf_Geodesic bare(surface.get());
    bare.Init_Segment();
    const auto u0 = std::chrono::steady_clock::now();
    while (bare.Newton_Step() < 0) {
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - u0).count();
    std::printf("unguarded: %d steps, %.1f s; length %.9f (curve %.9f), largest gap / mean %.3f\n",
                bare.times.steps, secs, bare.length, FineLength(bare), GapRatio(bare));
  }
  return 0;
}
