/*
 * Takes the finished strips through flattening, sheet layout, console lines and saving, in that
 * order. The fold angles and overlap flags are read from the flat strips before the layout takes
 * these over; after that the layout's result feeds the report rows, the console lines and the
 * files alike. Lengths on the sheets are in millimetres, while the strips' errors stay in surface
 * units until multiplied by the millimetres per unit. A file that cannot be written makes the
 * result false but does not keep the others from being tried.
 */
#include "CutSheets.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "Ribbonize.h"
#include "Saving.h"
#include "SheetFiles.h"
#include "Unroll.h"

// The first and last curves border only one strip, so they are left out: 4 curves bound 3 strips
// and give 2 seams, from curves 1 and 2. Writing the bound as k + 1 < size keeps the unsigned
// arithmetic from wrapping when there are no curves.
std::vector<std::vector<SeamPoint>> SeamsOf(const Development& d) {
  std::vector<std::vector<SeamPoint>> seams;
  for (std::size_t k = 1; k + 1 < d.points.size(); ++k) {
    std::vector<SeamPoint> seam;
    for (const StripPoint& p : d.points[k]) seam.push_back({p.vertex, p.x, p.y, p.z});
    seams.push_back(std::move(seam));
  }
  return seams;
}

// Each triangle casts one vote, whatever its area: the cross product of its edges, taken in corner
// order, is compared with the surface normal at the mean of its corners' parameters. Triangles
// where the surface cannot be evaluated do not vote.
std::string SeenFrom(const Development& d, const CPara_Surf& surface) {
  long along = 0, against = 0;
  for (const Strip& s : d.strips)
    for (const StripTriangle& t : s.triangles) {
      const StripPoint* c = t.corner;
      const double e[3] = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
      const double f[3] = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
      const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
      SpacePoint p[3];
      if (!surface.Evaluate_Partials((c[0].u + c[1].u + c[2].u) / 3, (c[0].v + c[1].v + c[2].v) / 3, p)) continue;
      const SpacePoint su = p[1], sv = p[2];
      const double m[3] = {su.y * sv.z - su.z * sv.y, su.z * sv.x - su.x * sv.z, su.x * sv.y - su.y * sv.x};
      const double dot = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
      // A dot product of exactly zero, as from a triangle without area, counts for neither side.
      if (dot > 0) ++along;
      else if (dot < 0) ++against;
    }
  // A tie goes to the front, and so does a development without triangles.
  return along >= against ? "the side the surface normal Su x Sv points to (the front of the strip mesh's faces)"
                          : "the side opposite to the surface normal Su x Sv (the front of the strip mesh's faces)";
}

namespace {

/// The largest fold of each strip, in degrees.
std::vector<double> SteepestFolds(const std::vector<FlatStrip>& flat) {
  std::vector<double> steepest;
  for (const FlatStrip& s : flat) {
    double most = 0;
    // Folds can bend either way, so the size counts and not the sign: angles of -25 and 10 give
    // 25. A strip without folds gets 0.
    for (double a : s.foldAngles) most = std::max(most, std::fabs(a));
    steepest.push_back(most);
  }
  return steepest;
}

/// Per strip: its parts, the sheets they lie on, and the report's figures.
std::vector<StripReportRow> StripRows(const Development& d, const Sheets& sheets, double mm,
                                      const std::vector<double>& steepest) {
  // Rows are indexed by strip number; the layout's strips and the fold list are read at the same
  // index, so both need an entry for every strip.
  std::vector<StripReportRow> rows(d.strips.size());
  std::vector<std::set<int>> onSheets(d.strips.size());
  for (const Piece& p : sheets.pieces) {
    const std::size_t k = std::size_t(p.strip);
    // A negative strip number turns into a huge unsigned one above, so this one test skips both
    // ends of the range.
    if (k >= rows.size()) continue;
    ++rows[k].parts;
    // Sheets count from 0 in the layout and from 1 in the report. The set names a sheet once
    // however many parts lie on it, and in rising order.
    onSheets[k].insert(p.sheet + 1);
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StripReportRow& r = rows[k];
    r.strip = int(k);
    r.lengthMm = sheets.strips[k].length;
    r.widthMm = sheets.strips[k].width;
    // Square millimetres to square metres: 250000 becomes 0.25.
    r.areaM2 = sheets.strips[k].area * 1e-6;
    r.deviation = StripError(d.strips[k]);
    r.deviationMm = r.deviation * mm;
    r.maxFoldDeg = steepest[k];
    // Parts on sheets 1 and 3 give "1;3"; a strip without parts keeps an empty text.
    for (int s : onSheets[k]) r.sheets += (r.sheets.empty() ? "" : ";") + std::to_string(s);
  }
  return rows;
}

/// On the console: a line per strip, a warning per steeply folded strip, the largest
/// distance from the surface against twice the tolerance, and the layout's problems.
void ReportStrips(const std::vector<StripReportRow>& rows, const std::vector<bool>& overlapping,
                  const std::vector<double>& steepest, double tolerance, double mm, const Sheets& sheets,
                  const Console& console) {
  double deviation = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const StripReportRow& r = rows[k];
    deviation = std::max(deviation, r.deviation);
    ConsoleLine(console.err,
                "unrolled strip {}: length {:.3f} mm, width {:.3f} mm, largest distance from the surface {:.3f} mm, "
                "largest fold {:.1f} degrees, {} part{} on sheet {}{}\n",
                k, r.lengthMm, r.widthMm, r.deviationMm, r.maxFoldDeg, r.parts, r.parts == 1 ? "" : "s", r.sheets,
                overlapping[k] ? ", overlaps itself (cannot be cut in one piece)" : "");
  }
  // A loop of its own, so that the warnings follow the complete list of strips.
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (steepest[k] > kSteepFold)
      ConsoleLine(console.err,
                  "Ribbonize: warning: strip {} folds by {:.1f} degrees at one ruling (more than {:g}); plywood, metal "
                  "and other stiff sheets do not take that: try --even-rulings\n",
                  k, steepest[k], kSteepFold);
  // The same threshold that the refinement works towards. With a tolerance of 0.01 and 1000 mm per
  // unit it is 0.02, shown as 20 mm.
  const double allowed = 2 * tolerance;
  ConsoleLine(console.err,
              "Strips lie within twice the tolerance of the surface: the largest distance is {:g} ({:.3f} mm), "
              "twice the tolerance {:g} is {:g} ({:.3f} mm){}\n",
              deviation, deviation * mm, tolerance, allowed, allowed * mm,
              deviation > allowed ? "; the refinement stopped before every strip was within it" : "");
  for (const std::string& problem : sheets.problems) ConsoleLine(console.err, "Ribbonize: warning: {}\n", problem);
}

/// On the console: a line per sheet with its size, its files, its pieces and its use.
void ReportSheets(const Sheets& sheets, const CutSheetRequest& request, const Console& console) {
  for (int s = 0; s < sheets.count; ++s) {
    int pieces = 0;
    for (const Piece& p : sheets.pieces) pieces += p.sheet == s;
    std::string files;
    // The name is built from the same arguments as in SaveCutFiles, so the console and the disk
    // agree.
    if (request.svg) files += SheetFileName(*request.svg, s, sheets.count) + ", ";
    if (request.dxf) files += SheetFileName(*request.dxf, s, sheets.count) + ", ";
    ConsoleLine(console.err, "sheet {} ({:.0f} x {:.0f} mm): {}{} piece{}, {:.1f}% of the sheet used\n", s + 1,
                sheets.size.width, sheets.size.height, files, pieces, pieces == 1 ? "" : "s",
                100 * sheets.used[std::size_t(s)]);
  }
}

/// The pieces as they lie, the sheets side by side.
std::vector<FlatStrip> PiecesAsTheyLie(const Sheets& sheets) {
  std::vector<FlatStrip> parts;
  for (const Piece& p : sheets.pieces) {
    FlatStrip f = p.flat;
    // Each sheet is shifted by the sheet width plus a gap of 100: at a width of 1000, x = 50 on
    // sheet index 2 lands at 2250. The sign change of y mirrors the piece as laid out.
    for (FlatPoint& q : f.points) q = {q.x + p.sheet * (sheets.size.width + 100), -q.y};
    // Parts cut from one strip share its number as their tag.
    f.tag = p.strip;
    parts.push_back(std::move(f));
  }
  return parts;
}

/// Writes the files asked for: each sheet's SVG and DXF, the report and the flat mesh.
/// False when one cannot be written (after saying so; the others are still written).
bool SaveCutFiles(const Development& d, const CPara_Surf& surface, const Sheets& sheets,
                  const std::vector<StripReportRow>& rows, const CutSheetRequest& request, const Console& console) {
  bool ok = true;
  auto save = [&](const std::string& path, const std::string& text) {
    // A fresh reason for each file, so that one failure's text cannot show up under another.
    std::string reason;
    if (!SaveText(path.c_str(), text, &reason)) {
      ConsoleLine(console.err, "Ribbonize: cannot write {}: {}\n", path, reason);
      ok = false;
    }
  };
  // Worked out once, since it holds for the whole development; only the SVG sheets receive it.
  const std::string seen = SeenFrom(d, surface);
  for (int s = 0; s < sheets.count; ++s) {
    if (request.svg) save(SheetFileName(*request.svg, s, sheets.count), SvgOfSheet(sheets, s, seen));
    if (request.dxf) save(SheetFileName(*request.dxf, s, sheets.count), DxfOfSheet(sheets, s));
  }
  if (request.report) save(*request.report, ReportCsv(rows));
  if (request.flatMesh) save(*request.flatMesh, MFileOfStrips(PiecesAsTheyLie(sheets)));
  return ok;
}

}  // namespace

bool WriteCutSheets(const Development& d, const CPara_Surf& surface, double tolerance, const CutSheetRequest& request,
                    const Console& console) {
  const double mm = request.mmPerUnit;
  std::vector<FlatStrip> flat = FlatStripsOf(d);
  // This and the overlap flags must be taken before LayOutSheets, because flat is moved into it
  // and cannot be relied on afterwards.
  const std::vector<double> steepest = SteepestFolds(flat);
  std::vector<bool> overlapping;
  for (const FlatStrip& s : flat) overlapping.push_back(s.overlapsItself);
  const Sheets sheets = LayOutSheets(std::move(flat), SeamsOf(d), mm, request.sheet);
  const std::vector<StripReportRow> rows = StripRows(d, sheets, mm, steepest);
  // Reporting comes before saving, so the sheet lines name files still to be written, and a failed
  // write is announced after them.
  ReportStrips(rows, overlapping, steepest, tolerance, mm, sheets, console);
  ReportSheets(sheets, request, console);
  return SaveCutFiles(d, surface, sheets, rows, request, console);
}
