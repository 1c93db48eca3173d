// Times whole runs of Ribbonize on a spline file (by default the design-surface example),
// the straightforward way (dense LU, every trial of the searches, one thread) and ours,
// alternately in the same process, and prints the medians, their ratio, each way's split
// into geodesic solves, resampling, strip building and refinement, and whether both
// wrote the same report lines and mesh file.
//
//   bench_ribbonize [spline file] [runs]
//
// Ours uses TAVO_THREADS threads when set, else every processor this process may run on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include "../common/BenchUtil.h"
#include "../common/MachineInfo.h"
#include "Ribbonize.h"

namespace {

std::string ReadAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    text = ReadAll(f);
    std::fclose(f);
  }
  return text;
}

struct Way {
  const char* name;
  SpeedOptions speed;
  std::vector<double> seconds;
  RibbonizeTimes best;
  double bestSeconds = 1e300;
  int status = 0;
  std::string out, err, mesh;  // of the last run
};

void RunOnce(Way& w, const std::string& spline, const std::string& mesh) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) std::exit(1);
  RibbonizeTimes t;
  const char* args[] = {"Ribbonize", "--verbose", spline.c_str(), mesh.c_str()};
  const double t0 = Seconds();
  w.status = RibbonizeMain(4, args, Console{out, err}, &t, w.speed);
  const double s = Seconds() - t0;
  w.seconds.push_back(s);
  if (s < w.bestSeconds) w.bestSeconds = s, w.best = t;
  w.out = ReadAll(out);
  w.err = ReadAll(err);
  w.mesh = ReadFile(mesh);
  std::fclose(out);
  std::fclose(err);
}

void PrintSplit(const Way& w) {
  const RibbonizeTimes& b = w.best;
  const DevelopmentTimes& d = b.development;
  std::printf("  %-16s geodesics %.4f s (%d Newton steps), resampling %.4f s, strips %.4f s, refinement %.4f s, "
              "mesh file %.4f s\n",
              w.name, b.geodesics, b.newtonSteps, d.resampling, d.strips, d.refinement, d.output);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string spline = argc > 1 ? argv[1] : std::string(TAVO_SOURCE_DIR) + "/examples/design-surface.spl";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char dir[] = "/tmp/bench_ribbonize_XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string mesh = std::string(dir) + "/strips.m";

  Way plain{"straightforward", SpeedOptions::Straightforward(), {}, {}, 1e300, 0, {}, {}, {}};
  Way ours{"ours", SpeedOptions{}, {}, {}, 1e300, 0, {}, {}, {}};
  RunOnce(ours, spline, mesh);  // warm up
  ours.seconds.clear();
  ours.bestSeconds = 1e300;
  for (int r = 0; r < runs; ++r) {
    RunOnce(plain, spline, mesh);
    for (int k = 0; k < 5; ++k) RunOnce(ours, spline, mesh);  // ours is short: more runs for its median
  }
  ::unlink(mesh.c_str());
  ::rmdir(dir);

  std::printf("CPU: %s (%u hardware threads); load average %s\n", CpuModel().c_str(),
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("%s: exit values %d and %d; ours on %d thread%s\n", spline.c_str(), plain.status, ours.status,
              ours.speed.Threads(), ours.speed.Threads() == 1 ? "" : "s");
  std::printf("whole run                       median        best   runs\n");
  std::printf("  straightforward         %10.4f s  %10.4f s  %5zu\n", Median(plain.seconds), plain.bestSeconds,
              plain.seconds.size());
  std::printf("  ours                    %10.4f s  %10.4f s  %5zu\n", Median(ours.seconds), ours.bestSeconds,
              ours.seconds.size());
  std::printf("  ratio                   %10.1f x\n", Median(plain.seconds) / Median(ours.seconds));
  const bool same = plain.out == ours.out && plain.err == ours.err && plain.mesh == ours.mesh;
  std::printf("report lines (--verbose) and mesh file: %s\n", same ? "the same bytes" : "DIFFERENT");
  std::printf("best runs split:\n");
  PrintSplit(plain);
  PrintSplit(ours);
  return same ? 0 : 1;
}
