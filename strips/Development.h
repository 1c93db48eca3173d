// The strip development run: resample the curves, build a strip between each two, and
// refine by adding half-way curves until every triangle lies within twice the tolerance
// of the surface; then report and write the mesh file.
#pragma once

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "Curves.h"
#include "Sampling.h"
#include "Speed.h"
#include "Strip.h"

/// The two streams of the report: the convergence trace and everything else.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

/// Writes one report line to `stream` and flushes it, so that the lines of both streams
/// appear in the order they were written.
template <class... Args>
void ConsoleLine(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stream, format, std::forward<Args>(args)...);
  std::fflush(stream);
}

/// Seconds from `start` until now.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct DevelopmentOptions {
  /// The refinement stops after this many passes that added a curve, even when the error
  /// is still above the threshold (by default it does not).
  int maxPasses = INT_MAX;
  /// The refinement stops before the strips exceed this many (memory grows with them).
  long maxStrips = 50000;
  /// The refinement stops when the error has not fallen below its lowest for this many
  /// passes, or for twice as many passes as there were strips when it was reached
  /// (whichever is more): it makes no progress, and would go on for ever. A refinement
  /// that converges lowers the error at the latest once it has split every strip of that
  /// error, which takes at most that many passes.
  int stallPasses = 100;
  /// A strip with more candidate rulings (points of one curve times points of the other)
  /// than this is not built: its tables alone would need about 60 bytes per ruling.
  long long maxRulings = 250000;
  /// After the final totals, one line per curve and one per strip.
  bool verbose = false;
  /// Sample every curve at least as densely as the curves beside it (see EvenRulings.h).
  bool evenRulings = false;
  /// How to compute (the results are the same).
  SpeedOptions speed;
};

/// Where the run's time went (seconds).
struct DevelopmentTimes {
  double resampling = 0;  // the initial resampling
  double strips = 0;      // the initial strips
  double refinement = 0;  // all refinement passes (new curves, their resampling, two strips each)
  double output = 0;      // the mesh file
};

struct Development {
  std::vector<PointList> points;  // one resampled list per curve
  std::vector<Strip> strips;      // strip k between curve k and k + 1
  long nextVertex = 0;
  double bridge = 0;  // running totals
  double energy = 0;
  int passes = 0;                 // refinement passes that added a curve
  bool passCapReached = false;    // stopped by maxPasses with the error above the threshold
  bool stripCapReached = false;   // stopped by maxStrips
  bool stalled = false;           // stopped by stallPasses
  bool tooLarge = false;          // a strip would have had more than maxRulings rulings
  bool writeFailed = false;
  /// What the run computed that is not a finite number (empty when nothing): the run
  /// stopped there and wrote no mesh file.
  std::string notFinite;
};

/// Runs the development on the curves (at least two; new curves are inserted into the
/// list) and writes the mesh file to `outputPath` unless it is null. The report goes to
/// the console; `times` may be null.
Development RunStripDevelopment(CurveList& curves, CPara_Surf& surface, const char* outputPath, double tolerance,
                                const DevelopmentOptions& options, const Console& console,
                                DevelopmentTimes* times = nullptr);

/// The largest triangle error of a strip, 0 without triangles.
double StripError(const Strip& strip);
/// The strip the refinement splits: the first with the greatest error (0 when none has
/// an error above 0).
std::size_t WorstStrip(const std::vector<Strip>& strips);
