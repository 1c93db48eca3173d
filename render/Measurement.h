// A measurement between picked vertices: two give their distance with its components, three
// also the angle at the middle one. Everything is in the mesh's positions, which are the
// file's coordinates, so the figures are in the file's units; vertices are named by the
// numbers the file gave them (Mesh::FileVertexId).
#pragma once

#include <string>
#include <vector>

class Mesh;

/// Up to three vertices of a mesh, in the order they were picked.
struct Measurement {
  std::vector<int> vertices;

  static constexpr std::size_t kMaxVertices = 3;

  /// Adds a vertex; after three, a new measurement starts with it. The vertex picked last
  /// again (a double click) adds nothing. Negative indices are ignored.
  void Add(int vertex);
  void Clear() { vertices.clear(); }
  bool Empty() const { return vertices.empty(); }
  /// Every vertex is one of `mesh`'s.
  bool FitsMesh(const Mesh& mesh) const;
};

/// The figures of a measurement: the distance of each pair of consecutive vertices with
/// its components (second minus first), and, with three vertices, the angle at the middle
/// one in degrees (none when one of its sides has no length).
struct MeasureFigures {
  int distances = 0;  // 0, 1 or 2
  double distance[2] = {0, 0};
  double delta[2][3] = {{0, 0, 0}, {0, 0, 0}};
  bool hasAngle = false;
  double angleDegrees = 0;
};

/// False (figures untouched) when the measurement names a vertex the mesh does not have.
bool MeasureVertices(const Mesh& mesh, const Measurement& m, MeasureFigures& figures);

/// The measurement as lines of text: each vertex with its position, each distance with
/// dx, dy and dz, the angle. Numbers with 6 significant digits, or, with `exact`, with as
/// many as read back to the same double. No lines for an empty measurement or one that
/// does not fit the mesh.
std::vector<std::string> MeasurementLines(const Mesh& mesh, const Measurement& m, bool exact = false);

/// What the overlay writes next to the measurement: each distance at the middle of its
/// segment, the angle at its vertex; positions in the file's coordinates.
struct MeasureLabel {
  std::string text;
  double at[3];
};
std::vector<MeasureLabel> MeasurementLabels(const Mesh& mesh, const Measurement& m);
