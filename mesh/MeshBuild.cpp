/*
 * Copies plain position and face lists into a mesh and, on request, connects it. The faces are
 * passed over twice: first to add up their corners so that storage can be reserved, then to write
 * them.
 */
#include "MeshBuild.h"

#include <climits>

bool FillMesh(Mesh& mesh, const MeshPositions& positions, const MeshFaceLists& faces) {
  mesh.Clear();
  // Tested before the casts to int below, which could not hold a larger size.
  if (positions.size() > std::size_t(INT_MAX) || faces.size() > std::size_t(INT_MAX)) return false;
  if (!mesh.CreateVertices(int(positions.size()))) return false;
  for (std::size_t i = 0; i < positions.size(); ++i)
    for (int k = 0; k < 3; ++k) mesh.vertices[std::ptrdiff_t(i)].pos[k] = positions[i][std::size_t(k)];
  if (!mesh.CreateFaces(int(faces.size()))) return false;
  long long corners = 0;
  for (const std::vector<int>& face : faces) corners += (long long)face.size();
  if (!mesh.ReserveCorners(corners)) return false;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    // The limit is tested on the unsigned size, before it is narrowed to int.
    if (faces[f].size() > std::size_t(kMaxFaceCorners) || !mesh.SetFaceSize(int(f), int(faces[f].size()))) return false;
    for (std::size_t l = 0; l < faces[f].size(); ++l) mesh.FaceCorners(std::ptrdiff_t(f))[l] = faces[f][l];
  }
  return true;
}

bool BuildMesh(Mesh& mesh, const MeshPositions& positions, const MeshFaceLists& faces) {
  return FillMesh(mesh, positions, faces) && mesh.BuildConnectivity() == 1;
}
