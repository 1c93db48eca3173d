// WriteMFile: one Vertex line per wedge with its vertex's position and unit normal (and the
// wedge's uv when it has one), then one Face line per face naming the wedges of its corners.
// A mesh whose corners have texture coordinates of their own (a vertex with several
// wedges, or copies of one file vertex) is written with one Vertex line per vertex and a
// Corner line for every corner's texture coordinate instead. Vertices keep the file's ids.
#include <cmath>

#include "FileIo.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Progress.h"
#include "TextOut.h"
#include "WriterParts.h"

namespace {

// Vertex line `id` with the position and the normal, rescaled to unit length in the mesh.
void PutVertex(TextOut& text, MeshVertex& v, int id) {
  const double len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
  if (len >= 1e-20)
    for (double& c : v.normal) c /= len;
  text.Print("Vertex {}  {:.6f} {:.6f} {:.6f} {{normal=({:.6f} {:.6f} {:.6f})", id, v.pos[0], v.pos[1], v.pos[2], v.normal[0],
             v.normal[1], v.normal[2]);
}

// The end of face line j: its tag and its colour, when the mesh has them.
void PutFaceAttributes(TextOut& text, const Mesh& mesh, int j) {
  const bool tagged = mesh.faceTypes.exists(), colored = mesh.faceColors.exists();
  if (!tagged && !colored) return;
  text.Put(" {");
  if (tagged) text.Print(" tag = {}", int(mesh.faceTypes[j]));
  if (colored) {
    const float* c = mesh.faceColors.data() + 3 * std::size_t(j);
    text.Print(" rgb = ({:.6f} {:.6f} {:.6f})", c[0], c[1], c[2]);
  }
  text.Put(" } ");
}

}  // namespace

int WriteMFile(Mesh& mesh, const char* path, FileReport* report) {
  WaitCursor wait;
  const WrittenVertices written(mesh);
  const bool corners = written.Merged() || HasCornerWedges(mesh);
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  if (!corners) {
    for (int i = 0; i < mesh.wedgeCount; ++i) {
      const int wv = mesh.WedgeVertex(i);
      const int vi = wv >= 0 && wv < mesh.vertexCount ? wv : i;
      if (vi >= mesh.vertexCount) break;
      PutVertex(text, mesh.vertices[vi], mesh.FileVertexId(i));
      if (mesh.WedgeHasUV(i)) text.Print(" uv=({:.6f} {:.6f})", mesh.WedgeUV(i)[0], mesh.WedgeUV(i)[1]);
      text.Put("}\n");
      text.Flush(out);
    }
  } else {
    for (int i = 0; i < written.Count(); ++i) {
      PutVertex(text, mesh.vertices[written.Source(i)], written.FileId(i));
      text.Put("}\n");
      text.Flush(out);
    }
  }
  const bool connected = mesh.HasHalfEdges() && mesh.halfEdgeCount > 0;
  for (int j = 0; j < mesh.faceCount; ++j) {
    const FaceView f = mesh.Face(j);
    text.Print("Face {}", j + 1);
    for (int l = 0; l < f.count; ++l) {
      const int w = corners || !connected ? f.verts[l] : mesh.FromWedge(mesh.FaceHalfEdge(j, l));
      text.Print(" {}", mesh.FileVertexId(w));
    }
    PutFaceAttributes(text, mesh, j);
    text.Put("\n");
    text.Flush(out);
  }
  if (corners)
    for (int j = 0; j < mesh.faceCount; ++j)
      for (int l = 0; l < mesh.FaceSize(j); ++l) {
        const int w = CornerWedge(mesh, j, l);
        if (!mesh.WedgeHasUV(w)) continue;
        text.Print("Corner {} {} {{uv=({:.6f} {:.6f})}}\n", mesh.FileVertexId(mesh.FaceVerts(j)[l]), j + 1, mesh.WedgeUV(w)[0],
                   mesh.WedgeUV(w)[1]);
        text.Flush(out);
      }
  text.Flush(out, true);
  if (!out.Commit(report)) return 0;
  if (report)
    report->warning = LossWarning(mesh, path, "M",
                                  kKeepsNormals | kKeepsFaceColors | kKeepsTexture | kKeepsFaceTags | kKeepsVertexIds |
                                      kKeepsLoneVertices);
  return 1;
}
