// The mesh invariant check and the mesh builder: a connected mesh passes, and each way of
// breaking one invariant is named; the builder stores what it is given.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "MeshTestUtil.h"

namespace {

// An open square pyramid: the apex 0 is interior (valence 4, ring 0 9 6 3), the base
// vertices 1 ... 4 are on the boundary. Half-edges: 0:0>1 1:1>2 2:2>0 | 3:0>2 4:2>3 5:3>0 |
// 6:0>3 7:3>4 8:4>0 | 9:0>4 10:4>1 11:1>0.
bool BuildPyramid(Mesh& m) {
  return BuildMesh(m, {{0, 0, 1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                   {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

// Two triangles that share only vertex 0 (a bow tie): its two half-edges 0 and 3 form no
// rotation, so its ring is listed, in creation order. Replaces m with the bow tie and
// returns the listed ring.
int* ListedBowTieRing(Mesh& m) {
  if (m.vertexCount != 5 || m.faceCount != 2 || !m.vertices[0].ringListed) {
    EXPECT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}));
    EXPECT_EQ((std::vector<int>{0, 3}), RingOf(m, 0));
    EXPECT_EQ("", CheckMeshInvariants(m));
  }
  return m.ListedRing(0);
}

struct Corruption {
  const char* name;
  void (*apply)(Mesh&);
  const char* fragment;  // what the description must say
};

const Corruption kCorruptions[] = {
    {"a count without its array", [](Mesh& m) { m.faces.Free(); }, "no face array"},
    {"fewer wedges than vertices", [](Mesh& m) { m.wedgeCount = 4; }, "wedgeCount 4 differs"},
    {"a wedge of another vertex",
     [](Mesh& m) {
       ASSERT_TRUE(m.MakeWedges());
       m.wedges[2].vertex = 1;
     },
     "wedge 2 belongs to vertex 1"},
    {"a corner naming no vertex", [](Mesh& m) { m.FaceCorners(1)[0] = 9; }, "vertex 9 does not exist"},
    {"one half-edge too few", [](Mesh& m) { m.halfEdgeCount = 11; }, "beyond halfEdgeCount 11"},
    // Half-edge 3 ends at half-edge 4's corner, whose wedge is now one of another vertex.
    {"a corner's wedge of another vertex",
     [](Mesh& m) {
       std::vector<int> corners;
       for (int h = 0; h < m.halfEdgeCount; ++h) corners.push_back(m.From(h));
       corners[4] = 3;
       ASSERT_TRUE(m.SetCornerWedges(corners.data()));
     },
     "half-edge 3: wedges 0 > 3"},
    {"a wedge beyond the vertices' of no vertex",
     [](Mesh& m) {
       ASSERT_TRUE(m.MakeWedges());
       m.wedgeCount = 6;
       m.wedges[5].vertex = 7;
     },
     "wedge 5 belongs to vertex 7, which does not exist"},
    {"a twin beyond the half-edges", [](Mesh& m) { m.SetTwin(0, 12); }, "twin 12 does not exist"},
    {"a twin in the same direction", [](Mesh& m) { m.SetTwin(0, 3); }, "twin 3 does not run the other way"},
    {"a valence short of the half-edges", [](Mesh& m) { m.vertices[0].valence = 3; }, "valence 3, but 4"},
    {"a rotation starting elsewhere", [](Mesh& m) { m.vertices[0].ringStart = 1; }, "vertex 0: its ring is no rotation"},
    {"a rotation without twins", [](Mesh& m) { m.SetTwin(11, -1); }, "vertex 1: its ring is no rotation, but is not listed"},
    {"a listed ring entry of another vertex", [](Mesh& m) { ListedBowTieRing(m)[0] = 1; }, "is half-edge 1, which does not leave"},
    {"a listed ring entry twice", [](Mesh& m) { ListedBowTieRing(m)[1] = ListedBowTieRing(m)[0]; }, "twice in the ring"},
    {"a listed ring in neither order",
     [](Mesh& m) {
       int* r = ListedBowTieRing(m);  // 0 3 becomes 3 0
       std::swap(r[0], r[1]);
     },
     "neither in rotation nor in creation order"},
    {"a boundary vertex not marked", [](Mesh& m) { m.vertices[3].boundary = 0; }, "vertex 3: not marked as boundary"},
};

}  // namespace

TEST(CheckMeshInvariants, NamesTheFirstBrokenInvariant) {
  for (const Corruption& c : kCorruptions) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(BuildPyramid(m));
    ASSERT_EQ((std::vector<int>{0, 9, 6, 3}), RingOf(m, 0));
    ASSERT_EQ("", CheckMeshInvariants(m));
    c.apply(m);
    const std::string problem = CheckMeshInvariants(m);
    EXPECT_NE(std::string::npos, problem.find(c.fragment)) << problem;
  }
}

// A vertex with two wedges (a seam of the texture map): vertex 3's corner in face 2 names a
// wedge of its own, its corner in face 1 the vertex's first.
TEST(CheckMeshInvariants, AcceptsCornersWithWedgesOfTheirOwn) {
  Mesh m;
  ASSERT_TRUE(BuildPyramid(m));
  ASSERT_TRUE(m.CreateCornerWedges(1));
  EXPECT_EQ(6, m.wedgeCount);
  EXPECT_GE(m.wedgeCapacity, 10);
  m.wedges[5].vertex = 3;
  std::vector<int> corners(std::size_t(m.halfEdgeCount));
  for (int h = 0; h < m.halfEdgeCount; ++h) corners[std::size_t(h)] = m.From(h);
  corners[7] = 5;  // face 2's corner at vertex 3 is half-edge 7's start: 7 runs 3 > 4
  ASSERT_TRUE(m.SetCornerWedges(corners.data()));
  EXPECT_EQ(5, m.FromWedge(7));
  EXPECT_EQ(5, m.ToWedge(6));
  EXPECT_EQ(3, m.ToWedge(4));
  EXPECT_EQ("", CheckMeshInvariants(m));
}

TEST(CheckMeshInvariants, AcceptsRingsInCreationOrderAndEmptyMeshes) {
  Mesh m;
  ASSERT_NE(nullptr, ListedBowTieRing(m));  // checked there: several fans keep creation order
  EXPECT_EQ("", CheckMeshInvariants(m));
  Mesh empty;
  EXPECT_EQ("", CheckMeshInvariants(empty));
  ASSERT_TRUE(BuildMesh(empty, {}, {}));
  EXPECT_EQ("", CheckMeshInvariants(empty));
}

TEST(FillMesh, StoresTheListsAsGivenAndBuildMeshConnectsThem) {
  Mesh m;
  m.selectedVertex = 2;
  ASSERT_TRUE(FillMesh(m, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}, {2, 7}}));
  EXPECT_EQ(3, m.vertexCount);
  EXPECT_EQ(8, m.vertices[2].pos[1]);
  ASSERT_EQ(2, m.faceCount);
  EXPECT_EQ(2, m.FaceSize(1));
  EXPECT_EQ(7, m.FaceVerts(1)[1]);  // kept, though no such vertex exists
  EXPECT_EQ(0, m.halfEdgeCount);
  EXPECT_EQ(2, m.selectedVertex);
  EXPECT_FALSE(BuildMesh(m, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}, {2, 7}}));
  ASSERT_TRUE(BuildMesh(m, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}}));
  EXPECT_EQ(3, m.halfEdgeCount);
  EXPECT_TRUE(HasMeshInvariants(m));
  EXPECT_FALSE(FillMesh(m, {{0, 0, 0}}, {std::vector<int>(std::size_t(kMaxFaceCorners) + 1, 0)}));
}
