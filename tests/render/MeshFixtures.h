// Small meshes built in code for the renderer's tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "Mesh.h"

struct P3 {
  double x, y, z;
};

/// A mesh from positions and faces (0-based corner lists), connected.
inline bool BuildMesh(Mesh& m, std::initializer_list<P3> points, std::initializer_list<std::vector<int>> faces) {
  if (!m.CreateVertices(int(points.size()))) return false;
  int i = 0;
  for (const P3& p : points) {
    m.vertices[i].pos[0] = p.x;
    m.vertices[i].pos[1] = p.y;
    m.vertices[i].pos[2] = p.z;
    ++i;
  }
  if (!m.CreateFaces(int(faces.size()))) return false;
  int f = 0;
  for (const std::vector<int>& corners : faces) {
    if (!m.SetFaceSize(f, int(corners.size()))) return false;
    for (std::size_t k = 0; k < corners.size(); ++k) m.faces[f].verts[k] = corners[k];
    ++f;
  }
  return m.BuildConnectivity() == 1;
}
