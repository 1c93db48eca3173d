#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Mesh.h"

namespace {

// The twin rule as it is defined: for each half-edge j from a to b without a twin yet,
// the first half-edge in b's outgoing list (creation order) that runs to a becomes its
// twin, both ways; without one, a is a boundary vertex.
void ReferenceTwins(const Mesh& m, std::vector<int>& twin, std::vector<int>& boundary) {
  std::vector<std::vector<int>> out(std::size_t(m.vertexCount));
  for (int h = 0; h < m.halfEdgeCount; ++h) out[std::size_t(m.From(h))].push_back(h);
  twin.assign(std::size_t(m.halfEdgeCount), -1);
  boundary.assign(std::size_t(m.vertexCount), 0);
  for (int j = 0; j < m.halfEdgeCount; ++j) {
    if (twin[std::size_t(j)] != -1) continue;
    const int a = m.From(j), b = m.To(j);
    int t = -1;
    for (int h : out[std::size_t(b)])
      if (m.To(h) == a) {
        t = h;
        break;
      }
    if (t >= 0) {
      twin[std::size_t(j)] = t;
      twin[std::size_t(t)] = j;
    } else {
      boundary[std::size_t(a)] = 1;
    }
  }
  for (int v = 0; v < m.vertexCount; ++v)
    if (out[std::size_t(v)].size() < 2) boundary[std::size_t(v)] = 1;
}

// Random triangles over few vertices, every one of them at a hub vertex: valences far
// above the scanned lists, edges used once, twice (both orientations) and many times.
TEST(BuildConnectivity, TwinsAtHighValenceVerticesFollowTheRule) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int nv = 40, nf = 3000;
    Mesh m;
    ASSERT_TRUE(m.CreateVertices(nv));
    for (int v = 0; v < nv; ++v) {
      m.vertices[v].pos[0] = v;
      m.vertices[v].pos[1] = (v * 7) % 11;
      m.vertices[v].pos[2] = (v * 3) % 5;
    }
    ASSERT_TRUE(m.CreateFaces(nf));
    std::uniform_int_distribution<int> pick(1, nv - 1);
    for (int f = 0; f < nf; ++f) {
      int b = pick(rng), c = pick(rng);
      while (c == b) c = pick(rng);
      ASSERT_TRUE(m.SetFaceSize(f, 3));
      const bool hubFirst = rng() % 2 == 0;
      m.FaceCorners(f)[0] = hubFirst ? 0 : b;
      m.FaceCorners(f)[1] = hubFirst ? b : 0;
      m.FaceCorners(f)[2] = c;
    }
    ASSERT_EQ(1, m.BuildConnectivity());
    ASSERT_GT(m.vertices[0].valence, 1000);
    std::vector<int> twin, boundary;
    ReferenceTwins(m, twin, boundary);
    for (int h = 0; h < m.halfEdgeCount; ++h) ASSERT_EQ(twin[std::size_t(h)], m.Twin(h)) << "half-edge " << h;
    for (int v = 0; v < nv; ++v) EXPECT_EQ(boundary[std::size_t(v)], m.vertices[v].boundary) << "vertex " << v;
  }
}

}  // namespace
