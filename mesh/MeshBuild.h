// A mesh from plain lists: for tests, benchmarks and programs that make meshes in code.
#pragma once

#include <array>
#include <vector>

#include "Mesh.h"

using MeshPositions = std::vector<std::array<double, 3>>;
using MeshFaceLists = std::vector<std::vector<int>>;  // 0-based vertex indices, one list per face

/// Replaces the mesh's vertices and faces by the given ones (Clear first; the selection
/// stays), without connecting them: the corner indices are stored as given, even those
/// that name no vertex. False when a face has more than kMaxFaceCorners corners or memory
/// runs out; the mesh may then be partly filled.
bool FillMesh(Mesh& mesh, const MeshPositions& positions, const MeshFaceLists& faces);

/// FillMesh, then BuildConnectivity. False when either fails (for instance when a face
/// names a vertex that does not exist).
bool BuildMesh(Mesh& mesh, const MeshPositions& positions, const MeshFaceLists& faces);
