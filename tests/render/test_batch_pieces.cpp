// A batch built straight from the mesh, filled piece by piece, draws what the whole batch
// draws: the same primitives in the same order, each corner a vertex of the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BatchPieces.h"
#include "EnvScope.h"
#include "FaceBatches.h"
#include "MeshBuild.h"
#include "MeshRenderer.h"

namespace {

// A wavy sheet of quadrilaterals, pairs of triangles and pentagons, large enough to take
// several pieces, with a few faces of fewer than three corners' worth of area.
bool FillSheet(Mesh& m, int columns, int rows) {
  MeshPositions p;
  MeshFaceLists f;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      const double x = double(i) / columns, y = double(j) / rows;
      p.push_back({x, y, 0.1 * std::sin(9 * x) * std::cos(7 * y)});
    }
  auto at = [&](int i, int j) { return j * (columns + 1) + i; };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      switch ((i + 2 * j) % 3) {
        case 0: f.push_back({a, b, c, d}); break;
        case 1:
          f.push_back({a, b, c});
          f.push_back({a, c, d});
          break;
        default: {
          const auto& pa = p[std::size_t(a)];
          const auto& pb = p[std::size_t(b)];
          p.push_back({(pa[0] + pb[0]) / 2, pa[1] + 0.2 / rows, (pa[2] + pb[2]) / 2});
          f.push_back({a, int(p.size()) - 1, b, c, d});
        }
      }
    }
  return BuildMesh(m, p, f);
}

struct Vertex {
  const float* at;
  int floats;
};

// The vertex that index i of a batch's arrays names.
Vertex Corner(const std::vector<float>& vertices, const std::uint32_t* indices, std::size_t i, int stride) {
  return {vertices.data() + std::size_t(stride) * indices[i], stride};
}

bool SameFloats(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * std::size_t(n)) == 0; }

}  // namespace

TEST(BatchPieces, EveryPieceDrawsTheWholeBatchsPrimitivesFromVerticesOfTheSameValues) {
  Mesh mesh;
  ASSERT_TRUE(FillSheet(mesh, 260, 200));  // about 70 thousand faces
  struct Case {
    const char* name;
    FaceShape shape;
    CornerData data;
  };
  const Case cases[] = {
      {"fans, unlit", FaceShape::Fan, CornerData::Position},
      {"fans, vertex normals", FaceShape::Fan, CornerData::VertexNormal},
      {"fans, flat", FaceShape::Fan, CornerData::FaceNormal},
      {"polygons, unlit", FaceShape::Polygon, CornerData::Position},
      {"polygons, vertex normals", FaceShape::Polygon, CornerData::VertexNormal},
      {"outlines", FaceShape::Edges, CornerData::Position},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FacePass pass;
    pass.shape = c.shape;
    pass.data = c.data;
    pass.fit.scale = 1.7;
    pass.fit.center[0] = 0.5;
    pass.fit.center[1] = -0.25;
    const auto batch = std::make_shared<const FaceBatch>(mesh, pass);
    GeometryBatch whole = batch->Batch(batch);
    MaterializeBatch(whole);
    const int stride = whole.Stride();
    const int corners = c.shape == FaceShape::Edges ? 2 : 3;
    ASSERT_GE(batch->PieceCount(), 3u);
    EXPECT_EQ(0u, batch->PieceFirstIndex(0));
    EXPECT_EQ(whole.indexCount, batch->PieceFirstIndex(batch->PieceCount()));
    // Twice: a piece filled again starts from what its first fill found.
    for (int round = 0; round < 2; ++round) {
      std::size_t seen = 0;
      for (std::size_t k = 0; k < batch->PieceCount(); ++k) {
        SCOPED_TRACE(::testing::Message() << "piece " << k << ", round " << round);
        const std::size_t first = batch->PieceFirstIndex(k), count = batch->PieceFirstIndex(k + 1) - first;
        ASSERT_EQ(0u, count % std::size_t(corners));
        std::vector<float> vertices(batch->PieceVertexLimit(k) * std::size_t(stride), -1.0f);
        std::vector<std::uint32_t> indices(count, 0xFFFFFFFFu);
        const std::size_t made = batch->FillPiece(k, vertices.data(), indices.data());
        ASSERT_LE(made, batch->PieceVertexLimit(k));
        vertices.resize(made * std::size_t(stride));
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_LT(indices[i], made) << "index " << i;
          const Vertex a = Corner(vertices, indices.data(), i, stride);
          const Vertex b = Corner(whole.vertices, whole.indices.data(), first + i, stride);
          // Under flat shading only the last corner of a triangle gives its normal.
          const bool normalUsed = c.data == CornerData::VertexNormal || (c.data == CornerData::FaceNormal && i % 3 == 2);
          ASSERT_TRUE(SameFloats(a.at, b.at, normalUsed ? stride : 3)) << "index " << i;
        }
        seen += count;
      }
      EXPECT_EQ(whole.indexCount, seen);
    }
  }
}

// Ranges that start and end inside pieces, and the pieces that the next range needs held
// from the last one: what is drawn is the range, in order, and a piece is filled once for
// consecutive ranges.
TEST(BatchPieces, DrawsARangeInOrderAndFillsAPieceOnceForConsecutiveRanges) {
  Mesh mesh;
  ASSERT_TRUE(FillSheet(mesh, 300, 300));  // about 120 thousand faces
  FacePass pass;
  pass.data = CornerData::VertexNormal;
  const auto batch = std::make_shared<const FaceBatch>(mesh, pass);
  GeometryBatch whole = batch->Batch(batch);
  MaterializeBatch(whole);
  GeometryBatch drawn = batch->Batch(batch);
  const std::size_t n = drawn.indexCount;
  ASSERT_GE(batch->PieceCount(), 4u);
  const std::size_t p1 = batch->PieceFirstIndex(1), p2 = batch->PieceFirstIndex(2);
  // Consecutive runs as a drawing's materials make them, one ending on a piece's border.
  const std::size_t cuts[] = {0, 3, p1 - 6, p1, p1 + 9, p2 + 30, n - 3, n};
  BatchPieces pieces;
  std::vector<float> got;
  auto draw = [&](const float* vertices, const std::uint32_t* indices, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i)
      got.insert(got.end(), vertices + 6 * indices[i], vertices + 6 * indices[i] + 6);
  };
  for (std::size_t r = 0; r + 1 < std::size(cuts); ++r) pieces.Draw(drawn, cuts[r], cuts[r + 1] - cuts[r], draw);
  ASSERT_EQ(6 * n, got.size());
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_TRUE(SameFloats(got.data() + 6 * i, whole.vertices.data() + 6 * whole.indices[i], 6)) << "index " << i;
  EXPECT_EQ(batch->PieceCount(), pieces.PiecesFilled());
  // The whole batch again, as the next frame draws it: every piece filled anew.
  got.clear();
  pieces.Draw(drawn, 0, n, draw);
  EXPECT_EQ(6 * n, got.size());
  EXPECT_EQ(2 * batch->PieceCount(), pieces.PiecesFilled());
  // A range past the end draws nothing.
  got.clear();
  pieces.Draw(drawn, n - 3, 6, draw);
  EXPECT_TRUE(got.empty());
}

// TAVO_BATCH_MIB sets the largest batch the renderer keeps whole; anything but a whole
// number of MiB in range leaves the default of 48.
TEST(ResidentBatchBytes, TakesTavoBatchMibOrTheDefault) {
  struct Case {
    const char* value;  // null: unset
    std::size_t mib;
  };
  const Case cases[] = {{nullptr, 48}, {"0", 0}, {"1024", 1024}, {"1048576", 1048576}, {"1048577", 48},
                        {"-1", 48},    {"12x", 48}, {"", 48},     {" 64", 48}};
  EnvScope setting("TAVO_BATCH_MIB", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    setting.Set(c.value);
    EXPECT_EQ(c.mib << 20, MeshRenderer().residentBatchBytes);
  }
}
