// Small meshes and the half-edge invariant check shared by the mesh and format tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "Mesh.h"
#include "MeshBuild.h"
#include "MeshCheck.h"

using Positions = MeshPositions;
using FaceList = MeshFaceLists;

/// The invariants that hold after a successful BuildConnectivity (see CheckMeshInvariants).
inline ::testing::AssertionResult HasMeshInvariants(const Mesh& m) {
  const std::string problem = CheckMeshInvariants(m);
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem;
}

inline std::vector<int> RingOf(const Mesh& m, int v) {
  std::vector<int> ring;
  for (const int h : m.Ring(v)) ring.push_back(h);
  return ring;
}
