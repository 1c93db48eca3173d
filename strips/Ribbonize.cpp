/*
 * Runs the whole program from the command line to the exit value. The arguments are read into one
 * RunArgs, the files are checked to be distinct, and the spline file becomes a surface and a list
 * of boundary curves. The layout of those curves is checked before the development inserts further
 * ones and writes the mesh; the cut sheets are then made from the finished strips. Each stage that
 * fails ends the run with its own exit value, and a tally of numerical problems lives from before
 * the reading until the return.
 */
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
#include "CutSheets.h"
#include "Unroll.h"

namespace {

constexpr const char* kUsage = "Usage: Ribbonize <spline file> <mesh file>\n";

bool ParseScale(const std::string& text, double* out) {
  double value = 0;
  // The comparison is written so that a value that is not a number fails it too; infinity needs
  // the second test. On failure the target keeps its default.
  if (!ParseWholeDouble(text, &value) || !(value > 0) || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool ParsePasses(const std::string& text, int* out) {
  long value = 0;
  // The upper bound is tested on the long, before it is narrowed to int. Zero is accepted and
  // means that no pass may add a curve.
  if (!ParseWholeLong(text, &value) || value < 0 || value > INT_MAX) return false;
  *out = int(value);
  return true;
}

bool ParseStrips(const std::string& text, long* out) {
  long value = 0;
  // Unlike the passes, 0 is refused here: two curves, the fewest there can be, already bound one
  // strip.
  if (!ParseWholeLong(text, &value) || value < 1) return false;
  *out = value;
  return true;
}

// A number of millimetres (or degrees) from `low` up (`low` itself allowed when `orEqual`).
bool ParseAtLeast(const std::string& text, double low, bool orEqual, double* out) {
  double value = 0;
  // With a low of 0, the text 0 passes for --margin, which sets orEqual, but fails for --tabs,
  // which does not. The target is written only on success.
  if (!ParseWholeDouble(text, &value) || !std::isfinite(value) || value < low || (!orEqual && value == low)) return false;
  *out = value;
  return true;
}

// What the command line asks for.
struct RunArgs {
  DevelopmentOptions options;
  CutSheetRequest sheets;
  // Left empty without --max-deviation, so that the tolerance read from the file stands.
  std::optional<double> maxDeviation;  // replaces the spline file's tolerance (by half of it)
  std::vector<std::string> paths;      // the spline file and the mesh file
};

// The options for cutting: sheets, marks, folds, tabs, the kerf, the report and DXF. Reads
// them once the command line is parsed; an empty string when all are right, else why not.
class CutSheetOptions {
 public:
  // Hands the parser pointers to this object's members, so the object must stay alive and in place
  // until the command line is parsed. Values arrive as plain text with a flag that tells whether
  // the option was given; Read converts them afterwards.
  void Define(CommandLine& line) {
    line.Value("--sheet", "WxH|A4|A3|A2|A1|A0|Letter", &m_sheet, &m_sheetGiven);
    line.Value("--margin", "MM", &m_margin, &m_marginGiven);
    line.Value("--mark-spacing", "MM", &m_spacing, &m_spacingGiven);
    line.Value("--fold-min", "DEGREES", &m_foldMin, &m_foldMinGiven);
    line.Flag("--fold-angles", &m_foldAngles);
    line.Flag("--no-folds", &m_noFolds);
    line.Flag("--even-rulings", &m_even);
    line.Value("--tabs", "MM", &m_tabs, &m_tabsGiven);
    line.Value("--kerf", "MM", &m_kerf, &m_kerfGiven);
    line.Value("--dxf", "OUT.dxf", &m_dxf, &m_dxfGiven);
    line.Value("--report", "OUT.csv", &m_report, &m_reportGiven);
    line.Value("--max-deviation", "D", &m_deviation, &m_deviationGiven);
  }
  // Converts only the options that were given, so the others keep the defaults of the request.
  // Values are stored as they are read, so after an error `args` may be partly filled and must not
  // be used for a run.
  std::string Read(RunArgs& args) const {
    SheetOptions& o = args.sheets.sheet;
    if (m_sheetGiven && !ParseSheetSize(m_sheet, &o.sheet))
      return "--sheet needs WxH in millimetres (as 2440x1220) or A4, A3, A2, A1, A0 or Letter";
    if (m_marginGiven && !ParseAtLeast(m_margin, 0, true, &o.margin))
      return "--margin needs a number of millimetres from 0 up";
    if (m_spacingGiven && !ParseAtLeast(m_spacing, 0, false, &o.markSpacing))
      return "--mark-spacing needs a number of millimetres greater than 0";
    // ParseAtLeast knows only a lower bound, so the upper one is tested on the value it has just
    // stored: 179 passes, 180 does not.
    if (m_foldMinGiven && (!ParseAtLeast(m_foldMin, 0, true, &o.foldMin) || o.foldMin >= 180))
      return "--fold-min needs a number of degrees from 0 up to below 180";
    if (m_tabsGiven && !ParseAtLeast(m_tabs, 0, false, &o.tabs))
      return "--tabs needs a tab height in millimetres greater than 0";
    if (m_kerfGiven && !ParseAtLeast(m_kerf, 0, true, &o.kerf)) return "--kerf needs a number of millimetres from 0 up";
    // The size tests come after the single values because they combine sheet, margin, tabs and
    // kerf, whether given or default. With margins of 10, a sheet 150 wide leaves 130 and passes,
    // while one 149 wide leaves 129 and is refused.
    if (m_sheetGiven && o.sheet.width - 2 * o.margin < 100 + 30)
      return fmt::format("--sheet {:g} x {:g} mm less its margins of {:g} mm is too small for the 100 mm scale bar",
                         o.sheet.width, o.sheet.height, o.margin);
    // Tabs and half the kerf stand out on both sides of a piece, hence twice their sum. With tabs
    // of 8 and a kerf of 2 that is 18, and the height left beside the margins and the scale band
    // must be more than this.
    if (m_sheetGiven && o.sheet.height - 2 * o.margin - Sheets::kScaleBand <= 2 * (o.tabs + 0.5 * o.kerf))
      return fmt::format("--sheet {:g} x {:g} mm less its margins of {:g} mm leaves no room for pieces",
                         o.sheet.width, o.sheet.height, o.margin);
    double deviation = 0;
    if (m_deviationGiven && !ParseAtLeast(m_deviation, 0, false, &deviation))
      return "--max-deviation needs a distance greater than 0 (in the surface's units)";
    // The option was given but its value is empty, which would otherwise pass for a file name.
    if (m_dxfGiven && m_dxf.empty()) return "--dxf needs a file name";
    if (m_reportGiven && m_report.empty()) return "--report needs a file name";
    o.foldAngles = m_foldAngles;
    o.noFolds = m_noFolds;
    args.options.evenRulings = m_even;
    // The output names are set only when given; FilesOfRun lists just the outputs that are set.
    if (m_dxfGiven) args.sheets.dxf = m_dxf;
    if (m_reportGiven) args.sheets.report = m_report;
    // Stored as the full distance; RibbonizeMain halves it when it replaces the tolerance.
    if (m_deviationGiven) args.maxDeviation = deviation;
    return "";
  }

 private:
  std::string m_sheet, m_margin, m_spacing, m_foldMin, m_tabs, m_kerf, m_dxf, m_report, m_deviation;
  bool m_sheetGiven = false, m_marginGiven = false, m_spacingGiven = false, m_foldMinGiven = false,
       m_foldAngles = false, m_noFolds = false, m_even = false, m_tabsGiven = false, m_kerfGiven = false,
       m_dxfGiven = false, m_reportGiven = false, m_deviationGiven = false;
};

// Reads the command line into `args`: 1 to run, 0 after --help or --version, -1 after a
// command-line error (the reason, the usage line and every option on the error stream).
int ReadCommandLine(int argc, const char* const* argv, const Console& console, RunArgs& args) {
  bool help = false, version = false, passesGiven = false, stripsGiven = false, svgGiven = false, meshGiven = false,
       scaleGiven = false;
  std::string passes, strips, svg, flatMesh, scale;
  // The parser receives pointers to the locals above and into `args`. Flags and texts are filled
  // in by Parse, and the texts are checked and converted only further down.
  CommandLine line;
  line.Flag("--verbose", &args.options.verbose);
  line.Value("--max-passes", "N", &passes, &passesGiven);
  line.Value("--max-strips", "N", &strips, &stripsGiven);
  line.Value("--unroll", "OUT.svg", &svg, &svgGiven);
  line.Value("--unroll-mesh", "OUT.m", &flatMesh, &meshGiven);
  line.Value("--scale", "MM_PER_UNIT", &scale, &scaleGiven);
  CutSheetOptions cutting;
  cutting.Define(line);
  line.Flag("--help,-h", &help);
  line.Flag("--version", &version);
  const CommandLine::Outcome read = line.Parse(argc, argv, &args.paths);
  // The single way out for every command-line error. An empty reason prints the usage and the
  // options without a complaint in front.
  auto wrong = [&](const std::string& reason) {
    if (!reason.empty()) ConsoleLine(console.err, "Ribbonize: {}\n", reason);
    ConsoleLine(console.err, "{}Options: {}\n", kUsage, line.OptionList());
    return -1;
  };
  // Tested before the general failure so that an unknown option is named in the message.
  if (!read.unknownOption.empty())
    return wrong(fmt::format("unknown option \"{}\" (see Ribbonize --help)", read.unknownOption));
  if (!read.ok) return wrong(read.problem);
  // Help and version come before the values are checked, so --help together with --max-passes x
  // still shows the help and returns 0.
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
  if (scaleGiven && !ParseScale(scale, &args.sheets.mmPerUnit))
    return wrong("--scale needs a number of millimetres per unit greater than 0");
  // Comes after the general options have been checked, so when both kinds are wrong, the fault of
  // the general option is the one reported.
  if (const std::string problem = cutting.Read(args); !problem.empty()) return wrong(problem);
  // Exactly two paths are needed, and later code indexes paths[0] and paths[1] without a test. A
  // wrong count shows just the usage.
  if (args.paths.size() != 2) return wrong("");
  if (svgGiven) args.sheets.svg = svg;
  if (meshGiven) args.sheets.flatMesh = flatMesh;
  return 1;
}

/// Every file the run reads or writes, for the check that no two are the same file: an
/// option that adds an output adds it here. (With several sheets, the SVG and DXF files
/// are named after these with -1, -2, ... before the extension.)
std::vector<RunFile> FilesOfRun(const RunArgs& args) {
  // The two paths are present because ReadCommandLine returns 1 only with exactly two. The role
  // texts appear in the message of FilesDistinct, so they must read as part of a sentence.
  std::vector<RunFile> files = {{"the spline file", args.paths[0]}, {"the mesh file", args.paths[1]}};
  const CutSheetRequest& c = args.sheets;
  if (c.svg) files.push_back({"the --unroll SVG file", *c.svg});
  if (c.dxf) files.push_back({"the --dxf file", *c.dxf});
  if (c.report) files.push_back({"the --report file", *c.report});
  if (c.flatMesh) files.push_back({"the --unroll-mesh file", *c.flatMesh});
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

// The usage line, what the program does, the spline file and the refinement.
constexpr const char* kHelpUsage =
    "Usage: Ribbonize [--verbose] [--max-passes N] [--max-strips N] [--max-deviation D]\n"
    "                 [--even-rulings] [--unroll OUT.svg] [--dxf OUT.dxf] [--report OUT.csv]\n"
    "                 [--unroll-mesh OUT.m] [--scale MM_PER_UNIT] [--sheet SIZE] [--margin MM]\n"
    "                 [--mark-spacing MM] [--fold-min DEGREES] [--fold-angles] [--no-folds]\n"
    "                 [--tabs MM] [--kerf MM] <spline file> <mesh file>\n"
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
    "twice the tolerance of the surface: a tolerance of 5 lets a strip stand up to 10\n"
    "away from it (--max-deviation D sets that largest distance instead). A refinement\n"
    "that makes no progress stops: when the error has not fallen below its lowest for\n"
    "100 passes, or for twice as many passes as there were strips when it was reached.\n";

// The options of the refinement.
constexpr const char* kHelpOptions =
    "\n"
    "Options:\n"
    "  --verbose       after the final totals, one line per curve (kind, length in\n"
    "                  space, resampled points) and one per strip (triangles, error,\n"
    "                  bridge length, bending energy), on standard error\n"
    "  --max-passes N  stop the refinement after N passes (by default it goes on while it\n"
    "                  converges)\n"
    "  --max-strips N  stop the refinement before the strips exceed N (default 50000;\n"
    "                  memory grows with them)\n"
    "  --max-deviation D\n"
    "                  the largest distance a strip may stand from the surface, in the\n"
    "                  surface's units: the same as a tolerance of D / 2 in the file\n"
    "  --even-rulings  for sheets that bend but do not fold (plywood, metal): sample\n"
    "                  each curve at least as densely as the curves beside it and at\n"
    "                  most half the strip's width apart, so that the rulings run\n"
    "                  side by side instead of fanning out, and refine until no two\n"
    "                  triangles of a strip meet at more than 10 degrees\n";

// The options for cutting.
constexpr const char* kHelpCutting =
    "\n"
    "Cutting (lengths in mm; one SVG unit is one millimetre):\n"
    "  --unroll OUT.svg\n"
    "                  lay every strip flat (each triangle keeps its side lengths) and\n"
    "                  write the pieces as SVG: layers cut (one closed outline cut-N per\n"
    "                  piece), fold-mountain and fold-valley (as seen from the side the\n"
    "                  title names), labels (the strip number N inside its piece, as\n"
    "                  the faces' tag), marks (ticks numbered K.I where strips K and\n"
    "                  K + 1 meet, the same on both), tabs and scale (100 mm); with\n"
    "                  several sheets OUT-1.svg, OUT-2.svg, ...\n"
    "  --dxf OUT.dxf   the same as DXF (millimetres), one file per sheet as for SVG:\n"
    "                  layers CUT, FOLD_MOUNTAIN, FOLD_VALLEY, LABELS, MARKS, TABS, SCALE\n"
    "  --report OUT.csv\n"
    "                  one row per strip: strip, length_mm, width_mm, area_m2,\n"
    "                  max_deviation (surface units), max_deviation_mm, max_fold_deg,\n"
    "                  parts, sheet\n"
    "  --unroll-mesh OUT.m\n"
    "                  the pieces as they lie, as an M file (z = 0, the vertex number\n"
    "                  in space as wid, faces tagged with their strip number)\n"
    "  --scale MM_PER_UNIT\n"
    "                  millimetres per unit of the surface's coordinates (default 1)\n"
    "  --sheet SIZE    WxH in mm (2440x1220) or A4, A3, A2, A1, A0, Letter: pieces are\n"
    "                  packed onto as few such sheets as a simple packing finds (curved\n"
    "                  pieces nest, turned by a half turn where that packs closer, never\n"
    "                  mirrored); a piece too long is split at a ruling into\n"
    "                  parts Na, Nb, ... joined by marks Na/Nb (default: one page)\n"
    "  --margin MM     from the sheet's edges (default 10)\n"
    "  --mark-spacing MM\n"
    "                  between match marks along a shared edge (default 100)\n"
    "  --fold-min DEGREES\n"
    "                  draw a ruling as a fold only where its triangles meet at more\n"
    "                  than this (default 1)\n"
    "  --fold-angles   write each fold's angle beside it\n"
    "  --no-folds      draw no folds (for material that bends)\n"
    "  --tabs MM       glue tabs this high along every edge a piece shares with the\n"
    "                  next strip or part (the cut runs round them)\n"
    "  --kerf MM       cut outlines half of this outside the pieces\n"
    "Each strip's flat size, largest distance from the surface and largest fold, the\n"
    "sheets and their use are reported; a fold above 20 degrees inside a strip is\n"
    "named.\n";

// The other options, the output streams, the numerical problems and the exit values.
constexpr const char* kHelpEnd =
    "  --help          show this text\n"
    "  --version       show the program's version\n"
    "\nAn option's value may also follow an equals sign: --max-passes=20, --scale=2.5.\n"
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
    "exist), or a computed value was not a finite number (no mesh file is written).\n";

}  // namespace

// Turns every strip of the development into the triangle form that UnrollStrip takes, and flattens
// each one by itself. The result has one entry per strip in the same order, so index k means the
// same strip in both lists. A strip without triangles is still passed on, which keeps the indices
// aligned.
std::vector<FlatStrip> FlatStripsOf(const Development& d) {
  std::vector<FlatStrip> flat;
  for (std::size_t k = 0; k < d.strips.size(); ++k) {
    std::vector<UnrollTriangle> tris;
    for (const StripTriangle& t : d.strips[k].triangles) {
      UnrollTriangle u;
      for (int c = 0; c < 3; ++c) {
        // The vertex number travels with the position, so a corner that two triangles share keeps
        // the same number in both.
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

// Builds one curve per segment, in segment order: straight lines for the first and the last,
// geodesics between them. CheckCurveLayout relies on this order when it names segments by curve
// index. `data` must hold at least two segments; with exactly two there are no geodesics. The
// geodesics are solved one by one or on several threads, and both ways append them in the same
// order.
CurveList MakeCurves(CB_Spline_Surface& surface, const SplineData& data, const Console& console,
                     RibbonizeTimes* times, const SpeedOptions& speed) {
  // A local record takes the place of a null `times`, so the code below can add to it without
  // testing.
  RibbonizeTimes local;
  RibbonizeTimes& t = times ? *times : local;
  CurveList curves;
  const long segments = data.segmentCount;
  curves.push_back(MakeStraightCurve(surface, data.segments[0].start, data.segments[0].end));
  const auto t0 = std::chrono::steady_clock::now();
  const long middle = std::max(0L, segments - 2);
  const int threads = speed.Threads();
  // The threaded branch reads solves.back(), so it must not run without a geodesic; a single one
  // gains nothing from threads either.
  if (threads <= 1 || middle < 2) {
    for (long i = 1; i <= segments - 2; ++i) {
      // Segment 0 is the straight first line, so i counts the geodesics from 1: five segments give
      // 1/3, 2/3 and 3/3.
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
    // The list has its full size before the threads start and does not grow, so each solve can
    // write its own element without a lock.
    std::vector<Solve> solves(static_cast<std::size_t>(middle));
    // Assigned before RunOrdered, so that the value is in place when the first solve begins.
    Geodesic_Refine = 2500;
    RunOrdered(
        solves.size(), threads,
        [&](std::size_t k) {
          const SplineSegment& s = data.segments[k + 1];
          Solve& r = solves[k];
          // Collects the problems of this one solve. They are moved into its slot before the
          // capture ends with the lambda, and are reported from there later.
          ProblemCapture capture;
          r.curve = SolveGeodesicCurve(surface, s.start, s.end, speed.solver, r.points, r.params, &r.steps);
          r.problems = std::move(capture.problems);
        },
        [&](std::size_t k) { ConsoleLine(console.err, "{}/{}\n", k + 1, segments - 2); },
        [&](std::size_t k) { ReportProblems(solves[k].problems); });
    // Curves are taken over only after RunOrdered has returned. The loop moves out the curve
    // alone; the point lists of the last solve are still needed below.
    for (Solve& r : solves) {
      t.newtonSteps += r.steps;
      curves.push_back(std::move(r.curve));
    }
    // Leaves the surface set to the last geodesic, with that solve's points and parameters. With
    // five segments this is segment index 3, which was solved in slot 2, the last one.
    const SplineSegment& last = data.segments[std::size_t(segments - 2)];
    surface.Set_Segment(last.start, last.end);
    surface.curvePoints = std::move(solves.back().points);
    surface.curveParams = std::move(solves.back().params);
  }
  // Covers the geodesics only, since the two straight lines are made outside the timed part. It is
  // added rather than assigned, so one record can sum several runs.
  t.geodesics += SecondsSince(t0);
  const SplineSegment& last = data.segments[std::size_t(segments - 1)];
  curves.push_back(MakeStraightCurve(surface, last.start, last.end));
  return curves;
}

// The text is put together on the first call and kept in a static string, so the returned pointer
// stays valid after the call and the caller must not free it.
const char* RibbonizeHelp() {
  static const std::string help = std::string(kHelpUsage) + SplineLimitsHelp() + kHelpOptions + kHelpCutting + kHelpEnd;
  return help.c_str();
}

// Returns the exit values that the help text lists. The stages build on each other, so their order
// is fixed.
int RibbonizeMain(int argc, const char* const* argv, const Console& console, RibbonizeTimes* times,
                  const SpeedOptions& speed) {
  RibbonizeTimes local;
  RibbonizeTimes& t = times ? *times : local;
  RunArgs args;
  // Both 0 (help or version shown) and -1 (an error already reported) end the run here.
  if (const int status = ReadCommandLine(argc, argv, console, args); status <= 0) return status;
  // Must come before any file is opened: if the mesh path named the spline file, writing the mesh
  // would replace the input.
  if (!FilesDistinct(args, console)) return -1;
  // Created before the reading and the curves, so that problems arising there are counted too. Its
  // destructor puts the previous handler back on every return below.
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
  // The refinement accepts twice the tolerance, so the distance asked for is halved: a D of 10
  // gives a tolerance of 5, and triangles up to 10 away pass. It has to happen before the
  // development and the cut sheets, which both use data.tolerance.
  if (args.maxDeviation) data.tolerance = *args.maxDeviation / 2;

  args.options.speed = speed;
  CurveList curves = MakeCurves(*surface, data, console, &t, speed);
  // Checked while curve k still belongs to segment k + 1; the development inserts half-way curves
  // into the same list, after which the indices no longer match.
  const std::string layout = CheckCurveLayout(curves, data, speed.Threads());
  if (!layout.empty()) {
    ConsoleLine(console.err, "Ribbonize: {}: {}\n", ShownText(args.paths[0]), layout);
    // The geodesics have been solved by now and may have reported problems, so the counts are due
    // on this early return as well.
    problems.ReportCounts();
    return -3;
  }
  const Development d = RunStripDevelopment(curves, *surface, args.paths[1].c_str(), data.tolerance, args.options,
                                            console, &t.development);
  // The development stopped at a value that is not finite and wrote no mesh, so no cut sheets are
  // made from its strips.
  if (!d.notFinite.empty()) {
    problems.ReportCounts();
    return -5;
  }
  // A run that asked for no sheets counts as a success, and WriteCutSheets is not called. When
  // asked for, sheets are made even if the refinement stopped early or the mesh could not be
  // written.
  const bool unrolled = !args.sheets.Any() || WriteCutSheets(d, *surface, data.tolerance, args.sheets, console);
  problems.ReportCounts();
  // A failed write is tested first and so outranks an early stop: a run that both stalled and
  // failed to write returns -4, not -5.
  if (d.writeFailed || !unrolled) return -4;
  // The files were written here, but the error may still be above the threshold.
  if (d.passCapReached || d.stripCapReached || d.stalled || d.tooLarge) return -5;
  return 0;
}
