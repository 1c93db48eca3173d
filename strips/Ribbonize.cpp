#include "Ribbonize.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "CommandLine.h"
#include "Layout.h"
#include "Numbers.h"
#include "Problem.h"
#include "ProblemTally.h"
#include "RunFiles.h"
#include "Saving.h"
#include "ShownText.h"
#include "SplineFile.h"
#include "Unroll.h"

namespace {

constexpr const char* kUsage = "Usage: Ribbonize <spline file> <mesh file>\n";

// Lays every strip of the run flat and writes the layout as SVG and, when asked, as a flat
// M file; reports each strip's flat size on the error stream. False when a file could not
// be written (the reason is reported).
bool WriteUnrolled(const Development& d, const char* svgPath, const char* meshPath, double mmPerUnit,
                   const Console& console) {
  std::vector<FlatStrip> flat = FlatStripsOf(d);
  // Gaps of 5 mm between strips on the page; labels sit in them.
  const FlatPoint page = LayoutStrips(flat, 5.0 / mmPerUnit);
  for (const FlatStrip& s : flat)
    ConsoleLine(console.err, "unrolled strip {}: length {:.3f} mm, width {:.3f} mm{}\n", s.tag, s.length * mmPerUnit,
         s.width * mmPerUnit, s.overlapsItself ? ", overlaps itself (cannot be cut in one piece)" : "");
  bool ok = true;
  auto save = [&](const char* path, const std::string& text) {
    std::string reason;
    if (!SaveText(path, text, &reason)) {
      ConsoleLine(console.err, "Ribbonize: cannot write {}: {}\n", path, reason);
      ok = false;
    }
  };
  if (svgPath) save(svgPath, SvgOfStrips(flat, page, mmPerUnit));
  if (meshPath) save(meshPath, MFileOfStrips(flat));
  return ok;
}

bool ParseScale(const std::string& text, double* out) {
  double value = 0;
  if (!ParseWholeDouble(text, &value) || !(value > 0) || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool ParsePasses(const std::string& text, int* out) {
  long value = 0;
  if (!ParseWholeLong(text, &value) || value < 0 || value > INT_MAX) return false;
  *out = int(value);
  return true;
}

bool ParseStrips(const std::string& text, long* out) {
  long value = 0;
  if (!ParseWholeLong(text, &value) || value < 1) return false;
  *out = value;
  return true;
}

// What the command line asks for.
struct RunArgs {
  DevelopmentOptions options;
  double mmPerUnit = 1;
  std::optional<std::string> unrollSvg, unrollMesh;
  std::vector<std::string> paths;  // the spline file and the mesh file
};

// Reads the command line into `args`: 1 to run, 0 after --help or --version, -1 after a
// command-line error (the reason, the usage line and every option on the error stream).
int ReadCommandLine(int argc, const char* const* argv, const Console& console, RunArgs& args) {
  bool help = false, version = false, passesGiven = false, stripsGiven = false, svgGiven = false, meshGiven = false,
       scaleGiven = false;
  std::string passes, strips, svg, flatMesh, scale;
  CommandLine line;
  line.Flag("--verbose", &args.options.verbose);
  line.Value("--max-passes", "N", &passes, &passesGiven);
  line.Value("--max-strips", "N", &strips, &stripsGiven);
  line.Value("--unroll", "OUT.svg", &svg, &svgGiven);
  line.Value("--unroll-mesh", "OUT.m", &flatMesh, &meshGiven);
  line.Value("--scale", "MM_PER_UNIT", &scale, &scaleGiven);
  line.Flag("--help,-h", &help);
  line.Flag("--version", &version);
  const CommandLine::Outcome read = line.Parse(argc, argv, &args.paths);
  auto wrong = [&](const std::string& reason) {
    if (!reason.empty()) ConsoleLine(console.err, "Ribbonize: {}\n", reason);
    ConsoleLine(console.err, "{}Options: {}\n", kUsage, line.OptionList());
    return -1;
  };
  if (!read.unknownOption.empty())
    return wrong(fmt::format("unknown option \"{}\" (see Ribbonize --help)", read.unknownOption));
  if (!read.ok) return wrong(read.problem);
  if (help) {
    ConsoleLine(console.out, "{}", RibbonizeHelp());
    return 0;
  }
  if (version) {
    ConsoleLine(console.out, "Ribbonize {}\n", TAVO_VERSION);
    return 0;
  }
  if (passesGiven && !ParsePasses(passes, &args.options.maxPasses))
    return wrong("--max-passes needs a whole number of passes from 0 up");
  if (stripsGiven && !ParseStrips(strips, &args.options.maxStrips))
    return wrong("--max-strips needs a whole number of strips from 1 up");
  if (svgGiven && svg.empty()) return wrong("--unroll needs a file name");
  if (meshGiven && flatMesh.empty()) return wrong("--unroll-mesh needs a file name");
  if (scaleGiven && !ParseScale(scale, &args.mmPerUnit))
    return wrong("--scale needs a number of millimetres per unit greater than 0");
  if (args.paths.size() != 2) return wrong("");
  if (svgGiven) args.unrollSvg = svg;
  if (meshGiven) args.unrollMesh = flatMesh;
  return 1;
}

/// Every file the run reads or writes, for the check that no two are the same file: an
/// option that adds an output adds it here.
std::vector<RunFile> FilesOfRun(const RunArgs& args) {
  std::vector<RunFile> files = {{"the spline file", args.paths[0]}, {"the mesh file", args.paths[1]}};
  if (args.unrollSvg) files.push_back({"the --unroll SVG file", *args.unrollSvg});
  if (args.unrollMesh) files.push_back({"the --unroll-mesh file", *args.unrollMesh});
  return files;
}

/// False, after saying so, when two files of the run are the same file.
bool FilesDistinct(const RunArgs& args, const Console& console) {
  const std::vector<RunFile> files = FilesOfRun(args);
  std::size_t a = 0, b = 0;
  if (!FindSameFile(files, &a, &b)) return true;
  ConsoleLine(console.err, "Ribbonize: {} {} and {} {} are the same file: nothing is read or written\n", files[b].role,
              ShownText(files[b].path), files[a].role, ShownText(files[a].path));
  return false;
}

}  // namespace

std::vector<FlatStrip> FlatStripsOf(const Development& d) {
  std::vector<FlatStrip> flat;
  for (std::size_t k = 0; k < d.strips.size(); ++k) {
    std::vector<UnrollTriangle> tris;
    for (const StripTriangle& t : d.strips[k].triangles) {
      UnrollTriangle u;
      for (int c = 0; c < 3; ++c) {
        u.vertex[c] = int(t.corner[c].vertex);
        u.xyz[c][0] = t.corner[c].x;
        u.xyz[c][1] = t.corner[c].y;
        u.xyz[c][2] = t.corner[c].z;
      }
      tris.push_back(u);
    }
    flat.push_back(UnrollStrip(int(k), tris));
  }
  return flat;
}

CurveList MakeCurves(CB_Spline_Surface& surface, const SplineData& data, const Console& console,
                     RibbonizeTimes* times, const SpeedOptions& speed) {
  RibbonizeTimes local;
  RibbonizeTimes& t = times ? *times : local;
  CurveList curves;
  const long segments = data.segmentCount;
  curves.push_back(MakeStraightCurve(surface, data.segments[0].start, data.segments[0].end));
  const auto t0 = std::chrono::steady_clock::now();
  const long middle = std::max(0L, segments - 2);
  const int threads = speed.Threads();
  if (threads <= 1 || middle < 2) {
    for (long i = 1; i <= segments - 2; ++i) {
      ConsoleLine(console.err, "{}/{}\n", i, segments - 2);
      const SplineSegment& s = data.segments[std::size_t(i)];
      int steps = 0;
      curves.push_back(MakeGeodesicCurve(surface, s.start, s.end, &steps, speed.solver));
      t.newtonSteps += steps;
    }
  } else {
    // Every solve on its own lists and with its own problem capture; the results, the
    // progress lines and the problems are handed on in segment order.
    struct Solve {
      std::unique_ptr<SurfaceCurve> curve;
      std::list<SpacePoint> points;
      std::list<ParamPoint> params;
      std::vector<Problem> problems;
      int steps = 0;
    };
    std::vector<Solve> solves(static_cast<std::size_t>(middle));
    Geodesic_Refine = 2500;
    RunOrdered(
        solves.size(), threads,
        [&](std::size_t k) {
          const SplineSegment& s = data.segments[k + 1];
          Solve& r = solves[k];
          ProblemCapture capture;
          r.curve = SolveGeodesicCurve(surface, s.start, s.end, speed.solver, r.points, r.params, &r.steps);
          r.problems = std::move(capture.problems);
        },
        [&](std::size_t k) { ConsoleLine(console.err, "{}/{}\n", k + 1, segments - 2); },
        [&](std::size_t k) { ReportProblems(solves[k].problems); });
    for (Solve& r : solves) {
      t.newtonSteps += r.steps;
      curves.push_back(std::move(r.curve));
    }
    const SplineSegment& last = data.segments[std::size_t(segments - 2)];
    surface.Set_Segment(last.start, last.end);
    surface.curvePoints = std::move(solves.back().points);
    surface.curveParams = std::move(solves.back().params);
  }
  t.geodesics += SecondsSince(t0);
  const SplineSegment& last = data.segments[std::size_t(segments - 1)];
  curves.push_back(MakeStraightCurve(surface, last.start, last.end));
  return curves;
}

const char* RibbonizeHelp() {
  static const std::string help = std::string(
         "Usage: Ribbonize [--verbose] [--max-passes N] [--max-strips N] [--unroll OUT.svg]\n"
         "                 [--unroll-mesh OUT.m] [--scale MM_PER_UNIT] <spline file> <mesh file>\n"
         "\n"
         "Covers a B-spline surface with nearly developable triangle strips and writes them\n"
         "as an M mesh file: vertices carry their surface parameters in uv, faces their strip\n"
         "number in tag (shown in colour by the viewer's face types).\n"
         "\n"
         "The spline file holds whitespace-separated numbers, in this order:\n"
         "  degreeU knotCountU controlCountU  knotsU...\n"
         "  degreeV knotCountV controlCountV  knotsV...\n"
         "  controlPoints: controlCountU x controlCountV points x y z, the v index fastest\n"
         "  tolerance\n"
         "  segmentCount  segments: uStart vStart uEnd vEnd each\n"
         "Lines starting with # are comments. The knot vectors are clamped (the first and\n"
         "the last degree + 1 knots equal); at least degree + controlCount + 1 knots are\n"
         "given, and the first that many are used. Nothing but blank lines and comments may\n"
         "follow the last segment. The first and the last segment become straight parameter\n"
         "lines, the others geodesics. There are at least two segments; their curves run side\n"
         "by side, in order and in one direction, without crossing or coinciding, and not all\n"
         "of them without length (one of no length, the point of a gore, is fine).\n"
         "Each curve is resampled so that it leaves the tangent line of each point by the\n"
         "tolerance; strips are refined by half-way curves until every triangle lies within\n"
         "twice the tolerance of the surface. A refinement that makes no progress stops: when\n"
         "the error has not fallen below its lowest for 100 passes, or for twice as many\n"
         "passes as there were strips when it was reached.\n") +
         SplineLimitsHelp() + std::string(
         "\n"
         "Options:\n"
         "  --verbose       after the final totals, one line per curve (kind, length in\n"
         "                  space, resampled points) and one per strip (triangles, error,\n"
         "                  bridge length, bending energy), on standard error\n"
         "  --max-passes N  stop the refinement after N passes (by default it goes on while it\n"
         "                  converges)\n"
         "  --max-strips N  stop the refinement before the strips exceed N (default 50000;\n"
         "                  memory grows with them)\n"
         "  --unroll OUT.svg\n"
         "                  after the run, lay every strip flat (each triangle keeps its\n"
         "                  side lengths) and write them as SVG for cutting: a layer with\n"
         "                  the cut outlines, one with the fold lines (the rulings inside\n"
         "                  a strip) and one with the strip numbers; each strip's flat\n"
         "                  length and width, and whether it overlaps itself, are reported\n"
         "  --unroll-mesh OUT.m\n"
         "                  the same flat layout as an M file (z = 0, the vertex number in\n"
         "                  space as wid, faces tagged with their strip number)\n"
         "  --scale MM_PER_UNIT\n"
         "                  millimetres per unit of the surface's coordinates in the SVG\n"
         "                  and the report (default 1)\n"
         "  --help          show this text\n"
         "  --version       show the program's version\n"
         "An option's value may also follow an equals sign: --max-passes=20, --scale=2.5.\n"
         "\n"
         "The convergence lines (\"Current error: ...\") go to standard output, everything\n"
         "else to standard error.\n"
         "\n"
         "The numerical problems \"The denominator 2.0*(E*G-F*F) is zero!\" and \"The Jacobi\n"
         "matrix is singular!\" are reported once, where they first arise, and counted at the\n"
         "end of the run.\n"
         "\n"
         "Exit values: 0 done; -1 wrong command line, or two of the files given are the same\n"
         "file (nothing is written); -2 the spline file cannot be opened; -3 the spline file\n"
         "is malformed or its segments are badly laid out (the message names the file, line\n"
         "and field, or the segments); -4 the mesh file cannot be written (an existing file\n"
         "is left as it was); -5 the refinement stopped before every triangle was within the\n"
         "threshold (--max-passes or --max-strips reached, no progress, or a strip would have\n"
         "been too large for the tolerance; the mesh file is still written when strips\n"
         "exist), or a computed value was not a finite number (no mesh file is written).\n");
  return help.c_str();
}

int RibbonizeMain(int argc, const char* const* argv, const Console& console, RibbonizeTimes* times,
                  const SpeedOptions& speed) {
  RibbonizeTimes local;
  RibbonizeTimes& t = times ? *times : local;
  RunArgs args;
  if (const int status = ReadCommandLine(argc, argv, console, args); status <= 0) return status;
  if (!FilesDistinct(args, console)) return -1;
  const char* unrollSvg = args.unrollSvg ? args.unrollSvg->c_str() : nullptr;
  const char* unrollMesh = args.unrollMesh ? args.unrollMesh->c_str() : nullptr;
  ProblemTally problems(console);

  auto t0 = std::chrono::steady_clock::now();
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  switch (ReadSplineFile(args.paths[0].c_str(), data, &surface, &message)) {
    case SplineRead::CannotOpen:
      ConsoleLine(console.err, "Cannot open input file {}: {}\n", ShownText(args.paths[0]), message);
      return -2;
    case SplineRead::Malformed: ConsoleLine(console.err, "Ribbonize: {}\n", message); return -3;
    case SplineRead::Ok: break;
  }
  t.reading += SecondsSince(t0);

  args.options.speed = speed;
  CurveList curves = MakeCurves(*surface, data, console, &t, speed);
  const std::string layout = CheckCurveLayout(curves, data);
  if (!layout.empty()) {
    ConsoleLine(console.err, "Ribbonize: {}: {}\n", ShownText(args.paths[0]), layout);
    problems.ReportCounts();
    return -3;
  }
  const Development d = RunStripDevelopment(curves, *surface, args.paths[1].c_str(), data.tolerance, args.options,
                                            console, &t.development);
  if (!d.notFinite.empty()) {
    problems.ReportCounts();
    return -5;
  }
  const bool unrolled = (!unrollSvg && !unrollMesh) || WriteUnrolled(d, unrollSvg, unrollMesh, args.mmPerUnit, console);
  problems.ReportCounts();
  if (d.writeFailed || !unrolled) return -4;
  if (d.passCapReached || d.stripCapReached || d.stalled || d.tooLarge) return -5;
  return 0;
}
