// What Ribbonize writes for cutting, once the strips are built: the strips laid flat and
// packed onto sheets (SVG and DXF, one file per sheet), the strip report (CSV), the flat
// mesh, and the console lines about them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Development.h"
#include "ParaSurf.h"
#include "Sheets.h"

struct CutSheetRequest {
  std::optional<std::string> svg, dxf, report, flatMesh;
  double mmPerUnit = 1;
  SheetOptions sheet;
  /// True when any of the files is asked for.
  bool Any() const { return svg || dxf || report || flatMesh; }
};

/// A fold steeper than this (degrees) inside a strip is named on the console.
constexpr double kSteepFold = 20;

/// The curves that consecutive strips share: entry k is curve k + 1, between strip k and
/// strip k + 1.
std::vector<std::vector<SeamPoint>> SeamsOf(const Development& d);

/// Which side of the surface the flat strips show, in words, from the orientation of the
/// strips' triangles against the surface's normal Su x Sv.
std::string SeenFrom(const Development& d, const CPara_Surf& surface);

/// Lays the run's strips out as asked and writes the files; the lines about them go to
/// the console's error stream. False when a file could not be written (each is named with
/// the reason; an existing file is left as it was).
bool WriteCutSheets(const Development& d, const CPara_Surf& surface, double tolerance, const CutSheetRequest& request,
                    const Console& console);
