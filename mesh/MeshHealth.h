// Mesh health: the counts and defects of a connected mesh (edges, components, boundary,
// non-manifold places, duplicates, degenerate faces) and its area, volume and bounds, in
// the mesh's own coordinates. Computed in one call, in time linear in the vertices and
// face corners: nothing sorts the edges; faces and corners are joined by union-find (with
// ranks and path halving, so nearly linear); positions are compared through a hash table
// (expected linear); only the corners of a face with more than 16 of them are sorted, to
// find a repeated one.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "Mesh.h"

/// The figures of one mesh. An edge is an unordered pair of distinct vertices that are
/// consecutive corners of a face; each such pair of corners is one use of the edge (a face
/// that runs along an edge twice uses it twice). A face corner followed by the same vertex
/// makes no edge.
struct MeshHealth {
  int vertices = 0;
  int faces = 0;
  int edges = 0;
  int halfEdges = 0;
  int triangles = 0;
  /// (corners, faces with that many corners), by increasing corners; only counts present.
  std::vector<std::pair<int, int>> facesByCorners;
  /// Sets of faces joined through edges they share (faces meeting at a vertex only are
  /// apart). Isolated vertices are in none.
  int components = 0;
  /// Edges with exactly one use.
  int boundaryEdges = 0;
  /// Closed chains of boundary edges. Where the faces about a vertex form several fans,
  /// each fan's boundary edges continue only each other, so two triangles that share one
  /// vertex have two loops.
  int boundaryLoops = 0;
  /// Edges with more than two uses.
  int nonManifoldEdges = 0;
  /// Vertices whose face corners form more than one fan: corners about a vertex belong to
  /// one fan when they are joined through edges at the vertex that their faces share (any
  /// number of uses; an edge of three faces shows as a non-manifold edge only).
  int nonManifoldVertices = 0;
  /// Vertices in no face.
  int isolatedVertices = 0;
  /// Vertices at exactly the position of a vertex before them (-0 equals 0; NaN equals
  /// nothing).
  int duplicatePositions = 0;
  /// Faces with a vertex in two corners, or with fewer than three corners, or with zero
  /// area up to rounding (twice the area at most 64 machine epsilons times the largest
  /// squared distance of a corner from the first one).
  int degenerateFaces = 0;
  /// At least one face, no boundary edge and no non-manifold edge.
  bool closed = false;
  /// Sum of the faces' areas: the length of each face's vector area (exact for planar
  /// polygons, convex or not).
  double area = 0;
  /// Enclosed volume of a closed mesh (negative when the faces turn inwards); none when the
  /// mesh is not closed.
  std::optional<double> volume;
  /// Bounding box of all vertices (isolated ones included); absent without vertices.
  bool hasBounds = false;
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  double size[3] = {0, 0, 0};
};

/// Where the defects are, for drawing them: edges as vertex pairs (the first use's
/// direction), in the order of their smaller vertex.
struct MeshDefects {
  std::vector<std::array<int, 2>> boundaryEdges;
  std::vector<std::array<int, 2>> nonManifoldEdges;
  std::vector<int> nonManifoldVertices;  // increasing
};

/// Computes the health of a mesh after a successful BuildConnectivity (it reads the
/// faces, the positions, the half-edges' ends, next and twin, and the vertex rings).
/// Returns false, leaving `health` as it was, when the mesh is not connected (its
/// half-edges and rings do not match its face corners) or memory runs out. `defects`,
/// when given, receives the lists of defective edges and vertices.
bool ComputeMeshHealth(const Mesh& mesh, MeshHealth& health, MeshDefects* defects = nullptr);
