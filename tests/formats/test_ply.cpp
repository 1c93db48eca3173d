/*
 * Tests reading PLY from memory and from disk, writing it back, and the lower-level PlyReader.
 * Most inputs are built on the spot: MakePly turns points, faces and a Layout into a header plus
 * matching data, and Put encodes single values as text or as bytes of either order. The mesh tests
 * load that text into a Mesh and compare positions, faces, colours and normals with the input, and
 * the writer tests save the mesh and load it again. PlyReader tests follow a fixed call order:
 * Open, SelectElement, RequestProperty, then ReadInstance until it returns 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "Mesh.h"
#include "PlyLib.h"
#include "ReaderTestUtil.h"
#include "SourcePaths.h"

using namespace readertest;

namespace {

// ---- Writing test files in any layout

void PutBytes(std::string& out, const void* p, std::size_t n, bool bigEndian) {
  // Reading the object through unsigned char pointers is allowed for any type, so one routine
  // serves integers and floats alike.
  const unsigned char* b = static_cast<const unsigned char*>(p);
  // For big-endian output the bytes are taken from the last to the first: with n = 4 the order is
  // b[3], b[2], b[1], b[0].
  for (std::size_t i = 0; i < n; ++i) out.push_back(char(b[bigEndian ? n - 1 - i : i]));  // the machine is little-endian
}

// Appends `value` as the named PLY type (ascii text followed by a blank, or binary).
void Put(std::string& out, const std::string& type, double value, const std::string& format) {
  // In ascii the type is not looked at, so a value too large for its declared type is still
  // written in full. The "{}" format gives the shortest text that reads back as the same double,
  // which the tests with exact comparisons depend on.
  if (format == "ascii") {
    out += fmt::format("{} ", value);
    return;
  }
  const bool big = format == "binary_big_endian";
  PlyType t;
  // ASSERT_TRUE leaves only this function, and needs it to return void. After an unknown type name
  // the test is marked as failed, but the caller goes on with a file that lacks this value.
  ASSERT_TRUE(PlyTypeFromName(type, &t)) << type;
  // The value is converted to the C++ type of the same width first, so that its memory bytes are
  // what the file must hold. Callers must pass values that fit: converting a double outside an
  // integer type's range is undefined in C++, so a count of 300 needs "ushort", not "uchar", in a
  // binary file.
  switch (t) {
    case PlyType::Int8: { const std::int8_t v = std::int8_t(value); PutBytes(out, &v, 1, big); break; }
    case PlyType::Uint8: { const std::uint8_t v = std::uint8_t(value); PutBytes(out, &v, 1, big); break; }
    case PlyType::Int16: { const std::int16_t v = std::int16_t(value); PutBytes(out, &v, 2, big); break; }
    case PlyType::Uint16: { const std::uint16_t v = std::uint16_t(value); PutBytes(out, &v, 2, big); break; }
    case PlyType::Int32: { const std::int32_t v = std::int32_t(value); PutBytes(out, &v, 4, big); break; }
    case PlyType::Uint32: { const std::uint32_t v = std::uint32_t(value); PutBytes(out, &v, 4, big); break; }
    case PlyType::Float32: { const float v = float(value); PutBytes(out, &v, 4, big); break; }
    case PlyType::Float64: { const double v = value; PutBytes(out, &v, 8, big); break; }
  }
}

// Binary records follow each other without a separator, so a newline there would shift all later
// data by one byte.
void EndRecord(std::string& out, const std::string& format) {
  if (format == "ascii") out += "\n";
}

// Describes how MakePly lays out a file. The type names go into the header as they stand and also
// to Put, so for binary formats they must be names that PlyTypeFromName accepts. The name only
// labels a failure, and tests with a single layout leave it empty.
struct Layout {
  const char* name;
  const char* format;
  const char* coord;   // type of x, y, z
  const char* count;   // list count type
  const char* index;   // list item type
  int extraAt;         // 0 none; an extra element 1 before "vertex", 2 between, 3 after "face"
};

// An element that the mesh reader does not use: a scalar, a list and another scalar.
void ExtraElement(std::string& header, std::string& data, const std::string& format) {
  // The list between two scalars means that the element cannot be skipped by reading a fixed
  // number of scalars. In binary one instance takes 1 + 1 + 3 * 4 + 8 = 22 bytes, so a reader that
  // gets the skipping wrong starts the next element at the wrong offset.
  header += "element material 2\nproperty uchar red\nproperty list uchar float weights\nproperty double shine\n";
  for (int i = 0; i < 2; ++i) {
    Put(data, "uchar", 10 + i, format);
    Put(data, "uchar", 3, format);
    for (int k = 0; k < 3; ++k) Put(data, "float", 0.5 * k, format);
    Put(data, "double", 7.25, format);
    EndRecord(data, format);
  }
}

// Builds header and data side by side and joins them at the end. PLY data has no markers between
// elements, so each element's data must be appended in the same order as its declaration.
std::string MakePly(const Points& pts, const Faces& faces, const Layout& l) {
  const std::string format = l.format;
  std::string header = "ply\nformat " + format + " 1.0\ncomment test file\n";
  std::string data, extraHeader, extraData;
  // The extra element is built into strings of its own, so the same text can go in at whichever of
  // the three places extraAt selects, or be dropped when it is 0.
  ExtraElement(extraHeader, extraData, format);
  if (l.extraAt == 1) {
    header += extraHeader;
    data += extraData;
  }
  // Beside the coordinates, a property the reader does not request and a list it skips.
  header += fmt::format("element vertex {}\nproperty {} x\nproperty {} y\nproperty uchar flags\nproperty {} z\n", pts.size(),
                        l.coord, l.coord, l.coord);
  // The flags byte sits between y and z, as declared. With float coordinates a binary vertex takes
  // 4 + 4 + 1 + 4 = 13 bytes, so z lies at offset 9 and not at 8, and a reader that takes x, y and
  // z as adjacent fails.
  for (const auto& p : pts) {
    Put(data, l.coord, p[0], format);
    Put(data, l.coord, p[1], format);
    Put(data, "uchar", 9, format);
    Put(data, l.coord, p[2], format);
    EndRecord(data, format);
  }
  if (l.extraAt == 2) {
    header += extraHeader;
    data += extraData;
  }
  header += fmt::format("element face {}\nproperty list {} {} vertex_indices\nproperty list uchar float texcoord\n",
                        faces.size(), l.count, l.index);
  for (const auto& f : faces) {
    // The corner count is written even when it is 0. The two-item texcoord list follows directly,
    // so its place in the record depends on the number of corners.
    Put(data, l.count, double(f.size()), format);
    for (int v : f) Put(data, l.index, v, format);
    Put(data, "uchar", 2, format);
    Put(data, "float", 0.25, format);
    Put(data, "float", 0.75, format);
    EndRecord(data, format);
  }
  if (l.extraAt == 3) {
    header += extraHeader;
    data += extraData;
  }
  return header + "end_header\n" + data;
}

// A square pyramid: four triangles and a quad, whole-number coordinates.
const Points kPyramid = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 3}};
// The base runs 0, 3, 2, 1, against the sides, so two faces sharing an edge pass it in opposite
// directions: the base goes from 1 to 0 and the first side from 0 to 1. Together the faces close
// the surface, which is why no boundary vertices are expected.
const Faces kPyramidFaces = {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

// The first layout supplies the reference mesh, and the others must give the same result. The
// pyramid's whole-number coordinates are exact in int16, float and double alike, so positions can
// be compared without a tolerance.
TEST(ReadPly, SameMeshFromEveryLayout) {
  const Layout layouts[] = {
      {"ascii float", "ascii", "float", "uchar", "int", 0},
      {"little-endian float32 int32", "binary_little_endian", "float32", "uint8", "int32", 0},
      {"big-endian float32 int32", "binary_big_endian", "float32", "uint8", "int32", 0},
      {"little-endian double uint16", "binary_little_endian", "double", "uchar", "uint16", 0},
      {"big-endian float64 uint16, ushort count", "binary_big_endian", "float64", "ushort", "uint16", 0},
      {"big-endian double int, int count", "binary_big_endian", "double", "int", "int", 0},
      {"big-endian int16 coordinates, uint indices", "binary_big_endian", "int16", "uchar", "uint", 0},
      {"ascii, an element before vertex", "ascii", "double", "uint8", "uint16", 1},
      {"little-endian, an element before vertex", "binary_little_endian", "float", "uchar", "int", 1},
      {"big-endian, an element before vertex", "binary_big_endian", "float", "uchar", "int", 1},
      {"big-endian, an element between", "binary_big_endian", "float", "uchar", "int", 2},
      {"ascii, an element after face", "ascii", "float", "uchar", "int", 3},
  };
  Mesh reference;
  ASSERT_TRUE(LoadsFromMemory(reference, "ref.ply", MakePly(kPyramid, kPyramidFaces, layouts[0])));
  // The reference is checked against the input faces before it is used; otherwise a mistake common
  // to all layouts would go unnoticed. Corner order counts too, including which corner comes
  // first.
  ASSERT_EQ(kPyramidFaces, FacesOf(reference));
  EXPECT_TRUE(HasMeshInvariants(reference));
  EXPECT_EQ(0, BoundaryVertices(reference));
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Mesh m;
    ASSERT_TRUE(LoadsFromMemory(m, "layout.ply", MakePly(kPyramid, kPyramidFaces, l)));
    EXPECT_EQ(PositionsOf(reference), PositionsOf(m));
    EXPECT_EQ(kPyramidFaces, FacesOf(m));
    EXPECT_EQ(reference.halfEdgeCount, m.halfEdgeCount);
    EXPECT_EQ(0, m.colorsGiven);
    EXPECT_EQ(0, m.normalsGiven);
  }
}

// The box measures 2 by 4 by 6 around the centre (1, 2, 3), and the longest side sets one scale of
// 1/6 for all axes. The lowest x becomes (0 - 1) / 6 = -1/6, the lowest y -2/6 = -1/3 and the
// lowest z -3/6 = -0.5. The stored positions must remain those of the file; only the fitted ones
// change.
TEST(ReadPly, ViewsFitTheFilesCoordinatesIntoTheHalfUnitCube) {
  const Points cube = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}, {0, 0, 6}, {2, 0, 6}, {2, 4, 6}, {0, 4, 6}};
  const Faces quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("cube.ply", MakePly(cube, quads, {"", "ascii", "float", "uchar", "int", 0}))));
  EXPECT_EQ(cube, PositionsOf(m));
  EXPECT_EQ(FitRule::HalfUnitCube, m.fitRule);
  // The start values lie far outside the fitted range, so the first point replaces all of them.
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (const auto& p : FittedPositionsOf(m))
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[std::size_t(k)]);
      hi[k] = std::max(hi[k], p[std::size_t(k)]);
    }
  EXPECT_DOUBLE_EQ(-1.0 / 6, lo[0]);
  EXPECT_DOUBLE_EQ(-1.0 / 3, lo[1]);
  EXPECT_DOUBLE_EQ(-0.5, lo[2]);
  EXPECT_DOUBLE_EQ(1.0 / 6, hi[0]);
  EXPECT_DOUBLE_EQ(1.0 / 3, hi[1]);
  EXPECT_DOUBLE_EQ(0.5, hi[2]);

  // Without extent the positions stay as they are.
  Mesh point;
  // A single vertex has a longest side of 0, which leaves no scale to divide by. The one face
  // names vertex 0 three times and must still load.
  ASSERT_TRUE(Loads(point, dir.Write("point.ply", MakePly({{3, 4, 5}}, {{0, 0, 0}}, {"", "ascii", "float", "uchar", "int", 0}))));
  EXPECT_EQ((Points{{3, 4, 5}}), PositionsOf(point));
  EXPECT_EQ((Points{{3, 4, 5}}), FittedPositionsOf(point));
}

// Also ends the header, so vertex properties have to be put in front of it and data right after
// it. It adds three lines, which counts for the line numbers expected in the failure table.
const char* kTriangleFaces = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

TEST(ReadPly, ColoursAndNormals) {
  TempDir dir;
  // One set of extra vertex properties with the colour and normal it must produce. All three
  // vertices get the same values, so one expected result serves for the whole mesh.
  struct ColourCase {
    const char* name;
    std::string properties;  // after x y z
    std::string values;      // per vertex, after the coordinates
    int colorsGiven, normalsGiven;
    std::array<double, 3> color, normal;
  };
  // Colours of an integer type are bytes, brought to 0 ... 1; real ones are taken as they are.
  const ColourCase cases[] = {
      {"r g b as uchar", "property uchar r\nproperty uchar g\nproperty uchar b\n", "200 100 0", 1, 0,
       {200 / 255.0, 100 / 255.0, 0}, {0, 0, 0}},
      {"red green blue alpha as uchar, as most programs write them",
       "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n", "200 100 0 255", 1, 0,
       {200 / 255.0, 100 / 255.0, 0}, {0, 0, 0}},
      {"red green blue as floats", "property float red\nproperty float green\nproperty float blue\n", "0.5 0.25 1", 1,
       0, {0.5, 0.25, 1}, {0, 0, 0}},
      {"diffuse colours as uchar", "property uchar diffuse_red\nproperty uchar diffuse_green\nproperty uchar diffuse_blue\n",
       "255 0 51", 1, 0, {1, 0, 51 / 255.0}, {0, 0, 0}},
      {"only r and g", "property float r\nproperty float g\n", "0.5 0.25", 1, 0, {0.5, 0.25, 0}, {0, 0, 0}},
      {"colours named otherwise are not colours", "property uchar cr\nproperty uchar cg\nproperty uchar cb\n", "200 100 0",
       0, 0, {1, 1, 1}, {0, 0, 0}},
      {"normals", "property float nx\nproperty float ny\nproperty float nz\n", "0 0.5 2", 0, 1, {1, 1, 1}, {0, 0.5, 2}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n" +
                             c.properties + kTriangleFaces + "0 0 0 " + c.values + "\n1 0 0 " + c.values + "\n0 1 0 " +
                             c.values + "\n3 0 1 2\n";
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write("colours.ply", text)));
    EXPECT_EQ(c.colorsGiven, m.colorsGiven);
    EXPECT_EQ(c.normalsGiven, m.normalsGiven);
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.color[k], m.VertexColor(v)[k]);
        // Normals are compared only where the case declares them; the zeros in the other rows are
        // fillers.
        if (c.normalsGiven) {
          EXPECT_EQ(c.normal[k], m.vertices[v].normal[k]);
        }
      }
  }
}

// A list of 300 corners does not fit a uchar count. In ascii the count is plain text and must be
// read in full although the header says uchar; in binary the layout has to declare ushort. The
// second part covers "vertex_index" as the name of the list.
TEST(ReadPly, LongFaceListsAndTheOtherListName) {
  Points ring;
  std::vector<int> corners;
  for (int k = 0; k < 300; ++k) {
    // The last angle is 299 * 0.02 = 5.98, less than a full turn of about 6.28, so no two points
    // coincide.
    ring.push_back({std::cos(k * 0.02), std::sin(k * 0.02), 0});
    corners.push_back(k);
  }
  TempDir dir;
  for (const Layout& l : {Layout{"ascii, count beyond uchar", "ascii", "float", "uchar", "int", 0},
                          Layout{"binary, ushort count", "binary_little_endian", "float", "ushort", "int", 0}}) {
    SCOPED_TRACE(l.name);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write("long.ply", MakePly(ring, {corners}, l))));
    ASSERT_EQ(1, m.faceCount);
    EXPECT_EQ(corners, FacesOf(m)[0]);
  }
  const std::string text =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_index\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("index.ply", text)));
  EXPECT_EQ((Faces{{0, 1, 2}}), FacesOf(m));
}

// An empty list is just a zero count, with the next property right behind it. The empty faces must
// stay in the mesh as faces without corners, so that the triangle keeps its place as the second
// face.
TEST(ReadPly, EmptyFaceListsInBinaryFiles) {
  TempDir dir;
  for (const char* format : {"binary_little_endian", "binary_big_endian"}) {
    SCOPED_TRACE(format);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write("empty-list.ply", MakePly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{}, {0, 1, 2}, {}},
                                                              {"", format, "float", "uchar", "int", 0}))));
    EXPECT_EQ((Faces{{}, {0, 1, 2}, {}}), FacesOf(m));
  }
}

// The carriage returns must not become part of a keyword, a name or a number. With faces first,
// the indices are read before any vertex data has been seen.
TEST(ReadPly, CrLfHeaderAndFacesBeforeVertices) {
  TempDir dir;
  const std::string text =
      "ply\r\nformat ascii 1.0\r\ncomment faces first\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
      "element vertex 3\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\nend_header\r\n"
      "3 0 1 2\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n";
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("crlf.ply", text)));
  EXPECT_EQ((Faces{{0, 1, 2}}), FacesOf(m));
  EXPECT_EQ(3, m.vertexCount);
}

TEST(ReadPly, Failures) {
  const std::string head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
  const std::string verts = "0 0 0\n1 0 0\n0 1 0\n";
  const std::string binaryHead = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                                 "property float y\nproperty float z\n";
  const std::string shortVertices = binaryHead + "end_header\n" + std::string(20, '\0');  // 36 bytes are needed
  // Two faces, each a list and a float; the second one's float is missing.
  std::string cutFace = binaryHead + "element face 2\nproperty list uchar int vertex_indices\nproperty float q\nend_header\n";
  cutFace += std::string(36, '\0');
  // Explicit lengths are needed because the bytes include zeros, at which a plain C string would
  // end. The first 13 bytes are the count 3 and the indices 0, 1 and 2; four zero bytes for q
  // follow.
  cutFace += std::string("\x03\0\0\0\0\x01\0\0\0\x02\0\0\0", 13) + std::string(4, '\0');
  // The second face has the count 1 and the index 1, and then the data ends.
  cutFace += std::string("\x01\x01\0\0\0", 5);
  std::string bigCount = "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 1\nproperty list char int vertex_indices\nend_header\n";
  // The count is the single byte 0xFF, which means -1 as the signed type char but would be 255 as
  // uchar.
  bigCount += std::string(12, '\0') + std::string(1, char(-1)) + std::string(8, '\0');
  // Each row holds a name, the file's content, the expected error code, a line number or -1, and a
  // piece of the message. Messages count instances and faces from 1 ("instance 2 of 2"), but name
  // vertices by their index in the file, so "vertex 3" is one past the last of three. The huge
  // vertex count must be refused from its header line, by comparison with the size of the data.
  // 1e999 is beyond the range of a double and so does not give a finite value.
  ExpectFailures(
      {
          {"an empty file", "", FileError::BadHeader, -1, "not a PLY file"},
          {"not a PLY file", "solid cube\n", FileError::BadHeader, -1, "not a PLY file"},
          {"no format line", "ply\nelement vertex 0\nend_header\n", FileError::BadHeader, 3, "no format line"},
          {"header without its end", "ply\nformat ascii 1.0\nelement vertex 3\n", FileError::Truncated, -1, "end_header"},
          {"unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n", FileError::BadHeader, 2,
           "binary_middle_endian"},
          {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty real x\nend_header\n", FileError::BadHeader,
           4, "needs a type"},
          {"property before element", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", FileError::BadHeader, 3,
           "before any element"},
          {"two billion vertices in a small file",
           "ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\nend_header\n0\n", FileError::TooLarge, 3,
           "2000000000 instances"},
          {"vertices without properties", "ply\nformat ascii 1.0\nelement vertex 2000000000\nend_header\n",
           FileError::BadHeader, 3, "declares no properties"},
          {"binary vertices beyond the data", shortVertices, FileError::TooLarge, 3, "3 instances"},
          {"binary data cut short", cutFace, FileError::Truncated, -1, "instance 2 of 2"},
          {"a negative list count", bigCount, FileError::BadValue, -1, "negative count"},
          {"a word in the data", head + kTriangleFaces + "0 0 0\n1 zero 0\n0 1 0\n3 0 1 2\n", FileError::BadNumber, 11,
           "\"zero\""},
          {"index beyond the vertices", head + kTriangleFaces + verts + "3 0 1 3\n", FileError::IndexOutOfRange, 13,
           "vertex 3"},
          {"index beyond the vertices, faces first",
           "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nelement vertex 3\n"
           "property float x\nproperty float y\nproperty float z\nend_header\n3 0 1 7\n" + verts,
           FileError::IndexOutOfRange, -1, "face 1 of 1"},
          {"no vertex element", "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n",
           FileError::BadHeader, -1, "no \"vertex\" element"},
          {"a face list longer than the file",
           head + kTriangleFaces + verts + "200 0 1 2\n", FileError::BadValue, -1, "more than the rest of the file"},
          {"an infinite coordinate", head + kTriangleFaces + "0 0 0\n1e999 0 0\n0 1 0\n3 0 1 2\n", FileError::BadValue,
           -1, "finite"},
      },
      ".ply");
}

TEST(PlyReader, ConvertsEveryTypeInBothByteOrders) {
  const char* types[] = {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"};
  // The values are chosen to show a wrong width or sign: 200 does not fit a signed byte, 60000
  // exceeds the 32767 of a short and 4000000000 the 2147483647 of an int. 1.5 is exact as a float,
  // so all eight compare exactly as doubles.
  const double values[] = {-5, 200, -30000, 60000, -2000000000, 4000000000.0, 1.5, -2.25};
  for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
    SCOPED_TRACE(format);
    std::string text = std::string("ply\nformat ") + format + " 1.0\nelement sample 1\n";
    for (const char* t : types) text += std::string("property ") + t + " " + t + "Value\n";
    text += "end_header\n";
    // No EndRecord here, so the ascii record ends with the text itself instead of a newline.
    for (int k = 0; k < 8; ++k) Put(text, types[k], values[k], format);
    PlyReader ply;
    FileReport report;
    ASSERT_EQ(1, ply.Open(text.data(), text.size(), "sample.ply", &report)) << report.message;
    ASSERT_EQ(1, ply.SelectElement(0, &report));
    double got[8] = {};
    // The last argument is the byte offset at which ReadInstance stores the value, so property k
    // lands in got[k].
    for (int k = 0; k < 8; ++k)
      ASSERT_TRUE(ply.RequestProperty((std::string(types[k]) + "Value").c_str(), PlyType::Float64, sizeof(double) * k));
    EXPECT_FALSE(ply.RequestProperty("missing", PlyType::Float64, 0));
    ASSERT_EQ(1, ply.ReadInstance(got, &report)) << report.message;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(values[k], got[k]) << types[k];
    EXPECT_EQ(0, ply.ReadInstance(got, &report));  // no instance left
  }
}

// Wrapped into an int, 4000000000 would become -294967296. The read must fail instead; as 0 is
// also the answer when no instance is left, the error code is what tells the two apart.
TEST(PlyReader, ValuesThatDoNotFitTheRequestedType) {
  const std::string text = "ply\nformat ascii 1.0\nelement sample 1\nproperty uint big\nend_header\n4000000000\n";
  PlyReader ply;
  FileReport report;
  ASSERT_EQ(1, ply.Open(text.data(), text.size(), "sample.ply", &report));
  ASSERT_EQ(1, ply.SelectElement(0, &report));
  ASSERT_TRUE(ply.RequestProperty("big", PlyType::Int32, 0));
  int value = 0;
  EXPECT_EQ(0, ply.ReadInstance(&value, &report));
  EXPECT_EQ(FileError::BadValue, report.code);
  EXPECT_NE(std::string::npos, report.message.find("out of range")) << report.message;
}

// The data holds 1 and 2 for element a and 3 for element b. Only the 1 is read before b is
// selected, so getting 3 shows that the 2 was passed over. Properties are requested anew after
// each selection, and going back to an earlier element is refused.
TEST(PlyReader, ElementsAreReadInHeaderOrder) {
  const std::string text =
      "ply\nformat ascii 1.0\nelement a 2\nproperty int v\nelement b 1\nproperty int w\nend_header\n1\n2\n3\n";
  PlyReader ply;
  FileReport report;
  ASSERT_EQ(1, ply.Open(text.data(), text.size(), "order.ply", &report));
  ASSERT_EQ(1, ply.SelectElement(0, &report));
  ASSERT_TRUE(ply.RequestProperty("v", PlyType::Int32, 0));
  int v = 0;
  ASSERT_EQ(1, ply.ReadInstance(&v, &report));
  EXPECT_EQ(1, v);
  // The rest of element a is skipped.
  ASSERT_EQ(1, ply.SelectElement(1, &report));
  ASSERT_TRUE(ply.RequestProperty("w", PlyType::Int32, 0));
  ASSERT_EQ(1, ply.ReadInstance(&v, &report));
  EXPECT_EQ(3, v);
  EXPECT_EQ(0, ply.SelectElement(0, &report));
}

// The saved text is compared byte for byte, including the blank after the last index of each face.
// The flags and texcoord properties of the input do not appear in the output.
TEST(WritePly, ExactLinesAndRoundTrip) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("in.ply", MakePly(kPyramid, kPyramidFaces, {"", "ascii", "float", "uchar", "int", 0}))));
  const std::string out = dir.Path("out.ply");
  FileReport report;
  ASSERT_EQ(1, m.Save(out.c_str(), &report)) << report.message;
  EXPECT_EQ(
      "ply\nformat ascii 1.0\ncomment generated by tavo_vc7\nelement vertex 5\nproperty float32 x\nproperty float32 y\n"
      "property float32 z\nelement face 5\nproperty list uint8 int32 vertex_indices\nend_header\n"
      "0 0 0\n2 0 0\n2 2 0\n0 2 0\n1 1 3\n"
      "4 0 3 2 1 \n3 0 1 4 \n3 1 2 4 \n3 2 3 4 \n3 3 0 4 \n",
      ReadFile(out));
  EXPECT_EQ("", report.warning);
  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  EXPECT_EQ(FacesOf(m), FacesOf(back));
  EXPECT_EQ(PositionsOf(m), PositionsOf(back));
}

// A scan in a national grid: coordinates that need 15 digits, as double properties in
// every layout; read as doubles, and written back as float64.
TEST(ReadPly, GeoreferencedDoublesKeepEveryDigit) {
  const Points scan = {{512345.678901234, 6789012.34567891, 123.456789012345},
                       {512346.678901234, 6789012.34567891, 123.456789012345},
                       {512345.678901234, 6789013.84567891, 124.000000000001}};
  TempDir dir;
  for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
    SCOPED_TRACE(format);
    Mesh m;
    // The expected numbers hold only if no step passes through a float: near 512345 floats are
    // 1/32 apart, and near 6789012 they are 0.5 apart.
    ASSERT_TRUE(LoadsFromMemory(m, "scan.ply", MakePly(scan, {{0, 1, 2}}, {"", format, "double", "uchar", "int", 0})));
    EXPECT_EQ(scan, PositionsOf(m));
    EXPECT_EQ(512345.678901234, m.vertices[0].pos[0]);
    EXPECT_EQ(6789012.34567891, m.vertices[0].pos[1]);
    const std::string out = dir.Path("scan-out.ply");
    FileReport report;
    ASSERT_EQ(1, m.Save(out.c_str(), &report)) << report.message;
    const std::string text = ReadFile(out);
    EXPECT_NE(std::string::npos, text.find("property float64 x\nproperty float64 y\nproperty float64 z\n")) << text;
    EXPECT_NE(std::string::npos, text.find("512345.678901234 6789012.34567891 123.456789012345\n")) << text;
    Mesh back;
    ASSERT_TRUE(Loads(back, out));
    EXPECT_EQ(scan, PositionsOf(back));
  }
  // Float properties of the same scan are the floats nearest the values, as a binary file
  // holds them, and are written back as float32.
  Mesh single;
  ASSERT_TRUE(LoadsFromMemory(single, "single.ply", MakePly(scan, {{0, 1, 2}}, {"", "ascii", "float", "uchar", "int", 0})));
  // The ascii text still holds all digits, so the reader itself has to round to the declared type:
  // 512345.678901234 becomes 512345.6875.
  EXPECT_EQ(double(float(512345.678901234)), single.vertices[0].pos[0]);
  const std::string out = dir.Path("single-out.ply");
  ASSERT_EQ(1, single.Save(out.c_str()));
  EXPECT_NE(std::string::npos, ReadFile(out).find("property float32 x\n"));
  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  EXPECT_EQ(PositionsOf(single), PositionsOf(back));
}

// A uint8 count ends at 255, so for 260 corners the writer must declare int32 for the count.
// Loading the result again shows that the declaration and the data agree.
TEST(WritePly, FacesOfMoreThan255CornersDeclareAWiderCount) {
  Points ring;
  std::vector<int> corners;
  for (int k = 0; k < 260; ++k) {
    ring.push_back({std::cos(k * 0.02), std::sin(k * 0.02), 0});
    corners.push_back(k);
  }
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("in.ply", MakePly(ring, {corners}, {"", "binary_little_endian", "float", "ushort", "int", 0}))));
  const std::string out = dir.Path("out.ply");
  ASSERT_EQ(1, m.Save(out.c_str()));
  EXPECT_NE(std::string::npos, ReadFile(out).find("property list int32 int32 vertex_indices\n"));
  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  EXPECT_EQ((Faces{corners}), FacesOf(back));
}

}  // namespace

namespace {

// The corners lie at distance 1 on the axes, so the box has side 2 around the origin and fitting
// halves the coordinates. Eight triangles close the surface, hence no boundary vertices.
TEST(ReadPly, BundledExampleWithNormalsAndColours) {
  Mesh m;
  ASSERT_TRUE(Loads(m, ExamplePath("octahedron.ply")));
  EXPECT_EQ(6, m.vertexCount);
  EXPECT_EQ(8, m.faceCount);
  EXPECT_EQ(0, BoundaryVertices(m));
  EXPECT_EQ(1, m.normalsGiven);
  EXPECT_EQ(1, m.colorsGiven);
  EXPECT_EQ((Points{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}), PositionsOf(m));
  EXPECT_EQ((Points{{0.5, 0, 0}, {-0.5, 0, 0}, {0, 0.5, 0}, {0, -0.5, 0}, {0, 0, 0.5}, {0, 0, -0.5}}), FittedPositionsOf(m));
  EXPECT_EQ((std::array<double, 3>{1, 0, 0}), (std::array<double, 3>{m.VertexColor(0)[0], m.VertexColor(0)[1], m.VertexColor(0)[2]}));
  EXPECT_EQ((std::array<double, 3>{0, 0, -1}), NormalsOf(m)[5]);
}

}  // namespace
