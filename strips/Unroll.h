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
  double length = 0;                           // extent along the strip's long direction
  double width = 0;                            // extent across it
  bool overlapsItself = false;                 // two triangles cover the same piece of the plane
};

/// Lays one strip flat. Corners that share a vertex number share one flat point.
FlatStrip UnrollStrip(int tag, const std::vector<UnrollTriangle>& triangles);

/// True when the interiors of two flat triangles intersect (touching edges and corners do
/// not count).
bool TrianglesOverlap(const FlatPoint a[3], const FlatPoint b[3]);

/// Turns every strip so that its long direction runs along x (and measures `length` and
/// `width`), then places the strips one below the other, in as many columns as make the
/// page smallest, `gap` apart, with the page's top left corner at (0, 0) and y downwards.
/// Returns the page size in the strips' units.
FlatPoint LayoutStrips(std::vector<FlatStrip>& strips, double gap);

/// The laid-out strips as an SVG document in millimetres (`mmPerUnit` millimetres per unit
/// of the strips' coordinates): one group for the cut outlines, one for the fold lines,
/// one for the labels.
std::string SvgOfStrips(const std::vector<FlatStrip>& strips, FlatPoint page, double mmPerUnit);

/// The laid-out strips as an M file text: z = 0, vertices numbered 1, 2, ... strip by strip
/// with the vertex number in space as `wid`, faces tagged with their strip number.
std::string MFileOfStrips(const std::vector<FlatStrip>& strips);
