/*
 * Tests the STL reader, for ASCII and binary files, and the binary STL writer. STL repeats a
 * position at every triangle that uses it, so the main question is whether equal positions are
 * merged into shared vertices, numbered by first use. Small files are built from a tetrahedron by
 * the two text and byte builders and compared with a fixed result; large ones come from a
 * generated grid, compared with a simple map-based merge under several thread counts. The last
 * test saves a cube, inspects the bytes and reads them back.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EnvScope.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

// A closed tetrahedron, outward-facing triangles.
const Points kTetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// The file names these corners in the order 0, 2, 1, 3, and the reader numbers them as they
// appear. Its vertex 1 is therefore (0, 1, 0) and its vertex 2 is (1, 0, 0), which turns the face
// {0, 1, 3} into {0, 2, 3} in the merged list.
const Faces kTetraFaces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};

// Numbers come out with six decimals, so a zero is written as 0.000000; the signed-zero case
// searches for exactly that text.
std::string AsciiStl(const Points& p, const Faces& faces, const char* lineEnd = "\n") {
  std::string s = std::string("solid tetra made by hand") + lineEnd;
  for (const auto& f : faces) {
    s += std::string("  facet normal 0 0 0") + lineEnd + "    outer loop" + lineEnd;
    for (int v : f)
      s += "      vertex " + std::to_string(p[std::size_t(v)][0]) + " " + std::to_string(p[std::size_t(v)][1]) + " " +
           std::to_string(p[std::size_t(v)][2]) + lineEnd;
    s += std::string("    endloop") + lineEnd + "  endfacet" + lineEnd;
  }
  return s + "endsolid tetra" + lineEnd;
}

void PutFloat(std::string& s, float f) {
  char b[4];
  std::memcpy(b, &f, 4);  // the machine is little-endian, as the format
  s.append(b, 4);
}

// Lays out an 80-byte header, a 4-byte triangle count, and 50 bytes per triangle: 12 for the
// normal, 36 for three corners and 2 left zero. Four triangles take 84 + 4 * 50 = 284 bytes. The
// title is padded with zero bytes, or cut, to fill exactly 80.
std::string BinaryStl(const Points& p, const Faces& faces, const std::string& title = "made by hand") {
  std::string s = title;
  s.resize(80, '\0');
  const std::uint32_t n = std::uint32_t(faces.size());
  s.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& f : faces) {
    for (int k = 0; k < 3; ++k) PutFloat(s, 0);
    for (int v : f)
      for (int k = 0; k < 3; ++k) PutFloat(s, float(p[std::size_t(v)][k]));
    s.append(2, '\0');
  }
  return s;
}

// Vertices are numbered in the order the triangles first name their positions.
const Faces kMergedFaces = {{0, 1, 2}, {0, 2, 3}, {2, 1, 3}, {1, 0, 3}};
// The file's positions, and where a view places them.
const Points kMergedPositions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
// The box from 0 to 1 is centred at 0.5 and doubled, so 0 goes to -1 and 1 to 1.
const Points kFittedPositions = {{-1, -1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}};

// Holds for any file of this tetrahedron whose triangles come in the order of the face list. A
// surface with unmerged corners would fail on the vertex count, and also on the boundary and twin
// checks.
void ExpectTetra(const Mesh& m) {
  EXPECT_EQ(4, m.vertexCount);
  EXPECT_EQ(kMergedFaces, FacesOf(m));
  EXPECT_EQ(kMergedPositions, PositionsOf(m));
  EXPECT_EQ(FitRule::UnitCube, m.fitRule);
  EXPECT_EQ(kFittedPositions, FittedPositionsOf(m));
  EXPECT_EQ(0, BoundaryVertices(m));
  EXPECT_TRUE(HasMeshInvariants(m));
  for (int h = 0; h < m.halfEdgeCount; ++h) EXPECT_GE(m.Twin(h), 0);
}

TEST(ReadStl, MergesEqualPositionsIntoAClosedSurface) {
  struct StlCase {
    const char* name;
    std::string bytes;
  };
  std::string upper = AsciiStl(kTetra, kTetraFaces);
  for (const char* w : {"solid", "facet", "normal", "outer", "loop", "vertex", "endloop", "endfacet", "endsolid"}) {
    std::string up = w;
    for (char& ch : up) ch = char(ch - 'a' + 'A');
    for (std::size_t at = upper.find(w); at != std::string::npos; at = upper.find(w, at + up.size()))
      upper.replace(at, up.size(), up);
  }
  // Each solid holds half of the triangles, so the surface closes only if positions are merged
  // across solids as well as within one.
  std::string twoSolids = AsciiStl(kTetra, {kTetraFaces[0], kTetraFaces[1]}) + AsciiStl(kTetra, {kTetraFaces[2], kTetraFaces[3]});
  std::string signedZero = AsciiStl(kTetra, kTetraFaces);
  // The 15 characters are the word vertex, a space and 0.000000. Only the first corner's x gets
  // the minus sign; the other corners at the origin keep a plain 0 and must still share its
  // vertex.
  signedZero.replace(signedZero.find("vertex 0.000000"), 15, "vertex -0.000000");
  const StlCase cases[] = {
      {"ascii", AsciiStl(kTetra, kTetraFaces)},
      {"ascii with CR LF", AsciiStl(kTetra, kTetraFaces, "\r\n")},
      {"ascii in capitals", upper},
      {"ascii, two solids", twoSolids},
      {"ascii, -0 and 0 are one position", signedZero},
      {"binary", BinaryStl(kTetra, kTetraFaces)},
      {"binary whose header starts with solid", BinaryStl(kTetra, kTetraFaces, "solid tetra")},
      {"binary with bytes after the triangles", BinaryStl(kTetra, kTetraFaces) + "padding"},
  };
  TempDir dir;
  for (const StlCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write("tetra.stl", c.bytes)));
    ExpectTetra(m);
  }
}

TEST(ReadStl, Failures) {
  std::string nan = BinaryStl(kTetra, kTetraFaces);
  const float q = std::nanf("");  // the first coordinate of triangle 2
  // Skips the header and count (84), triangle 1 (50) and the normal of triangle 2 (12).
  std::memcpy(&nan[84 + 50 + 12], &q, 4);
  std::string ascii = AsciiStl(kTetra, kTetraFaces);
  ExpectFailures(
      {
          {"binary cut short", BinaryStl(kTetra, kTetraFaces).substr(0, 84 + 50 * 3), FileError::Truncated, -1,
           "needs 284 bytes"},
          {"too short for either kind", "abc", FileError::BadHeader, -1, "not an STL file"},
          {"ascii without endloop", ascii.substr(0, ascii.find("endloop")) + "endfacet\n", FileError::BadHeader, 7,
           "\"endloop\""},
          {"ascii cut short", ascii.substr(0, ascii.find("endloop")), FileError::Truncated, -1, "end of the file"},
          {"ascii vertex with a word", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 zero 0\n", FileError::BadNumber, 4,
           "\"zero\""},
          {"ascii facet of two vertices", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\nendsolid\n",
           FileError::BadValue, 7, "2 vertices"},
          {"binary NaN coordinate", nan, FileError::BadValue, -1, "triangle 2 of 4"},
      },
      ".stl");
}

// A large triangle soup: a grid of n x n points, two triangles per cell, row by row (as
// files mostly hold them: most positions are named again nearby) or in shuffled order with
// shuffled corners. On a flat grid the zeros alternate in sign.
struct Soup {
  Points points;
  Faces triangles;
  Soup(int n, bool flat, bool shuffled = true) {
    // The point at column i and row j gets the index j * n + i, which the triangles below rely on.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        points.push_back({i * 0.125, j * 0.375, flat ? ((i + j) % 2 ? -0.0 : 0.0) : std::sin(i * 0.3) * std::cos(j * 0.2)});
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        // The corners run around the cell, with c diagonally across from a, and both triangles
        // share the edge from a to c.
        const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
      }
    // A fixed seed gives the same soup on every run.
    std::mt19937 random(17);
    if (shuffled) std::shuffle(triangles.begin(), triangles.end(), random);
    // Runs for ordered soups too. Rotating changes which corner a triangle names first, and with
    // it the vertex numbering, but keeps the triangle's orientation.
    for (auto& t : triangles) std::rotate(t.begin(), t.begin() + int(random() % 3), t.end());
  }
};

// What the reader must give, found the plain way: the floats' bits (-0 as 0) numbered in
// the order the corners first name them.
void ExpectedMerge(const Soup& soup, Points& positions, Faces& faces) {
  std::map<std::array<std::uint32_t, 3>, int> number;
  for (const auto& t : soup.triangles) {
    std::vector<int> face;
    for (int v : t) {
      std::array<std::uint32_t, 3> key;
      for (int k = 0; k < 3; ++k) {
        // Adding +0 turns -0 into +0 and leaves other values as they are, so both zeros get the
        // same bits and the same key.
        const float f = float(soup.points[std::size_t(v)][k]) + 0.0f;
        key[std::size_t(k)] = std::bit_cast<std::uint32_t>(f);
      }
      // The current size is the number a new position would get. If the key is already there,
      // emplace changes nothing and returns the entry with its earlier number.
      const auto [it, added] = number.emplace(key, int(positions.size()));
      if (added) positions.push_back({std::bit_cast<float>(key[0]), std::bit_cast<float>(key[1]), std::bit_cast<float>(key[2])});
      face.push_back(it->second);
    }
    faces.push_back(face);
  }
}

TEST(ReadStl, LargeBinaryFilesMergeAsThePlainWayOnAnyThreadCount) {
  TempDir dir;
  struct Variant {
    bool flat;
    bool strayNormals;  // the normals hold bytes that are no normal: they are not read
    bool shuffled;
  };
  for (const Variant variant : {Variant{false, false, true}, Variant{true, false, true}, Variant{false, true, true},
                                Variant{false, false, false}, Variant{true, true, false}}) {
    const bool flat = variant.flat;
    const Soup soup(230, flat, variant.shuffled);  // 104,882 triangles: many buckets, windows and pieces
    Points positions;
    Faces faces;
    ExpectedMerge(soup, positions, faces);
    // Confirms that all 52,900 grid points are used and stay distinct as floats, so the expected
    // merge is neither too coarse nor too fine.
    ASSERT_EQ(230u * 230u, positions.size());
    std::string bytes = BinaryStl(soup.points, soup.triangles);
    if (variant.strayNormals)
      for (std::size_t t = 0; t < soup.triangles.size(); ++t)
        for (std::size_t k = 0; k < 3; ++k) {
          // NaN, or numbers like corner and vertex numbers, with the top bit and without.
          const std::uint32_t stray[3] = {0x7fc00000u, std::uint32_t(3 * t + 1) | 0x80000000u, std::uint32_t(t / 2)};
          // The offset reaches component k of triangle t's normal. Adding t to k shifts the three
          // patterns from one triangle to the next: triangle 0 starts with the NaN, triangle 1
          // with the number that has its top bit set.
          std::memcpy(&bytes[84 + 50 * t + 4 * k], &stray[(t + k) % 3], 4);
        }
    const std::string path = dir.Write("soup.stl", bytes);
    // From disk a window at a time, or all bytes at once (which differ in nothing else).
    for (const char* threads : {"1", "3", "8"})
      for (const bool fromDisk : {true, false}) {
        // The in-memory load runs with three threads only, which makes four loads per variant.
        if (!fromDisk && threads[0] != '3') continue;
        SCOPED_TRACE(std::string(flat ? "flat" : "wavy") + (variant.shuffled ? " shuffled" : " ordered") +
                     (variant.strayNormals ? " grid, stray normals," : " grid") + " on " + threads + " threads" +
                     (fromDisk ? " from disk" : " from memory"));
        // Has to stay alive through the load, so it is a named object that lasts to the end of the
        // loop body.
        ThreadCountScope scope(threads);
        Mesh m;
        ASSERT_TRUE(fromDisk ? Loads(m, path) : LoadsFromMemory(m, "soup.stl", bytes));
        EXPECT_EQ(faces, FacesOf(m));
        ASSERT_EQ(int(positions.size()), m.vertexCount);
        // Compares bytes because == takes -0 and 0 as equal; a vertex that kept -0 from a flat
        // grid would go unnoticed otherwise. Counting matches gives one result instead of a
        // message per vertex.
        int sameBits = 0;
        for (int v = 0; v < m.vertexCount; ++v)
          sameBits += std::memcmp(positions[std::size_t(v)].data(), m.vertices[v].pos, sizeof(double) * 3) == 0;
        EXPECT_EQ(m.vertexCount, sameBits);
        EXPECT_TRUE(HasMeshInvariants(m));
      }
  }
}

TEST(ReadStl, LargeBinaryFilesNameTheFirstTriangleThatIsNotFinite) {
  const Soup soup(230, false);
  const std::string good = BinaryStl(soup.points, soup.triangles);
  const std::size_t T = soup.triangles.size();
  struct Bad {
    std::vector<std::size_t> triangles;  // each gets an infinite or NaN coordinate
    std::size_t first;
  };
  // Triangles count from 0 here and from 1 in the message. The second case lists its bad triangles
  // out of order and far apart: 50001 must be named, as triangle 50002, whichever is found first.
  const Bad cases[] = {{{T - 1}, T - 1}, {{T - 1, 70000, 50001}, 50001}, {{90000, 0}, 0}};
  TempDir dir;
  for (const Bad& c : cases) {
    std::string bytes = good;
    for (std::size_t t : c.triangles) {
      // Odd triangles get NaN, even ones minus infinity.
      const float bad = t % 2 ? std::nanf("") : -INFINITY;
      // Behind the 12 bytes of the normal, t % 3 picks the corner and t % 2 its x or y. Triangle
      // 70000 is hit in the x of its second corner, triangle 50001 in the y of its first.
      std::memcpy(&bytes[84 + 50 * t + 12 + 12 * (t % 3) + 4 * (t % 2)], &bad, 4);
    }
    const std::string path = dir.Write("bad.stl", bytes);
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(fmt::format("first {} on {} threads", c.first, threads));
      ThreadCountScope scope(threads);
      Mesh m;
      FileReport report;
      EXPECT_EQ(0, m.Load(path.c_str(), &report));
      EXPECT_EQ(FileError::BadValue, report.code);
      EXPECT_NE(std::string::npos, report.message.find(fmt::format("triangle {} of {} ", c.first + 1, T))) << report.message;
      // A failed load must leave no faces behind.
      EXPECT_EQ(0, m.faceCount);
    }
  }
}

TEST(WriteStl, BinaryFansWithTheFaceNormals) {
  TempDir dir;
  Mesh cube;
  // Six quads, each written as a fan of two triangles, make the 12 triangles and 684 bytes
  // expected below.
  ASSERT_TRUE(Loads(cube, dir.Write("cube.off",
                                    "OFF\n8 6 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
                                    "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n")));
  const std::string out = dir.Path("cube.stl");
  FileReport report;
  ASSERT_EQ(1, cube.Save(out.c_str(), &report)) << report.message;
  const std::string bytes = ReadFile(out);
  ASSERT_EQ(84u + 50u * 12u, bytes.size());
  // ASCII files begin with this word, so a binary header should not.
  EXPECT_NE("solid", bytes.substr(0, 5));
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 80, 4);
  EXPECT_EQ(12u, n);
  for (int t = 0; t < 12; ++t) {
    float normal[3];
    std::memcpy(normal, bytes.data() + 84 + 50 * t, 12);
    // Triangles 2k and 2k + 1 come from face k, hence t / 2; both carry that face's normal,
    // rounded to float.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(float(cube.faces[t / 2].normal[k]), normal[k]) << "triangle " << t;
  }
  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  // Reading back merges the 36 written corners into the cube's 8 vertices, while the quads stay
  // split into triangles.
  EXPECT_EQ(8, back.vertexCount);
  EXPECT_EQ(12, back.faceCount);
  EXPECT_EQ(0, BoundaryVertices(back));
  EXPECT_TRUE(HasMeshInvariants(back));
}

}  // namespace
