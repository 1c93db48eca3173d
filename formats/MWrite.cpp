// WriteMFile: one Vertex line per wedge with its vertex's position and unit normal (and the
// wedge's uv when it has one), then one Face line per face naming the wedges of its corners.
#include <cmath>

#include "FileIo.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Progress.h"
#include "TextOut.h"

int WriteMFile(Mesh& mesh, const char* path, FileReport* report) {
  WaitCursor wait;
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  for (int i = 0; i < mesh.wedgeCount; ++i) {
    const Wedge& w = mesh.wedges[i];
    const int vi = w.vertex >= 0 && w.vertex < mesh.vertexCount ? w.vertex : i;
    if (vi >= mesh.vertexCount) break;
    MeshVertex& v = mesh.vertices[vi];
    const double len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
    if (len >= 1e-20)
      for (double& c : v.normal) c /= len;
    text.Print("Vertex {}  {:.6f} {:.6f} {:.6f} {{normal=({:.6f} {:.6f} {:.6f})", i + 1, v.pos[0], v.pos[1], v.pos[2],
               v.normal[0], v.normal[1], v.normal[2]);
    if (w.hasUV) text.Print(" uv=({:.6f} {:.6f})", w.uv[0], w.uv[1]);
    text.Put("}\n");
    text.Flush(out);
  }
  const bool connected = mesh.halfEdges.exists() && mesh.halfEdgeCount > 0;
  for (int j = 0; j < mesh.faceCount; ++j) {
    const MeshFace& f = mesh.faces[j];
    text.Print("Face {}", j + 1);
    for (int l = 0; l < f.count; ++l)
      text.Print(" {}", (connected ? mesh.halfEdges[f.halfEdges[l]].fromWedge : f.verts[l]) + 1);
    if (mesh.faceTypes.exists()) text.Print(" {{ tag = {} }} ", int(mesh.faceTypes[j]));
    text.Put("\n");
    text.Flush(out);
  }
  text.Flush(out, true);
  return out.Commit(report);
}
