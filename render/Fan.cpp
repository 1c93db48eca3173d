/*
 * Splits a face into triangles around one corner, the apex, and derives one normal for them.
 * ComputeFan searches for the apex, then has FanNormal sum over the triangles; FanWithApex takes
 * an apex found before and skips the search. Both get positions through PlacedCorners and leave
 * the mesh unchanged.
 */
#include "Fan.h"

#include <cmath>
#include <vector>

#include "Drawing.h"
#include "Mesh.h"

namespace {

inline void Sub(const double a[3], const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
inline void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void NormalizeIfLong(double v[3]) {
  const double len = std::sqrt(Dot(v, v));
  if (len >= 1e-20)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

}  // namespace

namespace {

// The corners of a face placed in the scene by `fit` (or as they are without one).
class PlacedCorners {
 public:
  PlacedCorners(const Mesh& mesh, const FaceView& face, const ViewFit* fit) : m_mesh(mesh), m_face(face) {
    if (!fit) return;
    const int n = face.count;
    // m_placed may point into m_local, so a copy of this object would still read the original's
    // array.
    m_placed = n <= 16 ? m_local : (m_heap.resize(3 * std::size_t(n)), m_heap.data());
    for (int k = 0; k < n; ++k) ToScene(*fit, mesh.vertices[face.verts[k]].pos, m_placed + 3 * k);
  }
  const double* operator()(int k) const { return m_placed ? m_placed + 3 * k : m_mesh.vertices[m_face.verts[k]].pos; }

 private:
  const Mesh& m_mesh;
  const FaceView& m_face;
  // Small faces are the common case; larger ones place their corners on the heap.
  double m_local[3 * 16];
  std::vector<double> m_heap;
  double* m_placed = nullptr;
};

// The unit sum of the unit normals of the fan's triangles.
void FanNormal(Fan& fan, int n, const PlacedCorners& pos) {
  const double* S = pos(fan.apex);
  for (int t = 0; t < fan.triangles; ++t) {
    const int m = FanCorner(fan, n, t);
    double a[3], b[3], c[3];
    Sub(pos(m), S, a);
    Sub(pos((m + 1) % n), S, b);
    Cross(a, b, c);
    // Unit length first, so that a sliver weighs as much as a large triangle.
    NormalizeIfLong(c);
    for (int i = 0; i < 3; ++i) fan.normal[i] += c[i];
  }
  NormalizeIfLong(fan.normal);
}

}  // namespace

Fan ComputeFan(const Mesh& mesh, int f, const ViewFit* fit) {
  Fan fan;
  const FaceView face = mesh.Face(f);
  const int n = face.count;
  if (n < 3) return fan;
  const PlacedCorners pos(mesh, face, fit);

  double best = 2147483647.0;
  for (int k = 0; k < n; ++k) {
    const double* P = pos((k + n - 1) % n);
    const double* Q = pos(k);
    const double* R = pos((k + 1) % n);
    double rp[3], qp[3], c[3];
    Sub(R, P, rp);
    Sub(Q, P, qp);
    Cross(rp, qp, c);
    // Passes only corners that turn against the stored normal. For (0,0), (4,0), (1,1), (0,4) with
    // normal +z only k = 2 does, with c[2] = 8, so the fan starts at the inner corner. A convex
    // face wound with its normal keeps the default apex.
    if (!(Dot(c, face.normal) > 0)) continue;
    double u[3], w[3];
    Sub(Q, P, u);
    Sub(R, P, w);
    NormalizeIfLong(u);
    NormalizeIfLong(w);
    // Cosine of the angle at P: the smallest, so the widest angle, wins, and the first on a tie.
    const double d = Dot(u, w);
    if (d < best) {
      best = d;
      fan.apex = k;
    }
  }

  fan.triangles = n - 2;
  FanNormal(fan, n, pos);
  return fan;
}

Fan FanWithApex(const Mesh& mesh, int f, int apex, const ViewFit* fit, bool withNormal) {
  Fan fan;
  const FaceView face = mesh.Face(f);
  const int n = face.count;
  if (n < 3) return fan;
  fan.apex = apex;
  fan.triangles = n - 2;
  // Without the normal no corner is placed, and fan.normal keeps its initial value.
  if (withNormal) FanNormal(fan, n, PlacedCorners(mesh, face, fit));
  return fan;
}
