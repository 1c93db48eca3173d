// Read, save in every format that can be written, read again: the positions come back
// exactly where the format holds doubles, as float32 in STL and to six decimals in M; what
// both formats hold (normals, colours, texture coordinates, face tags, vertex ids) comes
// back too, and the save names in one sentence what the format could not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "Formats.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

const char* const kWritable[] = {"m", "obj", "off", "ply", "smf", "stl"};

// Positions that need every digit of a double, and a quad and a triangle over them.
const Points kAwkward = {{0.1, 1.0 / 3, -1e-7},
                         {2.5, -0.7, 1e10},
                         {512345.678901234, 6789012.34567891, 0.30000000000000004},
                         {-0.0, 0.2, 7},
                         {1, 1, 1.0000000000000002}};
const Faces kAwkwardFaces = {{0, 1, 2, 3}, {3, 2, 4}};

std::string ObjOf(const Points& p, const Faces& faces) {
  std::string text;
  for (const auto& v : p) text += fmt::format("v {} {} {}\n", v[0], v[1], v[2]);
  for (const auto& f : faces) {
    text += "f";
    for (int v : f) text += fmt::format(" {}", v + 1);
    text += "\n";
  }
  return text;
}

// The value that the M format's six decimals give.
double SixDecimals(double x) {
  const std::string text = fmt::format("{:.6f}", x);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Saves the mesh as `name` in the folder and reads it back; the save's warning into `warning`.
::testing::AssertionResult SaveAndRead(Mesh& m, const TempDir& dir, const std::string& name, Mesh& back,
                                       std::string* warning = nullptr) {
  FileReport saved;
  if (!m.Save(dir.Path(name).c_str(), &saved)) return ::testing::AssertionFailure() << "save failed: " << saved.message;
  if (warning) *warning = saved.warning;
  return Loads(back, dir.Path(name));
}

TEST(RoundTrips, PositionsComeBackAsEachFormatHoldsThem) {
  Mesh m;
  ASSERT_TRUE(LoadsFromMemory(m, "awkward.obj", ObjOf(kAwkward, kAwkwardFaces)));
  ASSERT_EQ(kAwkward, PositionsOf(m));
  TempDir dir;
  for (const char* format : kWritable) {
    SCOPED_TRACE(format);
    Mesh back;
    ASSERT_TRUE(SaveAndRead(m, dir, std::string("out.") + format, back));
    const std::string f = format;
    if (f == "stl") {
      // Triangles of float32 corners, the polygons as fans.
      Points fans;
      for (const auto& face : kAwkwardFaces)
        for (std::size_t l = 1; l + 1 < face.size(); ++l)
          for (int v : {face[0], face[l], face[l + 1]})
            fans.push_back({double(float(kAwkward[std::size_t(v)][0])), double(float(kAwkward[std::size_t(v)][1])),
                            double(float(kAwkward[std::size_t(v)][2]))});
      EXPECT_EQ(fans, AtCorners(back, PosOf));
    } else if (f == "m") {
      Points six = kAwkward;
      for (auto& v : six)
        for (double& x : v) x = SixDecimals(x);
      EXPECT_EQ(six, PositionsOf(back));
      EXPECT_EQ(kAwkwardFaces, FacesOf(back));
    } else {
      EXPECT_EQ(kAwkward, PositionsOf(back));  // every digit
      if (f != "smf") {
        EXPECT_EQ(kAwkwardFaces, FacesOf(back));
      }
    }
  }
}

// ---- What both formats hold

// Normals, vertex colours and face colours (bytes) as a PLY file gives them.
const std::string kColouredPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
    "property uchar blue\nelement face 2\nproperty list uchar int vertex_indices\nproperty uchar red\n"
    "property uchar green\nproperty uchar blue\nend_header\n"
    "0 0 0 0 0 1 255 0 0\n2 0 0 0 0.6 0.8 0 255 0\n2 1 0 0 0 1 0 0 255\n0 1.5 0 0 0 1 51 102 153\n"
    "3 0 1 2 255 255 0\n3 0 2 3 0 128 255\n";
// Texture coordinates with a seam and normals, as an OBJ file gives them.
const std::string kSeamObj =
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1.5 0\nvt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0.25 0\nvt 0 0.5\nvn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/4/1 3/3/1 4/5/1\n";
// The file's own vertex ids, face tags, face colours and normals, as an M file gives them.
const std::string kTaggedM =
    "Vertex 10 0 0 0 {normal=(0 0 1)}\nVertex 20 2 0 0 {normal=(0 0 1)}\nVertex 30 2 1 0 {normal=(0 0 1)}\n"
    "Vertex 40 0 1.5 0 {normal=(0 0 1)}\nFace 1 10 20 30 {tag=3 rgb=(1 0 0)}\nFace 2 10 30 40 {rgb=(0 0.5 1) tag=7}\n";

struct Source {
  const char* name;
  const char* file;
  const std::string& bytes;
};
const Source kSources[] = {{"coloured PLY", "in.ply", kColouredPly}, {"OBJ with a seam", "in.obj", kSeamObj},
                           {"tagged M", "in.m", kTaggedM}};

struct Trip {
  int source;          // in kSources
  const char* format;  // written as out.<format>
  const char* warning;
};
const Trip kTrips[] = {
    {0, "m", "out.m: vertex colours are not saved in M"},
    {0, "obj", "out.obj: face colours are not saved in OBJ"},
    {0, "off", ""},
    {0, "ply", ""},
    {0, "smf", "out.smf: colours and normals are not saved in SMF"},
    {0, "stl", "out.stl: colours and normals are not saved in STL"},
    {1, "m", ""},
    {1, "obj", ""},
    {1, "off", "out.off: texture coordinates are not saved in OFF"},
    {1, "ply", "out.ply: texture coordinates are not saved in PLY"},
    {1, "smf", "out.smf: normals and texture coordinates are not saved in SMF"},
    {1, "stl", "out.stl: normals and texture coordinates are not saved in STL"},
    {2, "m", ""},
    {2, "obj", "out.obj: colours, face tags and vertex ids are not saved in OBJ"},
    {2, "off", "out.off: face tags and vertex ids are not saved in OFF"},
    {2, "ply", "out.ply: face tags and vertex ids are not saved in PLY"},
    {2, "smf", "out.smf: colours, normals, face tags and vertex ids are not saved in SMF"},
    {2, "stl", "out.stl: colours, normals, face tags and vertex ids are not saved in STL"},
};

std::vector<int> FileIdsOf(const Mesh& m) {
  std::vector<int> ids;
  for (int v = 0; v < m.vertexCount; ++v) ids.push_back(m.FileVertexId(v));
  return ids;
}
// The file's id of the vertex at every face corner, in face order.
std::vector<int> FileIdsAtCorners(const Mesh& m) {
  std::vector<int> ids;
  for (int f = 0; f < m.faceCount; ++f)
    for (int l = 0; l < m.FaceSize(f); ++l) ids.push_back(m.FileVertexId(m.FaceVerts(f)[l]));
  return ids;
}
std::vector<int> TypesOf(const Mesh& m) {
  return m.faceTypes.exists() ? std::vector<int>(m.faceTypes.data(), m.faceTypes.data() + m.faceCount) : std::vector<int>();
}

void ExpectNear(const Points& a, const Points& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[i][std::size_t(k)], b[i][std::size_t(k)], tolerance) << i;
}

TEST(RoundTrips, WhatBothFormatsHoldIsKeptAndTheRestIsNamed) {
  TempDir dir;
  for (const Trip& t : kTrips) {
    const Source& s = kSources[t.source];
    SCOPED_TRACE(testing::Message() << s.name << " to " << t.format);
    Mesh m, back;
    ASSERT_TRUE(LoadsFromMemory(m, s.file, s.bytes));
    std::string warning;
    ASSERT_TRUE(SaveAndRead(m, dir, std::string("out.") + t.format, back, &warning));
    EXPECT_EQ(*t.warning ? dir.Path("") + t.warning : std::string(), warning);
    const std::string f = t.format;
    if (f == "stl" || f == "smf") continue;  // positions and triangles only
    // M keeps six decimals; the others every digit of what was read.
    const double near = f == "m" ? 1e-6 : 0;
    ExpectNear(AtCorners(m, PosOf), AtCorners(back, PosOf), near);
    const bool keepsNormals = true, keepsVertexColors = f != "m", keepsFaceColors = f != "obj",
               keepsTexture = f == "m" || f == "obj", keepsTagsAndIds = f == "m";
    if (keepsNormals && m.normalsGiven) {
      EXPECT_EQ(1, back.normalsGiven);
      ExpectNear(AtCorners(m, NormalOf), AtCorners(back, NormalOf), near);
    }
    if (keepsVertexColors && m.colorsGiven) {
      EXPECT_EQ(1, back.colorsGiven);
      ExpectNear(AtCorners(m, ColorOf), AtCorners(back, ColorOf), near);
    }
    if (keepsFaceColors && m.faceColors.exists()) {
      const std::vector<float> a = FaceColorsOf(m), b = FaceColorsOf(back);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << k;
    }
    if (keepsTexture) {
      const auto a = CornerUvs(m), b = CornerUvs(back);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t k = 0; k < a.size(); ++k)
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(a[k][std::size_t(i)], b[k][std::size_t(i)], near) << k;
    }
    if (keepsTagsAndIds) {
      EXPECT_EQ(TypesOf(m), TypesOf(back));
      EXPECT_EQ(FileIdsAtCorners(m), FileIdsAtCorners(back));
    }
    if (f == "obj" && t.source == 1) {
      // OBJ to OBJ gives the same mesh: the seam's wedge too.
      EXPECT_EQ(m.vertexCount, back.vertexCount);
      EXPECT_EQ(m.wedgeCount, back.wedgeCount);
    }
    EXPECT_TRUE(HasMeshInvariants(back));
  }
}

// An M file's corners come back as Corner lines that name the file's own vertex ids, and an
// M file read from them gives the same vertices again.
TEST(RoundTrips, MCornersAndIdsComeBack) {
  const std::string text =
      "Vertex 5 0 0 0\nVertex 7 1 0 0\nVertex 9 0 1 0\nVertex 11 1 1 0\nFace 1 5 7 9\nFace 2 7 11 9\n"
      "Corner 5 1 {uv=(0 0)}\nCorner 7 1 {uv=(1 0)}\nCorner 9 1 {uv=(0 1)}\n"
      "Corner 7 2 {uv=(0.5 0)}\nCorner 11 2 {uv=(1 1)}\nCorner 9 2 {uv=(0 1)}\n";
  Mesh m;
  ASSERT_TRUE(LoadsFromMemory(m, "corners.m", text));
  EXPECT_EQ(5, m.vertexCount);  // vertex 7 has two texture coordinates
  EXPECT_EQ((std::vector<int>{5, 7, 7, 9, 11}), FileIdsOf(m));
  TempDir dir;
  Mesh back;
  ASSERT_TRUE(SaveAndRead(m, dir, "out.m", back));
  const std::string written = ReadFile(dir.Path("out.m"));
  EXPECT_NE(std::string::npos, written.find("Vertex 7  1.000000 0.000000 0.000000")) << written;
  EXPECT_NE(std::string::npos, written.find("Face 2 7 11 9\n")) << written;
  EXPECT_NE(std::string::npos, written.find("Corner 7 2 {uv=(0.500000 0.000000)}\n")) << written;
  int vertexLines = 0;
  for (const std::string& l : LinesOf(written)) vertexLines += l.rfind("Vertex ", 0) == 0;
  EXPECT_EQ(4, vertexLines);  // one per file vertex
  EXPECT_EQ(m.vertexCount, back.vertexCount);
  EXPECT_EQ(FileIdsOf(m), FileIdsOf(back));
  EXPECT_EQ(CornerUvs(m), CornerUvs(back));
  EXPECT_EQ(AtCorners(m, PosOf), AtCorners(back, PosOf));
  // The same corners as OBJ texture coordinates: one v line per file vertex.
  Mesh obj;
  ASSERT_TRUE(SaveAndRead(m, dir, "out.obj", obj));
  EXPECT_EQ(4, obj.vertexCount);
  EXPECT_EQ(CornerUvs(m), CornerUvs(obj));
  EXPECT_EQ(AtCorners(m, PosOf), AtCorners(obj, PosOf));
}

}  // namespace
