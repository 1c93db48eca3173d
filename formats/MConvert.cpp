// ConvertMFile: the records of an M file turned into the mesh.
#include <vector>

#include "IdIndex.h"
#include "MRecords.h"
#include "Mesh.h"
#include "Progress.h"

namespace {

// The vertices and their wedges; normalsGiven only when every record has a normal. The
// file's ids are kept when they are not 1 ... n in order (a copy SplitByCorners made has
// the id of the record it copies).
bool StoreVertices(const MFile& file, Mesh& mesh) {
  mesh.normalsGiven = 1;
  bool inOrder = true;
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const MFileVertex& r = file.vertices[std::size_t(i)];
    if (!StoreVertexRecord(r, mesh, i)) mesh.normalsGiven = 0;
    inOrder = inOrder && r.sourceId < 0 && r.id == i + 1;
  }
  if (inOrder) return true;
  if (!mesh.fileVertexIds.AllocateUninitialized(std::size_t(mesh.vertexCount))) return false;
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const MFileVertex& r = file.vertices[std::size_t(i)];
    mesh.fileVertexIds[i] = r.sourceId >= 0 ? r.sourceId : r.id;
  }
  return true;
}

// The faces, their corners named by the records' ids, and their types when any face has
// a tag.
bool StoreFaces(const MFile& file, const IdIndex& table, Mesh& mesh) {
  long long corners = 0;
  bool tagged = false, colored = false;
  for (const MFileFace& f : file.faces) {
    corners += (long long)f.vertexIds.size();
    tagged = tagged || f.tag >= 0;
    colored = colored || f.hasRgb;
  }
  if ((tagged && !mesh.CreateFaceTypes()) || !mesh.ReserveCorners(corners) ||
      (colored && !mesh.faceColors.Allocate(std::size_t(mesh.faceCount) * 3)))
    return false;
  for (int i = 0; i < mesh.faceCount; ++i) {
    const MFileFace& r = file.faces[std::size_t(i)];
    if (!mesh.SetFaceSize(i, int(r.vertexIds.size()))) return false;
    int* verts = mesh.FaceCorners(i);
    for (int j = 0; j < mesh.FaceSize(i); ++j) {
      const int index = table.Find(r.vertexIds[std::size_t(j)]);
      if (index < 0) return false;
      verts[j] = index;
    }
    if (tagged) mesh.faceTypes[i] = FaceTypeOfTag(r.tag);
    if (colored)  // a face without an rgb attribute is white
      for (int k = 0; k < 3; ++k) mesh.faceColors[3 * i + k] = r.hasRgb ? float(r.rgb[k]) : 1.0f;
  }
  return true;
}

}  // namespace

int ConvertMFile(const MFile& file, Mesh& mesh, bool normalize) {
  ProgressBar progress("Converting...", 0, 0, false, 0);
  std::vector<int> ids;
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) ids.push_back(v.id);
  const IdIndex table(ids);
  mesh.Clear();
  const int nv = int(file.vertices.size()), nf = int(file.faces.size());
  if (!mesh.CreateVertices(nv) || !mesh.CreateFaces(nf) || !mesh.CreateWedges(nv)) {
    mesh.Clear();
    return 0;
  }
  if (!StoreVertices(file, mesh)) {
    mesh.Clear();
    return 0;
  }
  if (normalize) mesh.Normalize();
  if (!StoreFaces(file, table, mesh)) {
    mesh.Clear();
    return 0;
  }
  mesh.DropPlainWedges();
  return mesh.BuildConnectivity();
}
