// Files as other programs write them, each read with the counts its lines declare: the
// forms that other readers take and this one takes too, point clouds, texture coordinates,
// colours and normals given in the ways the formats allow, binary OFF, and the one warning
// for a PLY header line that is not of the format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Formats.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
const std::string kCubeVertices = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n";
// Each line starts with its number of corners, then indices counted from 0. kCube lists the same
// faces without that number.
const std::string kCubeFaces = "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";
const Faces kCube = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// Starts after the format line, so that a case can put header lines of its own before it. The
// first 17 characters are "element vertex 3" and its line end, which is where one case cuts it to
// insert another line.
const std::string kPlyTriangle =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
    "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

struct ReadCase {
  const char* name;
  const char* file;  // its name, for the reader
  std::string bytes;
  int vertices, faces;  // as the file declares them
  // An empty list leaves the corners unchecked; the face count is still compared.
  Faces corners;        // the faces' vertices, when the case shows them
  const char* warning;  // what the report's warning must say, or "" for none
};

TEST(FilesOfOtherTools, AreReadWithTheCountsTheyDeclare) {
  // OBJ files count vertices from 1 and the expected corners from 0, so "f 2 3 4" must give {1, 2,
  // 3}. In the lookalike case the backslash carries the comment over to "v 9 9 9", which therefore
  // adds no fifth vertex. Of several odd PLY header lines the warning quotes the first and counts
  // the others, and a long one is cut and ends in dots. Colours are kept and so not named in the
  // warning of scan.ply, while alpha is.
  const ReadCase cases[] = {
      {"OBJ faces with empty slots after each index", "slots.obj",
       kSquare + "vn 0 0 1\nf 1// 2// 3//\nf 1/ 3/ 4/ # a comment\n", 4, 2, {{0, 1, 2}, {0, 2, 3}}, ""},
      {"OBJ empty slots mixed with given ones", "mixed.obj", kSquare + "vn 0 0 1\nf 1//1 2// 3//\n", 4, 1, {{0, 1, 2}}, ""},
      {"OBJ lines continued with a backslash", "continued.obj",
       "v 0 0 \\\n0\nv 1 0 0\nv 1 1 0\nv 0 \\\r\n1 0\nf 1 2 \\\n3 \\\n4\n", 4, 1, {{0, 1, 2, 3}}, ""},
      {"OBJ continuation lines that look like records", "lookalike.obj", kSquare + "# a comment \\\nv 9 9 9\nf 2 3 4\n", 4, 1,
       {{1, 2, 3}}, ""},
      {"OBJ records after a line of blanks and a backslash", "blankjoin.obj",
       "\\\nv 0 0 0\n  \\\r\nv 1 0 0\nv 1 1 0\n \\\n \\\nvt 0 1\n\\\nvn 0 0 1\nf 1 2 3\n", 3, 1, {{0, 1, 2}}, ""},
      {"OBJ vertices only: a point cloud", "points.obj", kSquare, 4, 0, {}, ""},
      {"OFF without its keyword", "bare.off", "8 6 12\n" + kCubeVertices + kCubeFaces, 8, 6, kCube, ""},
      {"OFF keyword glued to the counts", "glued.off", "OFF8 6 12\n" + kCubeVertices + kCubeFaces, 8, 6, kCube, ""},
      {"OFF keyword with a colour glued to the counts", "glued2.off",
       "COFF8 6 12\n" + std::string("0 0 0 1 0 0\n1 0 0 1 0 0\n1 1 0 1 0 0\n0 1 0 1 0 0\n0 0 1 1 0 0\n1 0 1 1 0 0\n"
                                      "1 1 1 1 0 0\n0 1 1 1 0 0\n") +
           kCubeFaces,
       8, 6, kCube, ""},
      {"OFF without faces: a point cloud", "points.off", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", 3, 0, {}, ""},
      {"PLY with a header line of another program", "blender.ply",
       "ply\nformat ascii 1.0\nCreated by Blender 2.79 (sub 0) - www.blender.org, source file: ''\n" + kPlyTriangle, 3, 1,
       {{0, 1, 2}}, "blender.ply: line 3: \"Created by Blender 2.79 (sub 0) - www.blender.org, source..."},
      {"PLY with two such lines", "two.ply", "ply\nformat ascii 1.0\nmade by hand\n" + kPlyTriangle.substr(0, 17) +
                                                 "also this\n" + kPlyTriangle.substr(17),
       3, 1, {{0, 1, 2}}, "line 3: \"made by hand\" is no line of a PLY header and was skipped (and 1 more such lines)"},
      {"PLY with obj_info lines", "info.ply", "ply\nformat ascii 1.0\nobj_info num_cols 3\ncomment x\n" + kPlyTriangle, 3, 1,
       {{0, 1, 2}}, ""},
      {"PLY with properties and elements the mesh does not hold: named", "scan.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\nproperty float quality\n"
       "element face 1\nproperty list uchar int vertex_indices\nproperty uchar flags\n"
       "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n"
       "0 0 0 9 9 9 255 0.5\n1 0 0 9 9 9 255 0.5\n0 1 0 9 9 9 255 0.5\n3 0 1 2 7\n0 1\n",
       3, 1, {{0, 1, 2}},
       "scan.ply: not kept (nothing the viewer shows or saves holds them): vertex alpha, vertex quality, face flags, "
       "element edge"},
      {"PLY without a face element: a point cloud", "points.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nproperty double y\nproperty double z\n"
       "end_header\n0 0 0\n1 2 3\n",
       2, 0, {}, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FileReport report;
    // The size is passed along, so the bytes need no terminating zero. A failure here ends the
    // whole test, as the checks below need a loaded mesh.
    ASSERT_EQ(1, LoadFromMemory(m, c.bytes.data(), c.bytes.size(), c.file, &report)) << report.message;
    EXPECT_EQ(c.vertices, m.vertexCount);
    EXPECT_EQ(c.faces, m.faceCount);
    if (!c.corners.empty()) {
      EXPECT_EQ(c.corners, FacesOf(m));
    }
    // An empty expectation is a check too: a form that is accepted must not cause a warning.
    if (*c.warning) {
      EXPECT_NE(std::string::npos, report.warning.find(c.warning)) << report.warning;
    } else {
      EXPECT_EQ("", report.warning);
    }
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

TEST(FilesOfOtherTools, APointCloudKeepsItsVerticesAndAttributes) {
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\nend_header\n0 0 0 0 0 1 255 0 0\n2 0 0 0 1 0 0 255 0\n0 4 0 1 0 0 0 0 255\n";
  Mesh m;
  ASSERT_TRUE(LoadsFromMemory(m, "cloud.ply", ply));
  EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}), PositionsOf(m));
  EXPECT_EQ((Points{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}), NormalsOf(m));
  EXPECT_EQ(1, m.normalsGiven);
  EXPECT_EQ(1, m.colorsGiven);
  // Bytes become reals from 0 to 1: the green 255 of vertex 1 is 255 / 255 = 1.
  EXPECT_EQ(1.0, m.VertexColor(1)[1]);
  // With no faces there are no half-edges, and each of the three vertices counts as a boundary
  // vertex.
  EXPECT_EQ(3, BoundaryVertices(m));
  EXPECT_EQ(0, m.halfEdgeCount);
}

// Where the reading still stops, with the reason and the line.
TEST(FilesOfOtherTools, WhatIsStillRefusedKeepsItsReasonAndLine) {
  ExpectFailures({{"a continued line naming a vertex beyond the file", kSquare + "f 1 2 \\\n9\n", FileError::IndexOutOfRange,
                   5, "vertex 9"},
                  {"a failure after a continued line", kSquare + "f 1 2 \\\n3\nf 1 x 2\n", FileError::BadNumber, 7, "\"x\""}},
                 ".obj", /*fromMemory=*/true);
  // Without the keyword the first word must be a number, so "three" is a bad header. In "OFF3 x"
  // the glued 3 is taken as the vertex count and the x fails as the face count.
  ExpectFailures({{"a word where the counts should be", "three 1 0\n", FileError::BadHeader, 1, "not with the keyword OFF"},
                  {"a glued count, then a word", "OFF3 x\n", FileError::BadNumber, 1, "face count"}},
                 ".off", /*fromMemory=*/true);
}

// ---- Texture coordinates of OBJ files

TEST(ReadObj, TextureCoordinatesBecomeTheCornersWedges) {
  // Two triangles sharing the edge 1-3 (as the file numbers the vertices): vertex 1 has two
  // different texture coordinates (a seam), vertex 3 the same one in both, given by two vt
  // lines of the same value.
  const std::string text = kSquare +
                           "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nvt 0.25\nvt 0.5 0.5 0\n"
                           "f 1/1 2/2 3/3\nf 1/5 3/6 4/4\n";
  Mesh m;
  ASSERT_TRUE(LoadsFromMemory(m, "seam.obj", text));
  EXPECT_EQ(4, m.vertexCount);  // the file's vertices, whatever their texture coordinates
  EXPECT_EQ(5, m.wedgeCount);   // one more for vertex 1's second coordinate
  EXPECT_EQ((std::vector<std::array<double, 2>>{{0, 0}, {0.5, 0}, {0.5, 0.5}, {0.25, 0}, {0.5, 0.5}, {0, 0.5}}), CornerUvs(m));
  // The first wedges match the vertices by number and the added one comes after them, so wedge 4
  // belongs to vertex 0.
  EXPECT_EQ(0, m.wedges[4].vertex);
  for (int w = 0; w < m.wedgeCount; ++w) EXPECT_EQ(1, m.wedges[w].hasUV);
  EXPECT_TRUE(HasMeshInvariants(m));
  EXPECT_GE(m.FindHalfEdge(0, 2), 0);  // the seam does not cut the surface: 0-2 keeps its twin
  EXPECT_GE(m.Twin(m.FindHalfEdge(0, 2)), 0);

  // One coordinate per vertex: no more wedges than vertices.
  Mesh plain;
  ASSERT_TRUE(LoadsFromMemory(plain, "plain.obj", kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n"));
  EXPECT_EQ(4, plain.wedgeCount);
  EXPECT_EQ((std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}), CornerUvs(plain));

  // Corners without a coordinate keep a wedge without one.
  Mesh partial;
  // Vertex 1 has a coordinate in the first face and none in the second. Those are two different
  // wedges, so four vertices give five. The pair (-1, -1) marks a corner without a coordinate.
  ASSERT_TRUE(LoadsFromMemory(partial, "partial.obj", kSquare + "vt 0.5 0.5\nf 1/1 2 3\nf 1 3 4\n"));
  EXPECT_EQ((std::vector<std::array<double, 2>>{{0.5, 0.5}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}),
            CornerUvs(partial));
  EXPECT_EQ(5, partial.wedgeCount);
  EXPECT_TRUE(HasMeshInvariants(partial));
}

TEST(ReadObj, VertexColoursAfterThePositionAreKeptWhenEveryVertexHasOne) {
  Mesh m;
  // The colour values are already between 0 and 1 and are stored unscaled: the last 0.5 comes back
  // as 0.5.
  ASSERT_TRUE(LoadsFromMemory(m, "colours.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 0.5\nf 1 2 3\n"));
  EXPECT_EQ(1, m.colorsGiven);
  EXPECT_EQ((Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), PositionsOf(m));
  EXPECT_EQ(0.5, m.VertexColor(2)[2]);
  Mesh some;
  // The second vertex has no colour and the third has a single number after its position, which is
  // not one either. One vertex without a colour is enough to drop the colours of the whole mesh.
  ASSERT_TRUE(LoadsFromMemory(some, "some.obj", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 1\nf 1 2 3\n"));
  EXPECT_EQ(0, some.colorsGiven);
}

// ---- OFF: what the keyword announces on each vertex line, and binary files

TEST(ReadOff, NormalsColoursAndTextureCoordinatesOfTheKeyword) {
  struct Case {
    const char* name;
    std::string text;
    int normalsGiven, colorsGiven;
    std::array<double, 3> normal, color;  // of vertex 1
    bool uv;                              // vertex 1 has texture coordinate (0.25, 0.75)
  };
  const std::string faces = "3 0 1 2\n";
  // The extras stand in one order whatever the keyword's letters say: normal, colour, texture
  // coordinate. In STCNOFF the line of vertex 1 is "2 0 0", normal "0 1 0", colour "0 0 1 1", then
  // "0.25 0.75". Byte colours are divided by 255, so 51 gives 0.2, and alpha is dropped. In the
  // last case one short line makes the mesh give up the normals of the other vertices too, and the
  // expected (0, 0, 1) is the normal computed from the triangle.
  const Case cases[] = {
      {"NOFF", "NOFF\n3 1 0\n0 0 0 0 0 1\n2 0 0 0 1 0\n0 1 0 1 0 0\n" + faces, 1, 0, {0, 1, 0}, {0, 0, 0}, false},
      {"COFF with bytes and alpha", "COFF\n3 1 0\n0 0 0 255 0 0 255\n2 0 0 0 51 255 255\n0 1 0 0 0 0 255\n" + faces, 0, 1,
       {0, 0, 1}, {0, 0.2, 1}, false},
      {"COFF with reals", "COFF\n3 1 0\n0 0 0 1 0 0\n2 0 0 0 0.5 0.25\n0 1 0 0 0 1\n" + faces, 0, 1, {0, 0, 1}, {0, 0.5, 0.25},
       false},
      {"CNOFF", "CNOFF\n3 1 0\n0 0 0 0 0 1 1 1 1 1\n2 0 0 0 0 -1 0.5 0.5 0.5 1\n0 1 0 0 0 1 1 1 1 1\n" + faces, 1, 1,
       {0, 0, -1}, {0.5, 0.5, 0.5}, false},
      {"STOFF", "STOFF\n3 1 0\n0 0 0 0 0\n2 0 0 0.25 0.75\n0 1 0 1 1\n" + faces, 0, 0, {0, 0, 1}, {0, 0, 0}, true},
      {"STCNOFF", "STCNOFF\n3 1 0\n0 0 0 0 0 1 1 1 1 1 0 0\n2 0 0 0 1 0 0 0 1 1 0.25 0.75\n0 1 0 0 0 1 1 1 1 1 1 1\n" + faces,
       1, 1, {0, 1, 0}, {0, 0, 1}, true},
      {"NOFF with a vertex line short of its normal", "NOFF\n3 1 0\n0 0 0 0 0 1\n2 0 0\n0 1 0 1 0 0\n" + faces, 0, 0,
       {0, 0, 1}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(LoadsFromMemory(m, "extras.off", c.text));
    EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}), PositionsOf(m));
    EXPECT_EQ(c.normalsGiven, m.normalsGiven);
    EXPECT_EQ(c.colorsGiven, m.colorsGiven);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(c.normal[std::size_t(k)], m.vertices[1].normal[k]) << k;  // computed when not given
      if (c.colorsGiven) {
        EXPECT_DOUBLE_EQ(c.color[std::size_t(k)], m.VertexColor(1)[k]) << k;
      }
    }
    // With one coordinate per vertex, wedge 1 is the wedge of vertex 1.
    EXPECT_EQ(c.uv, m.WedgeHasUV(1));
    if (c.uv) {
      EXPECT_EQ(0.25, m.WedgeUV(1)[0]);
      EXPECT_EQ(0.75, m.WedgeUV(1)[1]);
    }
  }
}


void ExpectColors(const std::vector<float>& expected, const std::vector<float>& got) {
  // Stops before the loop when the lengths differ, so that neither list is read past its end. An
  // ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(expected[k], got[k]) << k;
}

TEST(ReadOff, FaceColoursAfterTheIndices) {
  const std::string head = "OFF\n4 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
  // Bytes, a colour-map index (not a colour), and none: the faces without one are white.
  Mesh bytes;
  // A face with two corners still has its place in the colours, so three faces give nine values.
  // 51 / 255 is the 0.2 expected, and the lone 7 of the second face leaves it white.
  ASSERT_TRUE(LoadsFromMemory(bytes, "bytes.off", head + "3 0 1 2 255 0 51\n3 0 2 3 7\n2 0 2\n"));
  ExpectColors({1, 0, 0.2f, 1, 1, 1, 1, 1, 1}, FaceColorsOf(bytes));
  Mesh reals;
  // Here the numbers are reals, so the fourth is alpha and is dropped, and "0 0 0" is a given
  // black, not a missing colour.
  ASSERT_TRUE(LoadsFromMemory(reals, "reals.off", head + "3 0 1 2 0.5 0.25 1 1\n3 0 2 3 0 0 0\n0\n"));
  ExpectColors({0.5f, 0.25f, 1, 0, 0, 0, 1, 1, 1}, FaceColorsOf(reals));
  Mesh none;
  ASSERT_TRUE(LoadsFromMemory(none, "none.off", head + "3 0 1 2\n3 0 2 3 7\n0\n"));
  // A lone colour-map index must not create the colour table: without a real colour on some face
  // the mesh has none.
  EXPECT_FALSE(none.faceColors.exists());
}

// Big-endian 32-bit integers and floats after the keyword's line.
struct BigEndian {
  std::string bytes;
  void Int(std::int32_t v) { U32(std::uint32_t(v)); }
  void Float(float f) {
    std::uint32_t u;
    // Copies the bits of the float; a cast would convert its value instead.
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void U32(std::uint32_t u) {
    // Takes the highest byte first: 1.0f has the bits 3f800000 and is written as 3f 80 00 00.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(char((u >> s) & 0xff));
  }
};

TEST(ReadOff, BinaryFilesAsFirstDefined) {
  BigEndian b;
  b.Int(4);
  b.Int(2);
  b.Int(0);
  // These values are exact in a float, so the positions can be compared without a tolerance.
  const float p[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1.5f, 0}};
  for (const auto& v : p) {
    for (float x : v) b.Float(x);
    for (float c : {1.0f, 0.5f, 0.0f, 1.0f}) b.Float(c);  // COFF: RGBA
  }
  // A binary face is its number of corners, the indices, the number of colour values, then that
  // many floats. The second face ends with 0 for no colour and must come out white.
  b.Int(3), b.Int(0), b.Int(1), b.Int(2), b.Int(3), b.Float(0), b.Float(0), b.Float(1);  // a blue face
  b.Int(3), b.Int(0), b.Int(2), b.Int(3), b.Int(0);                                      // and one without colour
  Mesh m;
  // The keyword's line is text and its line end is followed directly by the data. Adding strings
  // keeps the zero bytes, which a plain C string would not.
  ASSERT_TRUE(LoadsFromMemory(m, "binary.off", "COFF BINARY\n" + b.bytes));
  EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1.5, 0}}), PositionsOf(m));
  EXPECT_EQ((Faces{{0, 1, 2}, {0, 2, 3}}), FacesOf(m));
  EXPECT_EQ(1, m.colorsGiven);
  EXPECT_EQ(0.5, m.VertexColor(3)[1]);
  ExpectColors({0, 0, 1, 1, 1, 1}, FaceColorsOf(m));

  BigEndian cut;
  // Three vertices need 3 * 3 * 4 = 36 bytes, but four floats give 16. The count is refused as too
  // large for the data that is there.
  cut.Int(3), cut.Int(1), cut.Int(0), cut.Float(0), cut.Float(0), cut.Float(0), cut.Float(1);
  BigEndian far;
  far.Int(3), far.Int(1), far.Int(0);
  // Nine zeros complete the three vertices, so the reading gets as far as the face, whose last
  // index, 5, has no vertex.
  for (int k = 0; k < 9; ++k) far.Float(0);
  far.Int(3), far.Int(0), far.Int(1), far.Int(5), far.Int(0);
  ExpectFailures({{"cut short in the vertices", "OFF BINARY\n" + cut.bytes, FileError::TooLarge, -1, "3 vertices"},
                  {"an index beyond the vertices", "OFF BINARY\n" + far.bytes, FileError::IndexOutOfRange, -1, "vertex 5"}},
                 ".off", /*fromMemory=*/true);
}

}  // namespace
