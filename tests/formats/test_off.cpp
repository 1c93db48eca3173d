/*
 * Checks that the many layouts of OFF text load as the same mesh, that malformed ones fail with
 * the right error and place, and that a saved mesh loads back unchanged. The layout and failure
 * cases are read from memory, the others from files. Indices in OFF count from 0 as in the mesh,
 * so face lines and expected faces show the same numbers. Reading depends on order: keyword,
 * counts, vertices, then faces, and the truncated texts stop at each of these stages.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"
#include "SourcePaths.h"

using namespace readertest;

namespace {

// The triangle (0,0,0) (2,0,0) (0,1,0) of the files below, and where a view places it.
const Points kFileTriangle = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
// The box is 2 by 1 by 0 with its centre at (1, 0.5, 0), and half its longest side is 1, so
// fitting only shifts the points: (0,0,0) becomes (-1,-0.5,0). These values are exact in binary,
// so they can be compared with ==.
const Points kTriangle = {{-1, -0.5, 0}, {1, -0.5, 0}, {-1, 0.5, 0}};

// There is no expected result here because all layouts must give the one triangle above.
struct OffCase {
  const char* name;
  std::string text;
};

TEST(ReadOff, LayoutsOtherToolsWrite) {
  // Normals, colours and texture coordinates after a position are passed over, and so are colours
  // after a face's indices. COFF rows come with three or four colour values, so the keyword alone
  // does not tell how many numbers a vertex has. In plain OFF a second vertex may follow on the
  // same line.
  const OffCase cases[] = {
      {"counts on the second line", "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2\n"},
      {"counts on the keyword line", "OFF 3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2\n"},
      {"no edge count", "OFF\n3 1\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2\n"},
      {"comments and blank lines everywhere",
       "# made by a tool\n\nOFF # keyword\n# counts next\n3 1 0\n\n0 0 0 # first\n# between\n2 0 0\n0 1 0\n\n# faces\n3 0 1 2\n#end\n"},
      {"CR LF and tabs", "OFF\r\n3\t1\t0\r\n0\t0 0\r\n2 0 0\r\n0 1 0\r\n3\t0 1 2\r\n"},
      {"a colour after the face indices", "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2 255 0 0\n"},
      {"a float colour with alpha after the face", "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2 0.5 0.5 0.5 1.0\n"},
      {"COFF with RGBA per vertex", "COFF\n3 1 0\n0 0 0 255 0 0 255\n2 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n"},
      {"COFF with three colour values", "COFF\n3 1 0\n0 0 0 1 0 0\n2 0 0 0 1 0\n0 1 0 0 0 1\n3 0 1 2\n"},
      {"NOFF", "NOFF\n3 1 0\n0 0 0 0 0 1\n2 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n"},
      {"CNOFF", "CNOFF\n3 1 0\n0 0 0 0 0 1 1 1 1 1\n2 0 0 0 0 1 1 1 1 1\n0 1 0 0 0 1 1 1 1 1\n3 0 1 2\n"},
      {"STOFF", "STOFF\n3 1 0\n0 0 0 0 0\n2 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n"},
      {"a keyword with more letters after OFF", "OFFX\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2\n"},
      {"several vertices on one line", "OFF\n3 1 0\n0 0 0 2 0 0\n0 1 0\n3 0 1 2\n"},
      {"a byte-order mark", "\xEF\xBB\xBFOFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2\n"},
      {"no line end at the end", "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0\n3 0 1 2"},
  };
  for (const OffCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(LoadsFromMemory(m, "case.off", c.text));
    EXPECT_EQ(kFileTriangle, PositionsOf(m));
    EXPECT_EQ(FitRule::UnitCube, m.fitRule);
    EXPECT_EQ(kTriangle, FittedPositionsOf(m));
    EXPECT_EQ((Faces{{0, 1, 2}}), FacesOf(m));
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

TEST(ReadOff, PolygonsAndSmallFaces) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("quad.off", "OFF\n4 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n2 0 2\n0\n")));
  // Faces with two corners or none are kept, unlike in OBJ, where short faces are dropped. Keeping
  // them leaves face numbers as in the file.
  EXPECT_EQ((Faces{{0, 1, 2, 3}, {0, 2}, {}}), FacesOf(m));
  // One half-edge per corner: 4 + 2 + 0.
  EXPECT_EQ(6, m.halfEdgeCount);
  EXPECT_TRUE(HasMeshInvariants(m));

  Mesh empty;
  ASSERT_TRUE(Loads(empty, dir.Write("empty.off", "OFF\n0 0 0\n")));
  EXPECT_EQ(0, empty.vertexCount);
}

TEST(ReadOff, Failures) {
  const std::string v3 = "0 0 0\n1 0 0\n0 1 0\n";
  ExpectFailures(
      {
          {"an empty file", "", FileError::BadHeader, -1, "keyword OFF"},
          {"lower-case keyword", "off\n3 1 0\n" + v3 + "3 0 1 2\n", FileError::BadHeader, 1, "\"off\""},
          {"four-dimensional", "4OFF\n3 1 0\n", FileError::Unsupported, 1, "not supported"},
          {"n-dimensional", "nOFF\n3\n3 1 0\n", FileError::Unsupported, 1, "not supported"},
          {"binary without its counts", "OFF BINARY\n", FileError::Truncated, -1, "ends before its counts"},
          {"no counts", "OFF\n# nothing\n", FileError::Truncated, -1, "vertex count"},
          {"a word as count", "OFF\nthree 1 0\n", FileError::BadNumber, 2, "\"three\""},
          {"negative count", "OFF\n-3 1 0\n", FileError::BadValue, 2, "negative"},
          {"two billion vertices in a small file", "OFF\n2000000000 1 0\n0 0 0\n", FileError::TooLarge, 2,
           "more than the file's"},
          {"truncated in the vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n", FileError::Truncated, -1, "vertex 3 of 3"},
          {"truncated in a number's place", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1", FileError::Truncated, -1, "vertex 3 of 3"},
          {"a letter among the coordinates", "OFF\n3 1 0\n0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n", FileError::BadNumber, 4,
           "\"x\""},
          {"an infinite coordinate", "OFF\n3 1 0\n0 0 0\n1e999 0 0\n0 1 0\n3 0 1 2\n", FileError::BadValue, 4,
           "finite"},
          {"truncated in the faces", "OFF\n3 2 0\n" + v3 + "3 0 1 2\n", FileError::Truncated, -1, "face 2 of 2"},
          {"a face shorter than its count", "OFF\n3 1 0\n" + v3 + "3 0 1\n", FileError::Truncated, 6,
           "2 of its 3 vertex indices"},
          {"index beyond the vertices", "OFF\n3 1 0\n" + v3 + "3 0 1 3\n", FileError::IndexOutOfRange, 6, "vertex 3"},
          {"negative index", "OFF\n3 1 0\n" + v3 + "3 0 -1 2\n", FileError::IndexOutOfRange, 6, "vertex -1"},
          {"a real as an index", "OFF\n3 1 0\n" + v3 + "3 0 1.5 2\n", FileError::BadNumber, 6, "\"1.5\""},
          {"a negative corner count", "OFF\n3 1 0\n" + v3 + "-3 0 1 2\n", FileError::BadValue, 6, "-3 corners"},
          {"a corner count too large to store", "OFF\n3 1 0\n" + v3 + "40000 0 1 2\n", FileError::TooLarge, 6,
           "40000 corners"},
      },
      ".off", /*fromMemory=*/true);
}

TEST(WriteOff, ExactLinesAndRoundTrip) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("in.off", "OFF\n5 2 0\n0 0 0\n2 0 0\n2 1 0\n0 1 0\n1 2 0\n4 0 1 2 3\n3 3 2 4\n")));
  const std::string out = dir.Path("out.off");
  FileReport report;
  ASSERT_EQ(1, m.Save(out.c_str(), &report)) << report.message;
  // The whole output is compared: lines end in a plain LF, each vertex and face line has a blank
  // after its last number, and the edge count is written as 0.
  EXPECT_EQ(
      "OFF\n5 2 0\n"
      "0 0 0 \n2 0 0 \n2 1 0 \n0 1 0 \n1 2 0 \n"
      "4 0 1 2 3 \n3 3 2 4 \n",
      ReadFile(out));
  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  EXPECT_EQ(FacesOf(m), FacesOf(back));
  // Positions are compared exactly, so the written text must lose no digits and saving must use
  // the file's coordinates, not the fitted ones.
  EXPECT_EQ(PositionsOf(m), PositionsOf(back));
}

}  // namespace

namespace {

TEST(ReadOff, BundledExampleIsClosed) {
  Mesh m;
  ASSERT_TRUE(Loads(m, ExamplePath("pyramid.off")));
  EXPECT_EQ(5, m.vertexCount);
  EXPECT_EQ((Faces{{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}), FacesOf(m));
  // The base 0 3 2 1 runs against the sides: it goes from 1 to 0 where side 0 1 4 goes from 0 to
  // 1. Each of the eight edges is thus used once in each direction, which leaves no boundary.
  // Turning one face round in the example would break this.
  EXPECT_EQ(0, BoundaryVertices(m));
}

}  // namespace
