// Cut sheets: the flat strips as pieces a maker can cut and assemble. Each piece carries
// its number inside it, match marks where it meets its neighbours, fold lines where its
// triangles meet at more than a threshold (mountain and valley apart), optionally glue
// tabs and an outline offset for the cutter's kerf; long pieces are split at a ruling into
// parts that fit the sheet, and the pieces are packed onto as few sheets as a simple
// packing allows (each piece as high up a sheet as it goes, column by column, so that curved
// pieces nest; turned by a half turn where that lies higher).
//
// All lengths are millimetres. Sheet coordinates have their origin at the sheet's lower
// left corner and y upwards (as in DXF); the SVG writer turns them over to its y
// downwards. Pieces are only moved and turned, never mirrored: a sheet shows every piece
// from the side its flat strip is seen from.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Unroll.h"

/// A sheet's size in millimetres; `width` is the longer side (pieces lie along it).
struct SheetSize {
  double width = 0, height = 0;
};

/// Reads "WxH" in millimetres (either side first) or a name: A4, A3, A2, A1, A0, Letter
/// (in any case). False for anything else, or sizes that are not positive and finite.
bool ParseSheetSize(const std::string& text, SheetSize* out);

struct SheetOptions {
  SheetSize sheet;           // 0 x 0: one page as large as the pieces need
  double margin = 10;        // from the sheet's edges to the pieces
  double gap = 5;            // between pieces
  double markSpacing = 100;  // between match marks along a shared edge
  double foldMin = 1;        // degrees: a ruling at a smaller angle is not drawn as a fold
  bool foldAngles = false;   // write each fold's angle beside it
  bool noFolds = false;      // draw no folds at all
  double tabs = 0;           // height of glue tabs (0: none)
  double kerf = 0;           // the cut outline lies half of this outside the piece
};

/// The font sizes of match marks and of fold angles, at most (smaller where they do not
/// fit).
constexpr double kMarkTextSize = 3;
constexpr double kFoldTextSize = 2;

/// Text in an upright box: `centre`, `size` (the box's height, the font size) and `width`
/// (the box's width, the text's length). The box lies inside its piece.
struct SheetText {
  std::string text;
  FlatPoint centre{0, 0};
  double size = 0, width = 0;
};

/// A fold line and its angle in degrees (positive mountain, negative valley); `label`
/// holds the angle's text when fold angles are asked for.
struct SheetFold {
  FlatPoint a{0, 0}, b{0, 0};
  double angle = 0;
  SheetText label;
};

/// A match mark: a tick from a point on the piece's outline (`at`: a vertex both pieces
/// share, or a point on an edge both share) into the piece (`to`) and its text. The same text marks the same point of the surface on the one other piece
/// that shares it.
struct SheetMark {
  FlatPoint at{0, 0}, to{0, 0};
  SheetText text;
  bool joint = false;  // a joint mark between two parts of a split strip
};

/// A glue tab outside its piece: its base runs along edges of the piece's outline (in the
/// outline's direction) and its outer side, at the tab's height, is shorter than the base
/// by the height at either end. The tab is the polygon base..., outer[1], outer[0].
struct SheetTab {
  std::vector<FlatPoint> base;       // two or more points of the outline
  std::array<FlatPoint, 2> outer{};  // beyond the base's first and last point
  std::size_t first = 0;             // the outline position of the base's first point
  /// The tab as triangles (a fan from outer[0]).
  std::vector<std::array<FlatPoint, 3>> Triangles() const;
};

struct Piece {
  int strip = 0;
  std::string name;  // "7", or "7a", "7b", ... for the parts of a split strip
  FlatStrip flat;    // the part's flat triangles in sheet coordinates
  std::vector<FlatPoint> cut;        // the closed cut outline: the piece with its tabs, offset by the kerf
  std::vector<SheetFold> folds;      // those drawn
  SheetText label;
  std::vector<SheetMark> marks;      // match marks and joint marks
  std::vector<SheetTab> tabs;
  int sheet = 0;                     // 0-based
};

/// The points of a curve shared by two strips, in curve order: their vertex numbers and
/// their points in space (in the surface's units).
struct SeamPoint {
  long vertex = 0;
  double x = 0, y = 0, z = 0;
};

struct Sheets {
  SheetSize size;  // of every sheet (with no sheet asked for: the page)
  double margin = 0;
  int count = 0;
  std::vector<Piece> pieces;          // in strip order, parts in order
  std::vector<double> used;           // per sheet, the share of its area the pieces cover
  std::vector<std::string> problems;  // pieces that do not fit (said on the console)
  /// Per strip, in the order given: its flat length, width (aligned, before any split)
  /// and area, in mm and mm^2.
  struct StripSize {
    double length = 0, width = 0, area = 0;
  };
  std::vector<StripSize> strips;
  /// The band at the bottom of each sheet, above the margin, that holds the scale bar.
  static constexpr double kScaleBand = 8;
};

/// Lays the flat strips (in the surface's units; `mmPerUnit` millimetres per unit) out
/// as pieces on sheets. `seams[k]` is the curve that strip k shares with strip k + 1.
Sheets LayOutSheets(std::vector<FlatStrip> strips, const std::vector<std::vector<SeamPoint>>& seams, double mmPerUnit,
                    const SheetOptions& options);

/// The closed polygon `outline` (anticlockwise) offset outward by `distance`: each corner
/// moves to where its two offset edges meet, or, at a corner sharper than a right angle,
/// is cut off by two points.
std::vector<FlatPoint> OffsetOutline(const std::vector<FlatPoint>& outline, double distance);

/// True when p lies inside the closed polygon (even-odd rule; on the boundary: either).
bool PointInPolygon(const std::vector<FlatPoint>& polygon, FlatPoint p);

/// True when the upright box lies inside the closed polygon, `clearance` or more from
/// every edge.
bool BoxInPolygon(const std::vector<FlatPoint>& polygon, FlatPoint centre, double halfWidth, double halfHeight,
                  double clearance);
