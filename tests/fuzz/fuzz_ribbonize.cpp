// libFuzzer target for a whole Ribbonize run on small inputs: the input is parsed as a
// spline file; when it is accepted, its curves are made, their layout is checked, the
// strips are built and refined for a few passes, and the strips are unrolled and laid
// out on cut sheets as the SVG, DXF and flat mesh options do (at a scale that makes the
// surface half a metre across; inputs of odd length on A4 sheets with tabs and a kerf,
// the others on one page). Inputs too large to run quickly are left out.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CutSheets.h"
#include "Layout.h"
#include "Problem.h"
#include "Ribbonize.h"
#include "SheetFiles.h"
#include "SplineFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Console console = [] {
    SetProblemHandler([](const Problem&) {});  // degenerate surfaces report many problems
    std::FILE* sink = std::fopen("/dev/null", "w");
    return Console{sink, sink};
  }();
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SplineData spline;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  if (ParseSplineText("fuzz.spl", text, spline, &surface, &message) != SplineRead::Ok) {
    if (message.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // Small runs only: a modest net and degree, a few segments, a tolerance that keeps the
  // resampled curves short.
  if (spline.controlPoints.size() > 64 || spline.degreeU > 5 || spline.degreeV > 5 || spline.segmentCount > 5 ||
      spline.tolerance < 1e-3 * spline.size)
    return 0;
  const int refine = Geodesic_Refine;
  SpeedOptions speed;
  speed.threads = 1;
  CurveList curves = MakeCurves(*surface, spline, console, nullptr, speed);
  if (CheckCurveLayout(curves, spline).empty()) {
    DevelopmentOptions options;
    options.maxPasses = 3;
    options.maxRulings = 20000;
    options.speed = speed;
    const Development d = RunStripDevelopment(curves, *surface, nullptr, spline.tolerance, options, console);
    if (d.notFinite.empty() && !d.tooLarge) {
      for (const Strip& s : d.strips)
        for (const StripTriangle& t : s.triangles)
          if (!std::isfinite(t.error)) std::abort();  // a non-finite error must have ended the run
      SheetOptions sheet;
      if (size % 2 == 1) {
        sheet.sheet = {297, 210};
        sheet.tabs = 5;
        sheet.kerf = 0.2;
      }
      const Sheets sheets = LayOutSheets(FlatStripsOf(d), SeamsOf(d), 500 / spline.size, sheet);
      for (int k = 0; k < sheets.count; ++k)
        if (SvgOfSheet(sheets, k, "front").empty() || DxfOfSheet(sheets, k).empty()) std::abort();
      std::vector<FlatStrip> parts;
      for (const Piece& p : sheets.pieces) parts.push_back(p.flat);
      if (!parts.empty() && MFileOfStrips(parts).empty()) std::abort();
    }
  }
  Geodesic_Refine = refine;
  return 0;
}
