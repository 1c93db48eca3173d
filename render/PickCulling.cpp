/*
 * Narrows a batch to the primitives that may touch a small window rectangle. The vertices are
 * first projected to window positions in the scratch buffer, then each primitive's bounding box is
 * compared with the rectangle. The test errs towards keeping: a triangle whose box overlaps stays
 * even if the triangle itself misses.
 */
#include "PickCulling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Window x and y of every vertex of the batch, two floats each; a vertex near or behind
// the eye gets NaN, which keeps every primitive it is a corner of.
void ProjectVertices(const GeometryBatch& b, const double clip[16], const double viewport[4],
                     std::vector<float>& window) {
  const std::size_t stride = std::size_t(b.Stride());
  const std::size_t n = b.vertices.size() / stride;
  window.resize(2 * n);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t v = 0; v < n; ++v) {
    const float* p = b.vertices.data() + v * stride;
    const double x = p[0], y = p[1], z = p[2];
    const double cx = clip[0] * x + clip[4] * y + clip[8] * z + clip[12];
    const double cy = clip[1] * x + clip[5] * y + clip[9] * z + clip[13];
    const double cw = clip[3] * x + clip[7] * y + clip[11] * z + clip[15];
    // Written as a negation so that a NaN w also lands here.
    if (!(cw > 1e-4)) {
      window[2 * v] = window[2 * v + 1] = nan;
      continue;
    }
    // Maps -1 ... 1 to the viewport: 0 in a viewport 800 wide starting at 0 gives 400.
    window[2 * v] = float(viewport[0] + (cx / cw + 1) * 0.5 * viewport[2]);
    window[2 * v + 1] = float(viewport[1] + (cy / cw + 1) * 0.5 * viewport[3]);
  }
}

}  // namespace

void PrimitivesNear(const GeometryBatch& b, std::size_t first, std::size_t count, const double clip[16],
                    const double viewport[4], const double rect[4], double margin, std::vector<float>& scratch,
                    std::vector<std::uint32_t>& out) {
  ProjectVertices(b, clip, viewport, scratch);
  const double x0 = rect[0] - margin, y0 = rect[1] - margin, x1 = rect[2] + margin, y1 = rect[3] + margin;
  const std::size_t corners = b.primitive == kPrimPoints ? 1 : b.primitive == kPrimLines ? 2 : 3;
  // first and count are in indices, not primitives; first has to be the start of a primitive.
  const std::size_t end = std::min(first + count, b.indices.size());
  for (std::size_t i = first; i + corners <= end; i += corners) {
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    bool keep = false;
    for (std::size_t k = 0; k < corners; ++k) {
      const float* w = scratch.data() + 2 * std::size_t(b.indices[i + k]);
      if (std::isnan(w[0])) {
        keep = true;
        break;
      }
      lx = std::min(lx, double(w[0]));
      hx = std::max(hx, double(w[0]));
      ly = std::min(ly, double(w[1]));
      hy = std::max(hy, double(w[1]));
    }
    // Touching counts as near: with a rectangle from 10 to 14 and margin 1, a point at x = 9
    // passes. The indices are appended, and out is not cleared here.
    if (keep || (hx >= x0 && lx <= x1 && hy >= y0 && ly <= y1))
      out.insert(out.end(), b.indices.begin() + std::ptrdiff_t(i), b.indices.begin() + std::ptrdiff_t(i + corners));
  }
}
