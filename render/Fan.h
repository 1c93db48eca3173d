// The renderer's own fan triangulation of a polygon face: the apex is the sharpest corner
// that turns against the stored face normal (corner 0 for a convex face).
#pragma once

struct ViewFit;
class Mesh;

struct Fan {
  int apex = 0;                   // corner the fan starts from
  int triangles = 0;              // count - 2, or 0 for faces with fewer than 3 corners
  double normal[3] = {0, 0, 0};   // unit sum of the unit triangle normals
};

/// The fan of face f of the mesh (reads positions, corners and the stored face normal),
/// computed on the positions placed in the scene by `fit` (null: as they are), so that its
/// limits hold whatever the file's units.
Fan ComputeFan(const Mesh& mesh, int f, const ViewFit* fit = nullptr);

/// The fan of face f as ComputeFan gives it when its apex is `apex` (the normal the same
/// to the last bit), without looking for the apex; without `withNormal` the normal is left
/// zero.
Fan FanWithApex(const Mesh& mesh, int f, int apex, const ViewFit* fit = nullptr, bool withNormal = true);

/// Corner index of triangle t's second corner: (apex + 1 + t) mod count; the third is the
/// next corner after it.
inline int FanCorner(const Fan& fan, int count, int t) { return (fan.apex + 1 + t) % count; }
