// Times whole Ribbonize runs of a generated job with many strips (by default 20,000) with
// and without laying the strips flat (--unroll, and optionally more sheet options), one
// after the other in the same process, and prints the medians and their ratio.
//
//   bench_unroll [strips] [runs] [-- extra options for the unrolled run...]
//
// The surface is a gently curved sheet 4000 units long and 50 per strip wide, one strip
// between each two of strips + 1 parallel segments; the tolerance is large enough that nothing is refined,
// so both runs build the same strips and the difference is the unrolling alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "../common/BenchUtil.h"
#include "../common/MachineInfo.h"
#include "Ribbonize.h"

namespace {

std::string JobText(int strips) {
  // Degree 2 in both directions, 3 x 3 control points: a shallow dome-like sheet 4 m long
  // and 50 mm per strip wide.
  std::string t = "2 6 3\n0 0 0 1 1 1\n2 6 3\n0 0 0 1 1 1\n";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      t += fmt::format("{} {} {}\n", 2000.0 * i, 25.0 * strips * j, (i == 1 ? 150.0 : 0.0) + (j == 1 ? 100.0 : 0.0));
  t += fmt::format("1000\n{}\n", strips + 1);
  for (int k = 0; k <= strips; ++k) {
    const double v = double(k) / strips;
    t += fmt::format("0 {:.17g} 1 {:.17g}\n", v, v);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int strips = 20000, runs = 3;
  std::vector<std::string> extra;
  int a = 1;
  if (a < argc && std::string(argv[a]) != "--") strips = std::max(1, std::atoi(argv[a++]));
  if (a < argc && std::string(argv[a]) != "--") runs = std::max(1, std::atoi(argv[a++]));
  if (a < argc && std::string(argv[a]) == "--")
    for (++a; a < argc; ++a) extra.push_back(argv[a]);

  char dir[] = "/tmp/bench-unroll-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string base(dir);
  const std::string spline = base + "/job.spl", mesh = base + "/job.m", svg = base + "/job.svg";
  if (std::FILE* f = std::fopen(spline.c_str(), "w")) {
    const std::string text = JobText(strips);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    return 1;
  }
  std::printf("bench_unroll: %d strips, %d runs each; CPU %s; load %s; %d threads\n", strips, runs, CpuModel().c_str(),
              LoadAverage().c_str(), SpeedOptions{}.Threads());

  std::vector<double> plain, unrolled;
  for (int r = 0; r < runs; ++r)
    for (int way = 0; way < 2; ++way) {
      std::vector<std::string> args = {"Ribbonize"};
      if (way == 1) {
        args.push_back("--unroll");
        args.push_back(svg);
        args.insert(args.end(), extra.begin(), extra.end());
      }
      args.push_back(spline);
      args.push_back(mesh);
      std::vector<const char*> argp;
      for (const std::string& s : args) argp.push_back(s.c_str());
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      if (!out || !err) return 1;
      const double t0 = Seconds();
      const int status = RibbonizeMain(int(argp.size()), argp.data(), Console{out, err});
      const double s = Seconds() - t0;
      std::fclose(out);
      std::fclose(err);
      if (status != 0) {
        std::fprintf(stderr, "bench_unroll: Ribbonize exited with %d\n", status);
        return 1;
      }
      (way == 0 ? plain : unrolled).push_back(s);
    }
  const double p = Median(plain), u = Median(unrolled);
  std::printf("  without --unroll  %8.3f s (median)\n", p);
  std::printf("  with --unroll     %8.3f s (median)\n", u);
  std::printf("  ratio             %8.3f (target: at most 2)\n", p > 0 ? u / p : 0.0);
  std::string cleanup = "rm -rf '" + base + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
