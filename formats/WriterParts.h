// What the writers share: which vertices are written, the texture coordinate of each face
// corner, how many digits a number needs, and the sentence that names what a format could
// not keep of a mesh.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "Mesh.h"

/// The vertices a writer writes. A reader that gives a file vertex several texture
/// coordinates makes a copy of the vertex for each (the M format's corners); the copies
/// share the file's number in fileVertexIds and are written as the one vertex they were.
/// Every other vertex is written as itself, in order.
class WrittenVertices {
 public:
  explicit WrittenVertices(const Mesh& mesh);
  /// The number of vertices written.
  int Count() const { return m_count; }
  /// The place (0-based) at which mesh vertex v is written.
  int Of(int v) const { return m_merged ? m_of[std::size_t(v)] : v; }
  /// The mesh vertex written at place i.
  int Source(int i) const { return m_merged ? m_source[std::size_t(i)] : i; }
  /// Whether some vertices are copies written as one.
  bool Merged() const { return m_merged; }
  /// The file's number of the vertex written at place i (FileVertexId of its source).
  int FileId(int i) const { return m_mesh.FileVertexId(Source(i)); }
  /// True when the file's numbers of the written vertices are 1 ... Count() in order, so
  /// that a format numbering its vertices itself keeps them.
  bool NumberedInOrder() const;

 private:
  const Mesh& m_mesh;
  bool m_merged = false;
  int m_count = 0;
  std::vector<int> m_of, m_source;
};

/// The wedge of corner l of face f: its half-edge's FromWedge once the mesh is connected.
inline int CornerWedge(const Mesh& mesh, int f, int l) {
  const FaceView face = mesh.Face(f);
  if (mesh.HasHalfEdges() && mesh.halfEdgeCount > 0) {
    const int w = mesh.FromWedge(mesh.FaceHalfEdge(f, l));
    if (w >= 0 && w < mesh.wedgeCount) return w;
  }
  return face.verts[l];
}

/// Whether some wedge has a texture coordinate.
bool AnyTextureCoordinates(const Mesh& mesh);
/// Whether the mesh has more wedges than vertices: some vertex has texture coordinates
/// that differ from face to face.
inline bool HasCornerWedges(const Mesh& mesh) { return mesh.wedgeCount > mesh.vertexCount; }

/// True when the value is a float32 value, so that writing it as float32 loses nothing.
inline bool FitsFloat32(double v) { return double(float(v)) == v || std::isnan(v); }

/// True when the colour component is one of the 256 values a byte holds (k / 255), as
/// closely as a float keeps it.
inline bool IsByteColor(double c) {
  const double k = c * 255;
  return k >= -1e-3 && k <= 255 + 1e-3 && std::fabs(k - std::round(k)) <= 1e-3;
}
inline int ByteOf(double c) { return int(std::lround(std::fmin(std::fmax(c, 0.0), 1.0) * 255)); }

/// What a format keeps of a mesh beyond its positions and faces.
enum KeptPart : unsigned {
  kKeepsNormals = 1,         // the normals the file gave
  kKeepsVertexColors = 2,
  kKeepsFaceColors = 4,
  kKeepsTexture = 8,         // texture coordinates
  kKeepsFaceTags = 16,
  kKeepsVertexIds = 32,      // the file's own vertex numbers
  kKeepsLoneVertices = 64,   // vertices used by no face
};

/// The sentence that names what the mesh has and the format does not keep, as
/// "<path>: colours and normals are not saved in STL"; empty when nothing is lost.
std::string LossWarning(const Mesh& mesh, const char* path, const char* format, unsigned keeps);
