// Times whole runs of Ribbonize on a spline file (by default the design-surface example),
// the straightforward way (dense LU, every trial of the searches, half-way curves through
// the solver, one thread) and ours on 1, 2 and all threads, alternately in the same
// process, and prints a table of medians and ratios, each way's split into geodesic
// solves, resampling, strip building and refinement, and whether every run wrote the same
// report lines and mesh file.
//
//   bench_ribbonize [--divisor D] [--runs N] [--threads 1,2,15] [spline file]
//
// --divisor divides the file's tolerance by D (finer strips, more refinement); the
// threads default to 1, 2 and every processor this process may run on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "../common/BenchUtil.h"
#include "../common/MachineInfo.h"
#include "Numbers.h"
#include "Ribbonize.h"
#include "TokenReader.h"

namespace {

// Runs RibbonizeMain in this process on a temporary copy of the spline whose tolerance has been
// rescaled, once per round for each way of computing. A Way carries its options in and collects
// its timings, exit status, captured console text and mesh bytes, which the end of main compares
// with those of the straightforward way. The ways share one input and one mesh path, so each run's
// results have to be read back before the next run starts.
std::string ReadAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

// A file that cannot be opened reads as empty text, so a run that wrote no mesh still has
// something to compare.
std::string ReadFile(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    text = ReadAll(f);
    std::fclose(f);
  }
  return text;
}

/// The spline text with its tolerance divided by `divisor` (the text is left as it is
/// when it cannot be followed to its tolerance).
std::string WithToleranceDividedBy(const std::string& text, double divisor) {
  // The tokens are views into text itself, which is what lets the tolerance's position be computed
  // from its pointer further down.
  TokenReader tokens(text.data(), text.data() + text.size());
  std::string_view t;
  long line = 0;
  // Steps to the next token and leaves it in t; a null value skips it unparsed, otherwise it must
  // be a whole integer.
  auto next = [&](long* value) {
    if (!tokens.Next(&t, &line)) return false;
    return value == nullptr || ParseWholeLong(t, value);
  };
  long degree = 0, knots = 0, countU = 0, countV = 0;
  // Each of the two directions gives its degree, knot count and control point count, followed by
  // that many knots.
  for (long* count : {&countU, &countV}) {
    if (!next(&degree) || !next(&knots) || !next(count)) return text;
    for (long k = 0; k < knots; ++k)
      if (!next(nullptr)) return text;
  }
  // Three coordinates per control point: a 4 x 4 net has 48 numbers to pass before the tolerance.
  for (long k = 0; k < 3 * countU * countV; ++k)
    if (!next(nullptr)) return text;
  if (!next(nullptr)) return text;
  double tolerance = 0;
  if (!ParseWholeDouble(t, &tolerance)) return text;
  const std::size_t at = std::size_t(t.data() - text.data());
  // Only the tolerance's own characters are replaced: 0.01 with divisor 4 becomes 0.0025, and the
  // text on both sides stays byte for byte.
  return text.substr(0, at) + fmt::format("{}", tolerance / divisor) + text.substr(at + t.size());
}

struct Way {
  std::string name;
  SpeedOptions speed;
  std::vector<double> seconds;
  RibbonizeTimes best;
  // Larger than any real run, so the first one becomes the best.
  double bestSeconds = 1e300;
  int status = 0;
  std::string out, err, mesh;  // of the last run
};

// Captures both console streams in temporary files and times only the RibbonizeMain call; reading
// the results back happens after the clock has stopped.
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
  // The split is kept from the fastest run, so its parts belong together, which medians taken part
  // by part would not.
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
              w.name.c_str(), b.geodesics, b.newtonSteps, d.resampling, d.strips, d.refinement, d.output);
}

// Pieces that are not whole numbers from 1 to kMaxThreads are dropped, so "1,x,2" gives 1 and 2.
// The list can come back empty, which main turns into exit value 2.
std::vector<int> ThreadList(const std::string& text) {
  std::vector<int> list;
  std::size_t p = 0;
  while (p < text.size()) {
    // For the last piece find returns npos, which min cuts to the text's length; p then passes the
    // end and the loop stops.
    const std::size_t q = std::min(text.find(',', p), text.size());
    long value = 0;
    if (ParseWholeLong(std::string_view(text).substr(p, q - p), &value) && value >= 1 && value <= kMaxThreads)
      list.push_back(int(value));
    p = q + 1;
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  std::string spline = std::string(TAVO_SOURCE_DIR) + "/examples/design-surface.spl";
  double divisor = 1;
  int runs = 3;
  std::vector<int> threads = {1, 2, ThreadCount()};
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    long count = 0;
    if (arg == "--divisor" && a + 1 < argc && ParseWholeDouble(argv[a + 1], &divisor)) ++a;
    else if (arg == "--runs" && a + 1 < argc && ParseWholeLong(argv[a + 1], &count) && count >= 1 && count <= 1000)
      runs = int(count), ++a;
    else if (arg == "--threads" && a + 1 < argc) threads = ThreadList(argv[++a]);
    else if (!arg.empty() && arg[0] != '-') spline = arg;
    else {
      std::fprintf(stderr, "usage: bench_ribbonize [--divisor D] [--runs N] [--threads 1,2,15] [spline file]\n");
      return 2;
    }
  }
  // Written as a negation so that a NaN divisor is rejected too.
  if (!(divisor > 0) || threads.empty()) return 2;
  // The default list on a machine with two usable processors is 1, 2, 2, which becomes 1, 2. Only
  // neighbouring repeats are merged.
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());

  char dir[] = "/tmp/bench_ribbonize_XXXXXX";
  // mkdtemp overwrites the X's in place, so dir must be a writable array and the paths are built
  // after this call.
  if (!::mkdtemp(dir)) return 1;
  const std::string input = std::string(dir) + "/input.spl";
  const std::string text = WithToleranceDividedBy(ReadFile(spline), divisor);
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const std::string mesh = std::string(dir) + "/strips.m";

  Way plain{"straightforward", SpeedOptions::Straightforward(), {}, {}, 1e300, 0, {}, {}, {}};
  std::vector<Way> ours;
  for (int t : threads) {
    SpeedOptions o;
    o.threads = t;
    ours.push_back(Way{fmt::format("ours, {} thread{}", t, t == 1 ? "" : "s"), o, {}, {}, 1e300, 0, {}, {}, {}});
  }
  // The warm-up's timings are discarded; with bestSeconds reset, the first measured run also
  // replaces the split it left in best.
  for (Way& w : ours) {  // warm up
    RunOnce(w, input, mesh);
    w.seconds.clear();
    w.bestSeconds = 1e300;
  }
  for (int r = 0; r < runs; ++r) {
    RunOnce(plain, input, mesh);
    for (Way& w : ours) RunOnce(w, input, mesh);
  }
  ::unlink(mesh.c_str());
  ::unlink(input.c_str());
  ::rmdir(dir);

  bool same = true;
  for (const Way& w : ours) same = same && plain.out == w.out && plain.err == w.err && plain.mesh == w.mesh;
  const std::size_t at = plain.err.find("#. strips: ");
  long strips = -1;
  if (at != std::string::npos) {
    // The searched label is 11 characters long, so from is the first digit of the count, which
    // runs to the end of its line.
    const std::size_t from = at + 11, to = plain.err.find('\n', from);
    if (!ParseWholeLong(std::string_view(plain.err).substr(from, to - from), &strips)) strips = -1;
  }
  std::printf("CPU: %s (%u hardware threads); load average %s\n", CpuModel().c_str(),
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("%s, tolerance divided by %g: %s strips; exit values %d (straightforward)", spline.c_str(), divisor,
              strips < 0 ? "?" : std::to_string(strips).c_str(),
              plain.status);
  for (const Way& w : ours) std::printf(", %d", w.status);
  std::printf("\n\n| way | threads | median | best | runs | straightforward / this |\n|---|---|---|---|---|---|\n");
  std::printf("| straightforward | 1 | %.4f s | %.4f s | %zu | 1.0 |\n", Median(plain.seconds), plain.bestSeconds,
              plain.seconds.size());
  // Row k pairs threads[k] with ours[k], which holds because ours was filled in the order of
  // threads. Medians of 2.0 s and 0.5 s print 4.0, so above 1 means faster than the
  // straightforward way.
  for (std::size_t k = 0; k < ours.size(); ++k)
    std::printf("| ours | %d | %.4f s | %.4f s | %zu | %.1f |\n", threads[k], Median(ours[k].seconds),
                ours[k].bestSeconds, ours[k].seconds.size(), Median(plain.seconds) / Median(ours[k].seconds));
  std::printf("\nreport lines (--verbose) and mesh file: %s\n", same ? "the same bytes in every run" : "DIFFERENT");
  std::printf("best runs split:\n");
  PrintSplit(plain);
  for (const Way& w : ours) PrintSplit(w);
  // Differing output makes the exit value 1, so a calling script can notice it without reading the
  // table.
  return same ? 0 : 1;
}
