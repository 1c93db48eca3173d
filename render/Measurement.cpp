/*
 * Turns up to three picked vertices into distances and an angle, and those into text.
 * MeasureVertices does the arithmetic for both MeasurementLines, which writes full lines, and
 * MeasurementLabels, which places short texts in the mesh's coordinates. Both return nothing for
 * an empty measurement or one whose indices the mesh does not have.
 */
#include "Measurement.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Mesh.h"

void Measurement::Add(int vertex) {
  if (vertex < 0) return;
  // This test comes before the one for a full measurement, so repeating the third pick does not
  // start a new one. Only the last pick is compared: 4, 7, 4 is accepted and measures an angle of
  // 0.
  if (!vertices.empty() && vertices.back() == vertex) return;
  // After 4, 7 and 9, picking 2 leaves just 2.
  if (vertices.size() >= kMaxVertices) vertices.clear();
  vertices.push_back(vertex);
}

bool Measurement::FitsMesh(const Mesh& mesh) const {
  // An empty measurement fits any mesh.
  return std::all_of(vertices.begin(), vertices.end(), [&](int v) { return v >= 0 && v < mesh.vertexCount; });
}

namespace {

double Length(const double d[3]) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

// A number as shown: -0 as 0.
std::string Number(double v, bool exact) {
  // -0 compares equal to 0, so this assignment drops the sign.
  if (v == 0) v = 0;
  return exact ? fmt::format("{}", v) : fmt::format("{:.6g}", v);
}

std::string Point(const double p[3], bool exact) {
  return "(" + Number(p[0], exact) + ", " + Number(p[1], exact) + ", " + Number(p[2], exact) + ")";
}

}  // namespace

bool MeasureVertices(const Mesh& mesh, const Measurement& m, MeasureFigures& out) {
  if (!m.FitsMesh(mesh)) return false;
  MeasureFigures f;
  const std::vector<int>& v = m.vertices;
  // Writing `i + 1 < size` avoids the wrap of `size - 1` when there are no vertices; `i < 2` keeps
  // to the fixed arrays even if the public vector was filled with more than three.
  for (std::size_t i = 0; i + 1 < v.size() && i < 2; ++i) {
    const double* a = mesh.vertices[v[i]].pos;
    const double* b = mesh.vertices[v[i + 1]].pos;
    for (int k = 0; k < 3; ++k) f.delta[i][k] = b[k] - a[k];
    f.distance[i] = Length(f.delta[i]);
    ++f.distances;
  }
  // An angle needs two sides with a direction; a length that is NaN fails these tests too.
  if (v.size() == 3 && f.distance[0] > 0 && f.distance[1] > 0) {
    // The sides from the middle vertex: back along the first segment, on along the second.
    double dot = 0;
    // The first delta points towards the middle vertex, hence the subtraction. For (0,0,0),
    // (1,0,0), (1,1,0) the dot product is 0 and the cross product has length 1, which gives 90
    // degrees; three points going straight on give a negative dot product and 180.
    for (int k = 0; k < 3; ++k) dot -= f.delta[0][k] * f.delta[1][k];
    // atan2 of the cross and dot products keeps small and nearly straight angles accurate.
    const double* a = f.delta[0];
    const double* b = f.delta[1];
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    f.angleDegrees = std::atan2(Length(cross), dot) * 180 / 3.14159265358979323846;
    f.hasAngle = std::isfinite(f.angleDegrees);
  }
  // The result is copied only once complete, so a refused measurement leaves `out` as it was.
  out = f;
  return true;
}

std::vector<std::string> MeasurementLines(const Mesh& mesh, const Measurement& m, bool exact) {
  std::vector<std::string> lines;
  MeasureFigures f;
  if (m.Empty() || !MeasureVertices(mesh, m, f)) return lines;
  const std::vector<int>& v = m.vertices;
  auto id = [&](std::size_t i) { return mesh.FileVertexId(v[i]); };
  for (std::size_t i = 0; i < v.size(); ++i)
    lines.push_back(fmt::format("Measure vertex {}: {}", id(i), Point(mesh.vertices[v[i]].pos, exact)));
  for (int i = 0; i < f.distances; ++i) {
    const double* d = f.delta[i];
    lines.push_back(fmt::format("Distance {}-{}: {} (dx {}, dy {}, dz {})", id(std::size_t(i)), id(std::size_t(i) + 1),
                                Number(f.distance[i], exact), Number(d[0], exact), Number(d[1], exact),
                                Number(d[2], exact)));
  }
  if (v.size() == 3) {
    const std::string angle = f.hasAngle ? Number(f.angleDegrees, exact) + "\u00b0" : std::string("none (a side of no length)");
    lines.push_back(fmt::format("Angle {}-{}-{}: {} at vertex {}", id(0), id(1), id(2), angle, id(1)));
  }
  return lines;
}

std::vector<MeasureLabel> MeasurementLabels(const Mesh& mesh, const Measurement& m) {
  std::vector<MeasureLabel> labels;
  MeasureFigures f;
  if (m.Empty() || !MeasureVertices(mesh, m, f)) return labels;
  const std::vector<int>& v = m.vertices;
  for (int i = 0; i < f.distances; ++i) {
    MeasureLabel label;
    label.text = Number(f.distance[i], false);
    const double* a = mesh.vertices[v[std::size_t(i)]].pos;
    // Half the delta from the first end is the middle: from 2 to 6 that is 2 + 4 / 2 = 4.
    for (int k = 0; k < 3; ++k) label.at[k] = a[k] + f.delta[i][k] / 2;
    labels.push_back(label);
  }
  if (f.hasAngle) {
    MeasureLabel label;
    label.text = Number(f.angleDegrees, false) + "\u00b0";
    for (int k = 0; k < 3; ++k) label.at[k] = mesh.vertices[v[1]].pos[k];
    labels.push_back(label);
  }
  return labels;
}
