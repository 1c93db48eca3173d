// Small meshes and the half-edge invariant check shared by the mesh and format tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "Mesh.h"

using Positions = std::vector<std::array<double, 3>>;
using FaceList = std::vector<std::vector<int>>;

/// Fills vertices and faces (no BuildConnectivity).
inline void FillMesh(Mesh& m, const Positions& p, const FaceList& faces) {
  m.Clear();
  m.CreateVertices(int(p.size()));
  for (std::size_t i = 0; i < p.size(); ++i)
    for (int k = 0; k < 3; ++k) m.vertices[i].pos[k] = p[i][std::size_t(k)];
  m.CreateFaces(int(faces.size()));
  for (std::size_t f = 0; f < faces.size(); ++f) {
    m.SetFaceSize(int(f), int(faces[f].size()));
    for (std::size_t l = 0; l < faces[f].size(); ++l) m.faces[f].verts[l] = faces[f][l];
  }
}

/// The invariants that hold after a successful BuildConnectivity.
inline ::testing::AssertionResult HasMeshInvariants(const Mesh& m) {
  int expected = 0;
  for (int f = 0; f < m.faceCount; ++f) {
    const MeshFace& face = m.faces[f];
    for (int l = 0; l < face.count; ++l) {
      const int h = face.halfEdges[l];
      if (h != expected) return ::testing::AssertionFailure() << "face " << f << " corner " << l << ": half-edge " << h << ", expected " << expected;
      ++expected;
      const HalfEdge& e = m.halfEdges[h];
      const int next = face.halfEdges[(l + 1) % face.count];
      if (e.from != face.verts[l] || e.to != face.verts[(l + 1) % face.count] || e.face != f || e.next != next)
        return ::testing::AssertionFailure() << "half-edge " << h << " does not match its face corner";
      if (e.fromWedge != e.from || e.toWedge != e.to)
        return ::testing::AssertionFailure() << "half-edge " << h << ": wedges differ from vertices";
    }
  }
  if (expected != m.halfEdgeCount) return ::testing::AssertionFailure() << "halfEdgeCount " << m.halfEdgeCount << " != corners " << expected;
  for (int h = 0; h < m.halfEdgeCount; ++h) {
    const HalfEdge& e = m.halfEdges[h];
    if (e.twin >= 0) {
      const HalfEdge& t = m.halfEdges[e.twin];
      if (t.from != e.to || t.to != e.from) return ::testing::AssertionFailure() << "twin of " << h << " does not run the other way";
    }
  }
  std::vector<std::vector<int>> leaving(std::size_t(m.vertexCount));
  for (int h = 0; h < m.halfEdgeCount; ++h) leaving[std::size_t(m.halfEdges[h].from)].push_back(h);
  for (int v = 0; v < m.vertexCount; ++v) {
    const MeshVertex& vx = m.vertices[v];
    std::vector<int> ring(vx.ring, vx.ring + vx.valence);
    std::sort(ring.begin(), ring.end());
    if (int(leaving[std::size_t(v)].size()) != vx.valence)
      return ::testing::AssertionFailure() << "vertex " << v << ": valence " << vx.valence << " != " << leaving[std::size_t(v)].size();
    if (ring != leaving[std::size_t(v)]) return ::testing::AssertionFailure() << "vertex " << v << ": ring is not the set of leaving half-edges";
    if (m.wedges[v].vertex != v) return ::testing::AssertionFailure() << "wedge " << v << " belongs to " << m.wedges[v].vertex;
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<int> RingOf(const Mesh& m, int v) {
  return std::vector<int>(m.vertices[v].ring, m.vertices[v].ring + m.vertices[v].valence);
}
