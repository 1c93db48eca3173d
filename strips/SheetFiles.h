// The files of the cut sheets: one SVG and one DXF per sheet, and the per-strip report.
//
// Layers (SVG group ids / DXF layer names): cut / CUT (each piece's cut outline, one
// closed path "cut-N"), fold-mountain / FOLD_MOUNTAIN and fold-valley / FOLD_VALLEY (the
// folds as seen from the side the sheet shows, with their angles when asked for), labels
// / LABELS (each piece's number, text "label-N"), marks / MARKS (match and joint marks),
// tabs / TABS (with glue tabs: the lines along which they fold), scale / SCALE (a 100 mm
// bar and the sheet's number). Lengths are millimetres; one SVG unit is one millimetre.
#pragma once

#include <string>
#include <vector>

#include "Sheets.h"

/// The file of sheet `sheet` (0-based) of `count`: `path` itself for a single sheet,
/// otherwise "-1", "-2", ... before its extension (OUT.svg -> OUT-1.svg).
std::string SheetFileName(const std::string& path, int sheet, int count);

/// Sheet `sheet` (0-based) as an SVG document. `seenFrom` says which side of the surface
/// the pieces show (it goes into the title).
std::string SvgOfSheet(const Sheets& sheets, int sheet, const std::string& seenFrom);

/// Sheet `sheet` as a DXF drawing (AutoCAD 2000, millimetres), written with dxflib.
std::string DxfOfSheet(const Sheets& sheets, int sheet);

/// One row of the strip report.
struct StripReportRow {
  int strip = 0;
  double lengthMm = 0, widthMm = 0, areaM2 = 0;
  double deviation = 0, deviationMm = 0;  // largest distance from the surface: file units, mm
  double maxFoldDeg = 0;
  int parts = 0;
  std::string sheets;  // the sheets (1-based) its parts lie on, as "1" or "1;2"
};

/// The report as CSV: the header
/// strip,length_mm,width_mm,area_m2,max_deviation,max_deviation_mm,max_fold_deg,parts,sheet
/// and one row per strip.
std::string ReportCsv(const std::vector<StripReportRow>& rows);
