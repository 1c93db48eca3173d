// A change count per mesh, for drawings kept from one frame to the next: whoever changes
// what a mesh looks like (cut marks, face normals, positions, face types) notes it here, and
// every renderer showing that mesh records its geometry again before the next frame.
#pragma once

#include <cstdint>

class Mesh;

/// The mesh's current revision: 0 until its first change is noted; afterwards a number
/// that no earlier change of any mesh had.
std::uint64_t MeshRevision(const Mesh* mesh);

/// Notes that the content of `mesh` changed.
void NoteMeshChanged(const Mesh* mesh);
