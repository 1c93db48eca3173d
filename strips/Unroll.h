// Unrolling triangle strips into the plane, laying them out on a page, and writing them as
// SVG for cutting from flat sheet material.
//
// Each strip is laid flat triangle by triangle in strip order: the first triangle with its
// first edge (the strip's first ruling) on the x axis and its third corner above it, each
// following triangle on the far side of the edge it shares with the one before. Every
// triangle is placed from its own three side lengths, so lengths along the strip are those
// of the triangles in space; the strips are seen from the side their triangles' normals
// point to.
#pragma once

#include <array>
#include <string>
#include <vector>

/// One triangle of a strip in space: the vertex numbers of its corners and their points.
struct UnrollTriangle {
  int vertex[3];
  double xyz[3][3];
};

struct FlatPoint {
  double x, y;
};

/// A strip laid flat.
struct FlatStrip {
  int tag = 0;                                 // the strip number
  std::vector<int> vertexNumbers;              // per flat point, the vertex number in space
  std::vector<FlatPoint> points;               // one per distinct vertex of the strip
  std::vector<std::array<int, 3>> triangles;   // corners as indices into points
  std::vector<int> outline;                    // the boundary, a closed polygon of point indices
  std::vector<std::array<int, 2>> folds;       // interior edges (rulings shared by two triangles)
  /// Per fold, the angle between the normals of its two triangles in space, in degrees:
  /// positive for a mountain fold, negative for a valley fold, as seen from the side the
  /// flat strip is seen from (the side its triangles' normals point to).
  std::vector<double> foldAngles;
  double length = 0;                           // extent along the strip's long direction
  double width = 0;                            // extent across it
  bool overlapsItself = false;                 // two triangles cover the same piece of the plane
};

/// Lays one strip flat. Corners that share a vertex number share one flat point.
FlatStrip UnrollStrip(int tag, const std::vector<UnrollTriangle>& triangles);

/// True when the interiors of two flat triangles intersect (touching edges and corners do
/// not count).
bool TrianglesOverlap(const FlatPoint a[3], const FlatPoint b[3]);

/// Turns the strip (a rotation, never a mirror image) so that the narrowest band holding
/// it runs along x with the strip's first point on the left, moves its bounding box's
/// lower left corner to the origin, and measures `length` and `width`.
void AlignAlongX(FlatStrip& strip);

/// Multiplies every flat coordinate and the measures by `factor`.
void ScaleFlatStrip(FlatStrip& strip, double factor);

/// The triangles first .. end - 1 of a flat strip as a strip of their own (same tag, same
/// flat positions), with its own points, outline and folds.
FlatStrip PartOfStrip(const FlatStrip& strip, std::size_t first, std::size_t end);

/// The area of the flat strip (the sum of its triangles' areas).
double FlatArea(const FlatStrip& strip);

/// Places boxes of the given sizes one below the other, in as many columns as make the
/// page smallest (the larger of its sides), `gap` apart and `gap` from the page's edges,
/// with the page's top left corner at (0, 0) and y downwards. `at` receives each box's top
/// left corner; returns the page size.
FlatPoint PlaceInColumns(const std::vector<FlatPoint>& sizes, double gap, std::vector<FlatPoint>& at);

/// Aligns every strip along x, then places them as PlaceInColumns does (y downwards; a
/// strip's flat y, upwards, maps to -y, which shows it as it lies, not mirrored). Returns
/// the page size in the strips' units.
FlatPoint LayoutStrips(std::vector<FlatStrip>& strips, double gap);

/// The laid-out strips as an M file text: z = 0, vertices numbered 1, 2, ... strip by strip
/// with the vertex number in space as `wid`, faces tagged with their strip number.
std::string MFileOfStrips(const std::vector<FlatStrip>& strips);
