/*
 * Tests the M format from single lines up to whole files. The line parsers come first, then the
 * quick readers, which must agree with the parsers on each line they accept. After that files are
 * loaded through Mesh::Load, LoadFromMemory or ReadMFile, covering ids, tags, normals, wedges and
 * refused records, followed by the splitting of vertices by their corners. The last tests cover
 * the writer, the progress calls and the independence from the locale. File tests share a fixture
 * that gives each its own temporary folder.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FileReport.h"
#include "Formats.h"
#include "MFormat.h"
#include "MRecords.h"
#include "Mesh.h"
#include "MeshTestUtil.h"
#include "Progress.h"
#include "ReaderTestUtil.h"
#include "TestFiles.h"

using readertest::FittedPositionsOf;
using readertest::Points;
using readertest::PositionsOf;

namespace {

// ---------------------------------------------------------------------------------------
// Line parsers

TEST(ParseVertexLine, StoresWhatFitsTheGrammar) {
  struct Case {
    const char* line;
    bool ok;
    double pos[3];
    bool normal, uv;
  };
  // A failed parse keeps what was read before the fault: "Vertex 1 1 2" leaves the position (1, 2,
  // 0), and a fault inside the braces keeps the attributes before it but not those after it. An
  // unknown attribute is skipped when its value is in parentheses, nested ones included, but
  // my_attr=1 stops the line before its uv.
  const Case cases[] = {
      {"Vertex 1 0 0 0", true, {0, 0, 0}, false, false},
      {"Vertex 1 1 2", false, {1, 2, 0}, false, false},
      {"Vertex 1 0 0 0 {normal=(0 0) uv=(0.5 0.5)}", false, {0, 0, 0}, false, false},
      {"Vertex 1 0 0 0 {color=(1 (2) 3) uv=(0.5 0.5)}", true, {0, 0, 0}, false, true},
      {"Vertex 12  0.1 -0.25 1 {normal=(0 0 1) uv=(0.5 0.125)}", true, {0.1, -0.25, 1}, true, true},
      {"Vertex 3 0.1 0.2 0.3 {uv = (0.5 0.25) }", true, {0.1, 0.2, 0.3}, false, true},
      {"Vertex 3 1 2 3 {normal=(0 0 1) my_attr=1 uv=(1 1)}", false, {1, 2, 3}, true, false},
      {"Vertex 3 1 2 3 {uv=(1 1 1)}", false, {1, 2, 3}, false, false},
      {"Vertex 3 1 2 3 {w=) uv=(1 1)}", false, {1, 2, 3}, false, false},
      {"Vertex 3 1 2 3 extra", false, {1, 2, 3}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new record for each line, because a failed parse leaves the fields it did not reach as
    // they were.
    MFileVertex r;
    EXPECT_EQ(c.ok, ParseVertexLine(c.line, r));
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(c.pos[k], r.pos[k]);
    EXPECT_EQ(c.normal, bool(r.hasNormal));
    EXPECT_EQ(c.uv, bool(r.hasUV));
  }
  MFileVertex r;
  // An empty list in parentheses is valid and gives an empty vector.
  ASSERT_TRUE(ParseVertexLine("Vertex 5 0 0 0 {wid=4 father=(1 2) neighbor=() normal=(0 1 0)}", r));
  EXPECT_EQ(5, r.id);
  EXPECT_EQ(4, r.wid);
  EXPECT_EQ((std::vector<int>{1, 2}), r.father);
  EXPECT_TRUE(r.neighbor.empty());
  EXPECT_EQ(1, r.normal[1]);
}

TEST(ParseFaceLine, StoresWhatFitsTheGrammar) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<int> ids;
    int tag;
    double rgb0;
  };
  // A tag of -1 means that none was read. Unlike the vertex parser, this one stops at an unknown
  // attribute even when its value is in parentheses, so the tag after foo is lost. An rgb with two
  // numbers fails but keeps the first, 0.5. The id 3.5 is rejected whole and not cut to 3, which
  // leaves {1, 2}.
  const Case cases[] = {
      {"Face 7 12 13 14 { tag = 2 }", true, {12, 13, 14}, 2, 0},
      {"Face 2 5 6 9 {tag = 1}", true, {5, 6, 9}, 1, 0},
      {"Face 1 1 2 3 {foo=(1 2) tag=3}", false, {1, 2, 3}, -1, 0},
      {"Face 1 1 2 3 {rgb=(0.5 0.25) tag=3}", false, {1, 2, 3}, -1, 0.5},
      {"Face 1 1 2 3 {rgb=(0.5 0.25 1) tag=3}", true, {1, 2, 3}, 3, 0.5},
      {"Face 1 1 2 3 4", true, {1, 2, 3, 4}, -1, 0},
      {"Face 1 1 2 3.5", false, {1, 2}, -1, 0},
      {"Face 1 1 2 3 {}", true, {1, 2, 3}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MFileFace r;
    EXPECT_EQ(c.ok, ParseFaceLine(c.line, r));
    EXPECT_EQ(c.ids, r.vertexIds);
    EXPECT_EQ(c.tag, r.tag);
    EXPECT_DOUBLE_EQ(c.rgb0, r.rgb[0]);
  }
}

TEST(ParseCornerLine, StoresUvOnlyFromACompleteBlock) {
  MFileCorner r;
  EXPECT_TRUE(ParseCornerLine("Corner 4 9 {uv=(0.25 0.75)}", r));
  EXPECT_EQ(4, r.vertexId);
  EXPECT_EQ(9, r.faceId);
  EXPECT_EQ(0.75, r.uv[1]);
  MFileCorner s;
  EXPECT_FALSE(ParseCornerLine("Corner 4 9 {uv=(0.25)}", s));
  EXPECT_EQ(9, s.faceId);
  // The 0.25 of the incomplete pair was not stored, although the two ids before the braces were.
  EXPECT_EQ(0, s.uv[0]);
  MFileCorner t;
  EXPECT_FALSE(ParseCornerLine("Corner 4 9 {rgb=(0.25 1)}", t));
}

// ---------------------------------------------------------------------------------------
// Reading files

class MFileTest : public ::testing::Test {
 protected:
  // The default name is reused, so a second call in one test replaces the first file. Load a file
  // before writing the next, or pass another name.
  std::string Write(const std::string& text, const std::string& name = "mesh.m") {
    const std::string path = dir.Path(name);
    WriteFile(path, text);
    return path;
  }
  TempDir dir;
};

TEST(QuickLineReaders, AgreeWithTheParsers) {
  // Where a quick reader takes a line, it fills the record as the parser does; lines of
  // other forms it leaves to the parser.
  const char* vertexLines[] = {
      "Vertex 12  0.100000 -0.250000 1.000000 {normal=(0.000000 0.000000 1.000000) uv=(0.500000 0.125000)}",
      "Vertex 3 0.10000000 0.20000000 0.30000000 {uv = (0.50000000 0.25000000) }",
      "Vertex 1 0 0 0", "Vertex 1 1 2", "Vertex 1 0 0 0 {normal=(0 0) uv=(0.5 0.5)}", "Vertex 1 nan 0 0",
      "Vertex 1 0 0 0 {color=(1 (2) 3) uv=(0.5 0.5)}", "Vertex 1 0 0 0 {normal=(1 2 3) normal=(4 5 6)}",
      "Vertex 1 0 0 0 {normal=(1 2 3)", "Vertex 1 0 0 0{uv=(1 2)}", "Vertex 1 -0.5-0.25 0 0", "Vertex 2147483648 0 0 0",
      "  Vertex\t7 1e3 -.5 +2 { }  trailing", "Vertex 1 0 0 0 {wid=3 normal=(0 0 1)}", "Vertex 1 0 0 0 {normal_x=(1 2 3)}"};
  for (const char* line : vertexLines) {
    SCOPED_TRACE(line);
    MFileVertex quick, parsed;
    const bool taken = QuickVertexLine(line, quick);
    ParseVertexLine(line, parsed);
    // Declining a line is allowed, as the parser then reads it. Only a line that was taken has to
    // match.
    if (!taken) continue;
    EXPECT_EQ(parsed.id, quick.id);
    // Compares the bytes, so a last digit rounded differently or a zero with the other sign counts
    // as a difference.
    EXPECT_EQ(0, std::memcmp(parsed.pos, quick.pos, sizeof parsed.pos));
    EXPECT_EQ(parsed.hasNormal, quick.hasNormal);
    EXPECT_EQ(parsed.hasUV, quick.hasUV);
    EXPECT_EQ(parsed.nonFinite, quick.nonFinite);
    // Compared only when present, since the values of an absent normal mean nothing.
    if (parsed.hasNormal) {
      EXPECT_EQ(0, std::memcmp(parsed.normal, quick.normal, sizeof parsed.normal));
    }
    if (parsed.hasUV) {
      EXPECT_EQ(0, std::memcmp(parsed.uv, quick.uv, sizeof parsed.uv));
    }
  }
  MFileVertex common;
  // Without this check a quick reader that declined each line would pass the loop above. The usual
  // forms must really be taken.
  EXPECT_TRUE(QuickVertexLine(vertexLines[0], common));
  EXPECT_TRUE(common.hasNormal && common.hasUV);
  const char* faceLines[] = {"Face 7 12 13 14 { tag = 2 }", "Face 2 5 6 9 {tag = 1}", "Face 1 1 2 3", "Face 1 1 2 3 {foo=(1 2) tag=3}",
                             "Face 1 1 2.5 3", "Face 1 1 2 3{tag=4}", "Face 1 1 2 3 {tag=4} rest", "Face 1 1 2 3 {rgb=(1 2 3)}",
                             "Face 9", "Face 1 1 2 3 {tag=2.5}", "Face x 1 2 3"};
  for (const char* line : faceLines) {
    SCOPED_TRACE(line);
    MFileFace quick, parsed;
    const bool taken = QuickFaceLine(line, quick);
    ParseFaceLine(line, parsed);
    if (!taken) continue;
    EXPECT_EQ(parsed.id, quick.id);
    EXPECT_EQ(parsed.vertexIds, quick.vertexIds);
    EXPECT_EQ(parsed.tag, quick.tag);
    EXPECT_EQ(parsed.badVertexId, quick.badVertexId);
  }
  MFileFace tagged;
  EXPECT_TRUE(QuickFaceLine(faceLines[0], tagged));
  EXPECT_EQ(2, tagged.tag);
  // A line feed ends the line like the terminating zero.
  MFileVertex cut;
  const char* stop = nullptr;
  // The pointer comes back at the line feed, where the next line can be taken up, and the numbers
  // of that next line are not touched.
  ASSERT_TRUE(QuickVertexLine("Vertex 4 1 2 3\nVertex 5 6 7 8", cut, &stop));
  EXPECT_EQ('\n', *stop);
  EXPECT_EQ(3.0, cut.pos[2]);
}

TEST_F(MFileTest, TagsBecomeFaceTypesWithTheirLowEightBits) {
  Mesh m;
  const std::string path = Write(
      "Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\nVertex 4 1 1 0\n"
      "Face 1 1 2 3 {tag=3}\nFace 2 2 4 3\nFace 3 3 2 4 {tag=300}\n");
  FileReport report;
  ASSERT_EQ(1, m.Load(path.c_str(), &report)) << report.message;
  ASSERT_TRUE(m.faceTypes.exists());
  EXPECT_EQ(3, m.faceTypes[0]);
  // Once one face has a tag the table covers the whole mesh, and a face without a tag gets type 6.
  EXPECT_EQ(6, m.faceTypes[1]);
  // 300 does not fit into eight bits: 300 - 256 = 44.
  EXPECT_EQ(44, m.faceTypes[2]);
  Mesh untagged;
  ASSERT_EQ(1, untagged.Load(Write("Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\nFace 1 1 2 3\n").c_str()));
  EXPECT_FALSE(untagged.faceTypes.exists());
}

TEST_F(MFileTest, IdsConnectRecordsAndViewsFitThePositionsIntoTheUnitCube) {
  Mesh m;
  // Ids out of order and with gaps; comments and unknown lines are skipped.
  const std::string path = Write(
      "# a comment\nVertex 10 2 0 0\nsomething else\n\nVertex 3 0 0 0\nVertex 7 0 4 0\nFace 1 3 10 7\n");
  ASSERT_EQ(1, m.Load(path.c_str()));
  ASSERT_EQ(3, m.vertexCount);
  // Vertices are numbered in file order, not by id: 10 becomes 0, 3 becomes 1 and 7 becomes 2, so
  // the face "3 10 7" is 1, 0, 2.
  EXPECT_EQ(1, m.FaceVerts(0)[0]);
  EXPECT_EQ(0, m.FaceVerts(0)[1]);
  EXPECT_EQ(2, m.FaceVerts(0)[2]);
  // The stored positions stay as the file gives them; only the fitted ones are moved and scaled.
  EXPECT_EQ((Points{{2, 0, 0}, {0, 0, 0}, {0, 4, 0}}), PositionsOf(m));
  EXPECT_EQ(FitRule::UnitCube, m.fitRule);
  const Points fitted = FittedPositionsOf(m);
  EXPECT_DOUBLE_EQ(0.5, fitted[0][0]);  // (2, 0) -> centre (1, 2), half extent 2
  // The height 0 gives (0 - 2) / 2 = -1, and the height 4 below gives (4 - 2) / 2 = 1.
  EXPECT_DOUBLE_EQ(-1, fitted[0][1]);
  EXPECT_DOUBLE_EQ(1, fitted[2][1]);
  EXPECT_TRUE(HasMeshInvariants(m));
}

TEST_F(MFileTest, NormalsAreKeptOnlyWhenEveryVertexHasOne) {
  Mesh all, some;
  // The normals point against the one the face gives, (0, 0, 1), so the sign shows whether the
  // file's were kept or new ones computed.
  ASSERT_EQ(1, all.Load(Write("Vertex 1 0 0 0 {normal=(0 0 -1)}\nVertex 2 1 0 0 {normal=(0 0 -1)}\n"
                              "Vertex 3 0 1 0 {normal=(0 0 -1)}\nFace 1 1 2 3\n").c_str()));
  EXPECT_EQ(1, all.normalsGiven);
  EXPECT_EQ(-1, all.vertices[0].normal[2]);
  ASSERT_EQ(1, some.Load(Write("Vertex 1 0 0 0 {normal=(0 0 -1)}\nVertex 2 1 0 0\n"
                               "Vertex 3 0 1 0 {normal=(0 0 -1)}\nFace 1 1 2 3\n").c_str()));
  EXPECT_EQ(0, some.normalsGiven);
  EXPECT_DOUBLE_EQ(1, some.vertices[0].normal[2]);  // recomputed from the face
}

// Wedge records are kept only where some vertex or corner has a texture coordinate, on
// the way through pieces and through the records (face colours take that way).
TEST_F(MFileTest, WedgeRecordsOnlyWhereTextureCoordinatesAre) {
  struct UvCase {
    const char* name;
    const char* text;
    bool records;
    int wedges;
    std::vector<std::array<double, 2>> withUv;  // where the wedges with uv lie (x, y)
  };
  const char* plain = "Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\n";
  // Without records the wedge count still equals the vertex count. The cases with face colours
  // repeat those without, because both ways of reading must give the same wedges.
  const UvCase cases[] = {
      {"none", "Face 1 1 2 3\n", false, 3, {}},
      {"none, face colours", "Face 1 1 2 3 {rgb=(1 0 0)}\n", false, 3, {}},
      {"one vertex", "Vertex 4 1 1 0 {uv=(0.5 0.25)}\nFace 1 1 2 3\nFace 2 2 4 3\n", true, 4, {{1, 1}}},
      {"one vertex, face colours", "Vertex 4 1 1 0 {uv=(0.5 0.25)}\nFace 1 1 2 3\nFace 2 2 4 3 {rgb=(1 0 0)}\n", true, 4, {{1, 1}}},
      {"a corner", "Face 1 1 2 3\nCorner 2 1 {uv=(0.5 0.25)}\n", true, 3, {{1, 0}}},
  };
  for (const UvCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FileReport report;
    ASSERT_EQ(1, m.Load(Write(std::string(plain) + c.text).c_str(), &report)) << report.message;
    EXPECT_EQ(c.records, m.wedges.exists());
    ASSERT_EQ(c.wedges, m.wedgeCount);
    std::vector<std::array<double, 2>> withUv;
    for (int w = 0; w < m.wedgeCount; ++w) {
      if (!m.WedgeHasUV(w)) continue;
      // Finds the wedge by the position of its vertex, so the expectation does not rest on how
      // wedges are numbered.
      const double* p = m.vertices[m.WedgeVertex(w)].pos;
      withUv.push_back({p[0], p[1]});
      EXPECT_EQ((std::array<double, 2>{0.5, 0.25}), (std::array<double, 2>{m.WedgeUV(w)[0], m.WedgeUV(w)[1]}));
    }
    EXPECT_EQ(c.withUv, withUv);
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

TEST_F(MFileTest, LongLinesAreReadWhole) {
  std::string text;
  const int n = 1000;  // one face line of several kilobytes
  // The step of 0.00628 takes 1000 points just short of a full circle, so no two of them coincide.
  for (int i = 0; i < n; ++i) text += "Vertex " + std::to_string(i + 1) + " " + std::to_string(std::cos(i * 0.00628)) + " " + std::to_string(std::sin(i * 0.00628)) + " 0\n";
  text += "Face 1";
  for (int i = 0; i < n; ++i) text += " " + std::to_string(i + 1);
  text += " {tag=5}\n";
  // The ids 1 to 1000 with their blanks take 18 + 270 + 3600 + 5 = 3893 characters. The check
  // keeps the test meaningful if n is changed.
  ASSERT_GT(text.size() - text.rfind("Face"), 2000u);
  Mesh m;
  ASSERT_EQ(1, m.Load(Write(text).c_str()));
  ASSERT_EQ(1, m.faceCount);
  EXPECT_EQ(n, m.FaceSize(0));
  EXPECT_EQ(5, m.faceTypes[0]);
}

TEST_F(MFileTest, RecordsThatDoNotFitTogetherAreRejectedWithTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    long line;
    const char* says;
  };
  const Case cases[] = {
      {"face names a missing vertex", "Vertex 1 0 0 0\nVertex 2 1 0 0\n\nFace 1 1 2 9\n", 4, "vertex id 9"},
      {"negative vertex id in a face", "Vertex 1 0 0 0\nVertex 2 1 0 0\nFace 1 1 2 -4\n", 3, "vertex id -4"},
      {"vertex without an id", "Vertex x 0 0 0\nFace 1 1\n", 1, "without a valid id"},
      {"negative vertex id", "Vertex -2 0 0 0\n", 1, "without a valid id"},
      {"corner of a missing face", "Vertex 1 0 0 0\nFace 1 1\nCorner 1 5 {uv=(0 0)}\n", 3, "face id 5"},
      {"corner of a missing vertex", "Vertex 1 0 0 0\nFace 1 1\nCorner 2 1 {uv=(0 0)}\n", 3, "vertex id 2"},
      {"infinite coordinate", "Vertex 1 0 1e999 0\n", 1, "not a finite number"},
      {"nan written as a word", "Vertex 1 0 0 0\nVertex 2 NaN 0 0\n", 2, "not a finite number"},
      {"face id too large for an int", "Vertex 1 0 0 0\nFace 1 1 99999999999\n", 2, "vertex id 99999999999"},
      {"face id not a whole number", "Vertex 1 0 0 0\nFace 1 1 1.5\n", 2, "vertex id 1.5"},
      {"no records at all", "v 0 0 0\nf 1 2 3\n", 0, "does not look like an M file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "records.m";
    Mesh m;
    FileReport report;
    // Read from memory, so the path is no more than a name that picks the reader and appears in
    // the message.
    EXPECT_EQ(0, LoadFromMemory(m, c.text, std::strlen(c.text), path.c_str(), &report));
    EXPECT_EQ(c.line, report.line);
    EXPECT_NE(std::string::npos, report.message.find(path)) << report.message;
    EXPECT_NE(std::string::npos, report.message.find(c.says)) << report.message;
    // The valid records before the bad one must not stay in the mesh.
    EXPECT_EQ(0, m.vertexCount);
  }
}

TEST_F(MFileTest, AFaceWithMoreCornersThanAFaceCanHoldIsRejected) {
  std::string text = "Vertex 1 0 0 0\nFace 1";
  // The <= makes one corner more than the limit, the smallest count that must fail.
  for (int i = 0; i <= kMaxFaceCorners; ++i) text += " 1";
  Mesh m;
  FileReport report;
  EXPECT_EQ(0, m.Load(Write(text).c_str(), &report));
  EXPECT_EQ(FileError::TooLarge, report.code);
  EXPECT_EQ(2, report.line);
}

TEST_F(MFileTest, AMissingFileFailsWithTheReason) {
  Mesh m;
  FileReport report;
  const std::string path = dir.Path("nothing-here.m");
  EXPECT_EQ(0, m.Load(path.c_str(), &report));
  EXPECT_EQ(FileError::OpenFailed, report.code);
  EXPECT_NE(std::string::npos, report.message.find("nothing-here.m"));
  EXPECT_EQ(0, m.Load(dir.path().string().append("/").c_str(), &report));  // a folder
}

TEST_F(MFileTest, AnEmptyFileGivesAnEmptyMesh) {
  Mesh m;
  // No bytes at all is a valid, empty mesh, unlike a text in which no record is found.
  ASSERT_EQ(1, m.Load(Write("").c_str()));
  EXPECT_EQ(0, m.vertexCount + m.faceCount + m.halfEdgeCount);
}

// ---------------------------------------------------------------------------------------
// Corners

TEST_F(MFileTest, CornersSplitVerticesByTheirTextureCoordinates) {
  // Vertex 5 has three corners: two within the tolerance of each other and one 0.01 away.
  MFile file;
  // The corners of faces 1 and 2 at vertex 5 differ by 0.000004 and share a record; face 3 has
  // 0.31 and gets its own. The new ids are 1 and 2 for vertex 5, 3 for vertex 6, 4 for vertex 7
  // and 5 for vertex 8, so face 2, "6 8 5", becomes 3, 5, 1.
  const std::string text =
      "Vertex 5 0 0 0 {normal=(0 0 1) wid=3}\nVertex 6 1 0 0\nVertex 7 0 1 0\nVertex 8 1 1 0\n"
      "Face 1 5 6 7\nFace 2 6 8 5\nFace 3 5 8 7\n"
      "Corner 5 1 {uv=(0.2 0.3)}\nCorner 5 2 {uv=(0.200004 0.300004)}\nCorner 5 3 {uv=(0.2 0.31)}\n"
      "Corner 6 1 {uv=(1 0)}\nCorner 6 2 {uv=(1 0)}\n";
  FileReport report;
  ASSERT_EQ(1, ReadMFile(text.data(), text.size(), "corners.m", file, &report)) << report.message;
  // New records in id order: 5 (two groups), 6 (one group); 7 and 8 have no corner but faces
  // use them, so each keeps a record of its own after those.
  ASSERT_EQ(5u, file.vertices.size());
  EXPECT_EQ(1, file.vertices[0].id);
  EXPECT_DOUBLE_EQ(0.3, file.vertices[0].uv[1]);
  EXPECT_DOUBLE_EQ(0.31, file.vertices[1].uv[1]);
  // The second record of a split vertex takes over the normal but not the wid, which was 3 in the
  // file.
  EXPECT_EQ(1, file.vertices[1].hasNormal);
  EXPECT_EQ(0, file.vertices[1].wid);
  EXPECT_EQ(1, file.vertices[2].hasUV);
  EXPECT_EQ((std::vector<int>{1, 3, 4}), file.faces[0].vertexIds);
  EXPECT_EQ((std::vector<int>{3, 5, 1}), file.faces[1].vertexIds);
  EXPECT_EQ((std::vector<int>{2, 5, 4}), file.faces[2].vertexIds);
  EXPECT_EQ(0, file.vertices[3].hasUV);
}

TEST_F(MFileTest, ManyCornersAtOneVertexGroupLikeFew) {
  // Enough corners at one vertex to take the grid search; uv values repeat with a period
  // of 7, each repeat within the tolerance of the first.
  std::string text = "Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\n";
  const int n = 200;
  for (int f = 1; f <= n; ++f) text += "Face " + std::to_string(f) + " 1 2 3\n";
  for (int f = 1; f <= n; ++f) {
    const int k = f % 7;
    text += "Corner 1 " + std::to_string(f) + " {uv=(" + std::to_string(0.1 * k + 1e-6 * (f % 3)) + " 0.5)}\n";
  }
  MFile file;
  ASSERT_EQ(1, ReadMFile(Write(text).c_str(), file));
  // 7 groups for vertex 1, then own records for vertices 2 and 3.
  EXPECT_EQ(9u, file.vertices.size());
  // Groups are numbered by first appearance. Face 1 has k = 1 and gets id 1, while k = 0 first
  // comes with face 7 and gets id 7. For f = 0 the formula gives 1 + (1 + 6) % 7 = 1, for f = 6 it
  // gives 1 + (0 + 6) % 7 = 7.
  for (int f = 0; f < n; ++f) EXPECT_EQ(1 + ((f + 1) % 7 + 6) % 7, file.faces[std::size_t(f)].vertexIds[0]) << f;
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(MFileTest, WriterLinesAreExact) {
  Mesh m;
  FillMesh(m, {{0.1, -0.25, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  // The wedge records and the face types must be created before they can be written to.
  ASSERT_TRUE(m.MakeWedges());
  m.wedges[0].hasUV = 1;
  m.wedges[0].uv[0] = 0.5;
  m.wedges[0].uv[1] = 0.125;
  m.CreateFaceTypes();
  m.faceTypes[0] = 2;
  for (int v = 0; v < 3; ++v) {
    m.vertices[v].normal[0] = m.vertices[v].normal[1] = 0;
    m.vertices[v].normal[2] = v == 1 ? 2 : 1;  // vertex 2's is rescaled to unit length in the mesh itself
  }
  const std::string path = dir.Path("out.m");
  ASSERT_EQ(1, m.Save(path.c_str()));
  // The exact text matters, down to the two blanks after a vertex id and the one at the end of a
  // face line. A wedge without a coordinate writes no uv at all.
  EXPECT_EQ(
      "Vertex 1  0.100000 -0.250000 1.000000 {normal=(0.000000 0.000000 1.000000) uv=(0.500000 0.125000)}\n"
      "Vertex 2  1.000000 0.000000 0.000000 {normal=(0.000000 0.000000 1.000000)}\n"
      "Vertex 3  0.000000 1.000000 0.000000 {normal=(0.000000 0.000000 1.000000)}\n"
      "Face 1 1 2 3 { tag = 2 } \n",
      ReadFile(path));
  // Saving changes the mesh: the normal of length 2 is now 1 in memory too.
  EXPECT_EQ(1, m.vertices[1].normal[2]);
}

TEST_F(MFileTest, RoundTripGivesTheSameMesh) {
  Mesh a;
  ASSERT_EQ(1, a.Load(SourcePath("examples/tagged-patch.m").c_str()));
  const std::string path = dir.Path("copy.m");
  ASSERT_EQ(1, a.Save(path.c_str()));
  Mesh b;
  ASSERT_EQ(1, b.Load(path.c_str()));
  // The counts must match before the loops below index both meshes with the sizes of the first.
  ASSERT_EQ(a.vertexCount, b.vertexCount);
  ASSERT_EQ(a.faceCount, b.faceCount);
  ASSERT_EQ(a.halfEdgeCount, b.halfEdgeCount);
  for (int v = 0; v < a.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) {
      // The writer prints six decimals, so a value can move by up to half of 1e-6.
      EXPECT_NEAR(a.vertices[v].pos[k], b.vertices[v].pos[k], 1e-6);
      EXPECT_NEAR(a.vertices[v].normal[k], b.vertices[v].normal[k], 1e-6);
    }
  for (int v = 0; v < a.vertexCount; ++v) {
    EXPECT_EQ(a.WedgeHasUV(v), b.WedgeHasUV(v));
    EXPECT_NEAR(a.WedgeUV(v)[0], b.WedgeUV(v)[0], 1e-6);
  }
  for (int f = 0; f < a.faceCount; ++f) {
    EXPECT_EQ(a.faceTypes[f], b.faceTypes[f]);
    for (int l = 0; l < a.FaceSize(f); ++l) EXPECT_EQ(a.FaceVerts(f)[l], b.FaceVerts(f)[l]);
  }
}

// ---------------------------------------------------------------------------------------
// Progress

struct ProgressCall {
  std::string what;
  std::string message;
  int percent = 0;
  long range = 0;
  bool smooth = false;
  int pane = -1;
  int steps = 0;
};

class RecordingProgress : public ProgressSink {
 public:
  // Installs itself for as long as the object lives and keeps the sink it replaces, which the
  // destructor puts back, also when an ASSERT leaves the test early.
  RecordingProgress() { m_previous = SetProgressSink(this); }
  ~RecordingProgress() override { SetProgressSink(m_previous); }
  void Begin(const char* message, int percent, long range, bool smooth, int pane) override {
    calls.push_back({"bar", message, percent, range, smooth, pane, 0});
  }
  // Counts on the latest entry, so something must have been recorded before the first step.
  void Step() override { ++calls.back().steps; }
  void End() override { Mark("end"); }
  void BeginWaitCursor() override { Mark("wait"); }
  void EndWaitCursor() override { Mark("wait end"); }
  void Mark(const char* what) {
    ProgressCall c;
    c.what = what;
    calls.push_back(c);
  }
  std::vector<ProgressCall> calls;

 private:
  ProgressSink* m_previous;
};

TEST_F(MFileTest, ReadingAndConvertingShowTheirProgress) {
  // 7 line reads (six line ends + the read that meets the end); the comment line does not
  // step the bar; the empty line and the unknown one do.
  const std::string path = Write("# comment\nVertex 1 0 0 0\nVertex 2 1 0 0\n\nother\nFace 1 1 2\n");
  RecordingProgress rec;
  Mesh m;
  ASSERT_EQ(1, m.Load(path.c_str()));
  // Two bars, each with its end. Converting is announced with a range of 0 and takes no steps.
  ASSERT_EQ(4u, rec.calls.size());
  EXPECT_EQ("Loading...", rec.calls[0].message);
  EXPECT_EQ(40, rec.calls[0].percent);
  EXPECT_EQ(7, rec.calls[0].range);
  EXPECT_FALSE(rec.calls[0].smooth);
  EXPECT_EQ(0, rec.calls[0].pane);
  EXPECT_EQ(5, rec.calls[0].steps);
  EXPECT_EQ("end", rec.calls[1].what);
  EXPECT_EQ("Converting...", rec.calls[2].message);
  EXPECT_EQ(0, rec.calls[2].percent);
  EXPECT_EQ(0, rec.calls[2].range);
  EXPECT_EQ(0, rec.calls[2].steps);
  EXPECT_EQ("end", rec.calls[3].what);

  // Drops the calls of the load, so the indices below count from the save.
  rec.calls.clear();
  ASSERT_EQ(1, m.Save(dir.Path("again.m").c_str()));
  ASSERT_EQ(2u, rec.calls.size());
  EXPECT_EQ("wait", rec.calls[0].what);
  EXPECT_EQ("wait end", rec.calls[1].what);
}

// ---------------------------------------------------------------------------------------
// Locale

TEST_F(MFileTest, NumbersDoNotDependOnTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied, because the returned string may be overwritten by the next setlocale.
  const std::string saved = previous ? previous : "C";
  // A null result means the locale is missing and nothing was changed, so skipping here needs no
  // restoring.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh installs it)";
  Mesh m;
  FileReport report;
  // The results are kept and checked after the locale is restored. An ASSERT at this point would
  // leave the test and keep the German locale for the tests that follow.
  const int loaded = m.Load(Write("Vertex 1 0.5 0 0\nVertex 2 1.5 0 0\nVertex 3 0.5 1.25 0\nFace 1 1 2 3\n").c_str(), &report);
  const std::string path = dir.Path("de.m");
  const int saved_ok = loaded ? m.Save(path.c_str()) : 0;
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(1, loaded) << report.message;
  // This locale writes decimals with a comma, so a reader that followed it would stop at the point
  // and give 1.
  EXPECT_EQ(1.25, m.vertices[2].pos[1]);  // 1.25 read as 1.25
  ASSERT_EQ(1, saved_ok);
  const std::string text = ReadFile(path);
  EXPECT_NE(std::string::npos, text.find("Vertex 3  0.500000 1.250000 0.000000")) << text;
  EXPECT_EQ(std::string::npos, text.find(','));
}

}  // namespace
