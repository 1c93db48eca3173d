/*
 * Builds the text panel as a plain list of strings, top to bottom: file, counts, mode, material,
 * then one line for each selected element. TextPanelLines only reads the mesh and the settings,
 * and draws nothing. The two name functions turn mode numbers into words for it.
 */
#include "TextPanel.h"

#include <fmt/format.h>

#include "Drawing.h"
#include "Materials.h"
#include "Mesh.h"

const char* RenderModeName(RenderMode mode) {
  static const char* const kNames[] = {"wire frame",   "hidden line", "flat shade",     "flat shade with lines",
                                       "smooth shade", "polygons",    "checker texture"};
  const int n = int(mode);
  // The modes count from 1 and the array from 0, so mode 3 reads entry 2, "flat shade". The range
  // check comes first because an enum can hold a number outside its named values.
  return n >= 1 && n <= 7 ? kNames[n - 1] : "none";
}

const char* PickModeName(PickMode mode) {
  static const char* const kNames[] = {"vertex", "edge", "face"};
  const int n = int(mode);
  return n >= 1 && n <= 3 ? kNames[n - 1] : "none";
}

namespace {
std::string Point(const double p[3]) { return fmt::format("({:.4f}, {:.4f}, {:.4f})", p[0], p[1], p[2]); }
// A vertex's index, with the file's own number for it when the file numbered its vertices
// otherwise than in order.
std::string VertexName(const Mesh& m, int v) {
  return m.fileVertexIds.exists() ? fmt::format("{} (file id {})", v, m.FileVertexId(v)) : fmt::format("{}", v);
}
}  // namespace

std::vector<std::string> TextPanelLines(const Mesh* mesh, const std::string& fileName, const DrawSettings& s) {
  std::vector<std::string> lines;
  lines.push_back("File: " + (fileName.empty() ? std::string("(none)") : fileName));
  // The list ends here without a mesh, since everything below reads from it.
  if (!mesh) {
    lines.push_back("No mesh");
    return lines;
  }
  lines.push_back(fmt::format("Vertices: {}  Faces: {}  Half-edges: {}", mesh->vertexCount, mesh->faceCount,
                              mesh->halfEdgeCount));
  if (s.pickMode != PickMode::None)
    lines.push_back(fmt::format("Pick: {} (render mode {}: {})", PickModeName(s.pickMode), int(s.renderMode),
                                RenderModeName(s.renderMode)));
  else
    lines.push_back(fmt::format("Render mode {}: {}", int(s.renderMode), RenderModeName(s.renderMode)));
  // The colours on the faces, when the material is not what they show: face types win over
  // the file's colours, as the drawing does.
  const char* coloured = "";
  if (s.showFaceTypes && mesh->faceTypes.exists())
    coloured = " (faces coloured by type)";
  else if (s.showFileColors && HasFileColors(*mesh))
    coloured = " (the file's colours)";
  lines.push_back(fmt::format("Material: {}{}", MaterialName(s.materialIndex), coloured));
  const int v = mesh->selectedVertex;
  // A negative index or one past the count gives no line; the same test keeps the array access in
  // range.
  if (v >= 0 && v < mesh->vertexCount) lines.push_back(fmt::format("Vertex {}: {}", VertexName(*mesh, v), Point(mesh->vertices[v].pos)));
  const int e = mesh->selectedEdge;
  if (e >= 0 && e < mesh->halfEdgeCount) {
    // A selected edge is held as one half-edge: its start vertex comes from From(e), its end from
    // the half-edge's own `to`.
    const HalfEdge h = mesh->HalfEdgeAt(e);
    lines.push_back(fmt::format("Edge {}: vertex {} {} to vertex {} {}", e, VertexName(*mesh, mesh->From(e)),
                                Point(mesh->vertices[mesh->From(e)].pos), VertexName(*mesh, h.to), Point(mesh->vertices[h.to].pos)));
  }
  const int f = mesh->selectedFace;
  if (f >= 0 && f < mesh->faceCount)
    lines.push_back(fmt::format("Face {}: {} corners, centroid {}", f, mesh->FaceSize(f), Point(mesh->FaceCentroid(f).data())));
  return lines;
}
