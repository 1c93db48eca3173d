#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EnvScope.h"
#include "MeshTestUtil.h"

namespace {

TEST(Mesh, NewMeshIsEmptyWithNoSelection) {
  Mesh m;
  EXPECT_EQ(0, m.vertexCount);
  EXPECT_FALSE(m.vertices.exists());
  EXPECT_EQ(-1, m.selectedVertex);
  EXPECT_EQ(-1, m.selectedEdge);
  EXPECT_EQ(-1, m.selectedFace);
  const MeshFace f;
  EXPECT_EQ(1, f.normal[2]);
  const HalfEdge h;
  EXPECT_EQ(-1, h.twin);
  EXPECT_EQ(0, h.cut);
}

TEST(Mesh, ClearFreesEverythingButKeepsTheSelection) {
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  m.normalsGiven = 1;
  m.selectedVertex = 2;
  m.selectedFace = 0;
  m.Clear();
  EXPECT_EQ(0, m.vertexCount + m.faceCount + m.halfEdgeCount + m.wedgeCount + m.normalsGiven + m.colorsGiven);
  EXPECT_FALSE(m.vertices.exists() || m.faces.exists() || m.HasHalfEdges() || m.wedges.exists());
  EXPECT_EQ(2, m.selectedVertex);
  EXPECT_EQ(0, m.selectedFace);
}

// Face normals are set by BuildConnectivity, whatever a face's record held before: a face
// of fewer than three corners gets (0, 0, 1).
TEST(Mesh, SetFaceSizeRejectsTooManyCornersAndBuildSetsEveryNormal) {
  Mesh m;
  m.CreateVertices(4);
  m.CreateFaces(2);
  ASSERT_TRUE(m.SetFaceSize(0, 3));
  ASSERT_TRUE(m.SetFaceSize(0, 2));
  ASSERT_TRUE(m.SetFaceSize(1, 3));
  EXPECT_EQ(2, m.FaceSize(0));
  EXPECT_FALSE(m.SetFaceSize(0, kMaxFaceCorners + 1));
  EXPECT_FALSE(m.SetFaceSize(2, 3));  // no such face
  for (int f = 0; f < 2; ++f)
    for (int l = 0; l < m.FaceSize(f); ++l) m.FaceCorners(f)[l] = l;
  m.faces[0].normal[2] = -1;
  m.faces[1].normal[0] = 5;
  m.vertices[1].pos[0] = 1;
  m.vertices[2].pos[1] = 1;
  ASSERT_TRUE(m.BuildConnectivity());
  EXPECT_EQ((std::vector<double>{0, 0, 1}), std::vector<double>(m.faces[0].normal, m.faces[0].normal + 3));
  EXPECT_EQ((std::vector<double>{0, 0, 1}), std::vector<double>(m.faces[1].normal, m.faces[1].normal + 3));
  Mesh big;
  big.CreateVertices(3);
  big.CreateFaces(1);
  EXPECT_TRUE(big.SetFaceSize(0, kMaxFaceCorners));
}

TEST(Mesh, NormalizeCentresAndScalesTheLongestSide) {
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {2, 4, 6}, {1, 1, 1}}, {});
  m.Normalize();
  double lo[3], hi[3];
  m.GetBounds(lo, hi);
  EXPECT_DOUBLE_EQ(-1.0 / 3, lo[0]);
  EXPECT_DOUBLE_EQ(2.0 / 3, hi[1]);
  EXPECT_DOUBLE_EQ(-1, lo[2]);
  EXPECT_DOUBLE_EQ(1, hi[2]);

  Mesh point;  // largest extent 0: positions stay
  FillMesh(point, {{3, 4, 5}, {3, 4, 5}}, {});
  point.Normalize();
  EXPECT_EQ(3, point.vertices[1].pos[0]);
  EXPECT_EQ(5, point.vertices[1].pos[2]);
}

// The fit a view applies gives, position by position, what Normalize writes into the mesh.
TEST(Mesh, ViewFitOfEachRuleMatchesNormalize) {
  const std::vector<std::array<double, 3>> points = {{0, 0, 0}, {2, 4, 6}, {1, 1, 1}, {-3, 0.5, 2}};
  struct Row { FitRule rule; double longestSide; };
  for (const Row& r : {Row{FitRule::UnitCube, 2}, Row{FitRule::HalfUnitCube, 1}, Row{FitRule::None, 0}}) {
    SCOPED_TRACE(int(r.rule));
    Mesh m, normalized;
    FillMesh(m, points, {});
    FillMesh(normalized, points, {});
    normalized.Normalize();
    m.fitRule = r.rule;
    const ViewFit fit = m.ViewFitOf();
    for (int v = 0; v < m.vertexCount; ++v)
      for (int k = 0; k < 3; ++k) {
        const double p = m.vertices[v].pos[k];
        const double scene = (p - fit.center[k]) * fit.scale;
        if (r.rule == FitRule::None)
          EXPECT_EQ(p, scene);
        else
          EXPECT_DOUBLE_EQ(normalized.vertices[v].pos[k] * r.longestSide / 2, scene);
      }
  }
  Mesh point;  // largest extent 0: the identity
  FillMesh(point, {{3, 4, 5}, {3, 4, 5}}, {});
  point.fitRule = FitRule::UnitCube;
  EXPECT_EQ(1, point.ViewFitOf().scale);
  EXPECT_EQ(0, point.ViewFitOf().center[0]);
  point.Clear();
  EXPECT_EQ(FitRule::None, point.fitRule);
}

TEST(Mesh, BoundsOfAnEmptyMesh) {
  Mesh m;
  double c[3], s[3], lo[3], hi[3];
  m.GetCenterAndSize(c, s);
  m.GetBounds(lo, hi);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(0, c[k]);
    EXPECT_EQ(0, s[k]);
    EXPECT_EQ(1e30, lo[k]);
    EXPECT_EQ(-1e30, hi[k]);
  }
}

TEST(Mesh, FaceGeometry) {
  struct Case {
    const char* name;
    Positions p;
    std::vector<int> face;
    double normal[3];
  };
  const double s = 1e-11;  // cross product about 1e-22: left as it is
  const Case cases[] = {
      {"anticlockwise triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {0, 0, 1}},
      {"clockwise triangle", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2}, {0, 0, -1}},
      {"collinear triangle", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, {0, 0, 0}},
      {"tiny triangle", {{0, 0, 0}, {s, 0, 0}, {0, s, 0}}, {0, 1, 2}, {0, 0, s * s}},
      // Non-planar quad: the normal of the diagonals (P2 - P0) x (P3 - P1).
      {"twisted quad", {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}}, {0, 1, 2, 3}, {0, 0, 1}},
      {"tilted quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}}, {0, 1, 2, 3}, {0, -M_SQRT1_2, M_SQRT1_2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FillMesh(m, c.p, {c.face});
    m.ComputeFaceGeometry(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.normal[k], m.faces[0].normal[k], 1e-15);
    double mean[3] = {0, 0, 0};
    for (int v : c.face)
      for (int k = 0; k < 3; ++k) mean[k] += c.p[std::size_t(v)][std::size_t(k)] / double(c.face.size());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], m.FaceCentroid(0)[std::size_t(k)], 1e-15);
  }
}

// The limit below which a face normal is left unscaled goes with the mesh's size: the same
// model in metres, in millimetres and in a hundred-billionth of its size gets the same unit
// normals, and a sliver that is degenerate for its mesh stays so at every size.
TEST(Mesh, FaceNormalsDoNotDependOnTheModelsSize) {
  const double sliver = 1e-11;  // its cross product is 1e-22 of the mesh's: below the limit
  const Positions p = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2 + sliver, 2 + sliver, 0}, {2 + 2 * sliver, 2, 0}};
  for (double scale : {1.0, 1000.0, 1e-11, 1e9}) {
    SCOPED_TRACE(scale);
    Positions scaled = p;
    for (auto& v : scaled)
      for (double& x : v) x *= scale;
    Mesh m;
    ASSERT_TRUE(BuildMesh(m, scaled, {{0, 1, 2}, {1, 3, 2}, {3, 5, 4}}));
    for (int f = 0; f < 2; ++f) EXPECT_DOUBLE_EQ(1, m.faces[f].normal[2]) << "face " << f;
    const double* n = m.faces[2].normal;
    EXPECT_LT(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-3) << "the sliver's normal is scaled";
  }
}

TEST(Mesh, VertexNormalIsTheUnscaledMeanOfItsFaces) {
  Mesh m;  // a roof: two faces at right angles meeting along the edge 0-1
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}}, {{0, 1, 2}, {1, 0, 3}});
  ASSERT_EQ(1, m.BuildConnectivity());
  const double* n = m.vertices[0].normal;
  EXPECT_NEAR(0, n[0], 1e-15);
  EXPECT_NEAR(0.5, n[1], 1e-15);
  EXPECT_NEAR(0.5, n[2], 1e-15);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  EXPECT_LT(len, 0.75);  // not rescaled to unit length
}

TEST(Mesh, GivenNormalsAreKept) {
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  for (int v = 0; v < 3; ++v) m.vertices[v].normal[0] = 1;
  m.normalsGiven = 1;
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ(1, m.vertices[2].normal[0]);
  EXPECT_EQ(0, m.vertices[2].normal[2]);
}

TEST(Mesh, FindHalfEdge) {
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ(0, m.FindHalfEdge(0, 1));
  EXPECT_EQ(2, m.FindHalfEdge(2, 0));
  EXPECT_EQ(-1, m.FindHalfEdge(1, 0));  // the other direction has no half-edge
  EXPECT_EQ(-1, m.FindHalfEdge(3, 0));
  EXPECT_EQ(-1, m.FindHalfEdge(0, 3));
  EXPECT_EQ(-1, m.FindHalfEdge(-1, 0));
}

TEST(Blocks, FreedBlocksServeAgainWhileReuseLastsAndZeroedOnesAreZero) {
  const std::size_t bytes = kMappedBlockBytes * 2;
  {
    BlockReuse reuse;
    unsigned char* a = static_cast<unsigned char*>(AllocateBlock(bytes));
    ASSERT_NE(nullptr, a);
    std::memset(a, 0xab, bytes);
    FreeBlock(a, bytes);
    // The freed block's pages are kept: a zeroed block must not be one of them.
    unsigned char* z = static_cast<unsigned char*>(AllocateZeroedBlock(bytes));
    ASSERT_NE(nullptr, z);
    for (std::size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(0, z[i]) << i;
    // A larger block may grow from the freed one; every byte can be written.
    unsigned char* b = static_cast<unsigned char*>(AllocateBlock(bytes * 3));
    ASSERT_NE(nullptr, b);
    std::memset(b, 1, bytes * 3);
    FreeBlock(b, bytes * 3);
    FreeBlock(z, bytes);
  }
  {
    // A block much smaller than the one freed takes its front; the rest serves the next
    // ones, and every part can be written and freed on its own.
    BlockReuse reuse;
    const std::size_t big = kMappedBlockBytes * 16;
    unsigned char* a = static_cast<unsigned char*>(AllocateBlock(big));
    ASSERT_NE(nullptr, a);
    std::memset(a, 0xcd, big);
    FreeBlock(a, big);
    unsigned char* parts[3];
    const std::size_t sizes[3] = {kMappedBlockBytes + 100, kMappedBlockBytes * 3, kMappedBlockBytes * 2};
    for (int i = 0; i < 3; ++i) {
      parts[i] = static_cast<unsigned char*>(AllocateBlock(sizes[i]));
      ASSERT_NE(nullptr, parts[i]);
      EXPECT_TRUE(parts[i] >= a && parts[i] + sizes[i] <= a + big) << "part " << i << " is not from the freed block";
      std::memset(parts[i], i, sizes[i]);
    }
    for (int i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < sizes[i]; k += 4096) ASSERT_EQ(i, parts[i][k]) << "part " << i << " overlaps another";
    for (int i = 0; i < 3; ++i) FreeBlock(parts[i], sizes[i]);
  }
  MeshArray<Wedge> wedges;
  ASSERT_TRUE(Mesh::AllocateWedges(wedges, 1000));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(-1, wedges[i].vertex);
  for (int i = 1000; i < 2000; ++i) ASSERT_EQ(0, wedges[i].vertex);  // the reserved room is zero
}

// The kernel's flags of the mapping that holds `p` ("rd wr mr mw me ac hg ..."), from
// /proc/self/smaps; empty when none holds it.
std::string MappingFlags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &lo, &hi) == 2 && line.find('-') < 17) inside = at >= lo && at < hi;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return "";
}

// Large blocks are marked for huge pages only when TAVO_HUGE_PAGES=1 asks for it; any other
// value leaves them unmarked.
TEST(Blocks, MarkedForHugePagesOnlyWhenTheSettingAsks) {
  const struct {
    const char* value;  // null: unset
    bool marked;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", false}, {"2", false}};
  EnvScope setting("TAVO_HUGE_PAGES", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    setting.Set(c.value);
    const std::size_t bytes = kMappedBlockBytes * 2;
    void* block = AllocateBlock(bytes);
    ASSERT_NE(nullptr, block);
    const std::string flags = MappingFlags(block);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(c.marked, flags.find(" hg ") != std::string::npos) << flags;
    FreeBlock(block, bytes);
  }
}

}  // namespace
