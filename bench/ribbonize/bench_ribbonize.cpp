// Times whole runs of Ribbonize on a spline file (by default the design-surface example)
// and splits them into the geodesic solves, the resampling, the strip building and the
// refinement.
//
//   bench_ribbonize [spline file] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Ribbonize.h"

int main(int argc, char** argv) {
  const std::string spline = argc > 1 ? argv[1] : std::string(TAVO_SOURCE_DIR) + "/examples/design-surface.spl";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char dir[] = "/tmp/bench_ribbonize_XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string mesh = std::string(dir) + "/strips.m";
  std::FILE* quiet = std::fopen("/dev/null", "w");
  if (!quiet) return 1;

  std::vector<double> totals;
  RibbonizeTimes best;
  double bestTotal = 1e300;
  int status = 0;
  for (int r = 0; r < runs; ++r) {
    RibbonizeTimes t;
    const char* args[] = {"Ribbonize", spline.c_str(), mesh.c_str()};
    const auto t0 = std::chrono::steady_clock::now();
    status = RibbonizeMain(3, args, Console{quiet, quiet}, &t);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    totals.push_back(total);
    if (total < bestTotal) bestTotal = total, best = t;
  }
  std::fclose(quiet);
  ::unlink(mesh.c_str());
  ::rmdir(dir);

  std::sort(totals.begin(), totals.end());
  const DevelopmentTimes& d = best.development;
  std::printf("%s: exit value %d, %d runs, median %.3f s, best %.3f s\n", spline.c_str(), status, runs,
              totals[totals.size() / 2], bestTotal);
  std::printf("best run split:\n");
  std::printf("  reading           %8.4f s\n", best.reading);
  std::printf("  geodesic solves   %8.4f s  (%d Newton steps, %.2f ms per step)\n", best.geodesics, best.newtonSteps,
              best.newtonSteps ? 1e3 * best.geodesics / best.newtonSteps : 0.0);
  std::printf("  resampling        %8.4f s\n", d.resampling);
  std::printf("  strip building    %8.4f s\n", d.strips);
  std::printf("  refinement        %8.4f s\n", d.refinement);
  std::printf("  mesh file         %8.4f s\n", d.output);
  return 0;
}
