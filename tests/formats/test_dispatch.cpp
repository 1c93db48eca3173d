/*
 * Checks how the ending of a path, in upper or lower case, picks the reader or writer of a mesh
 * file. The first tests call the path functions by themselves; the later ones go through
 * Mesh::Load, Mesh::Save and LoadFromMemory, so that the same content meets different names. A
 * refused name must leave an empty mesh after loading, no file after saving, and a report that
 * says why. One test runs the seed files through both ways of loading and compares the complete
 * outcomes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"
#include "MeshTestUtil.h"
#include "SourcePaths.h"
#include "TestFiles.h"

namespace {

TEST(EndingsOf, LowerCaseLastCharacters) {
  const PathEndings e = EndingsOf("dir/MODEL.OBJ");
  EXPECT_STREQ(".obj", e.last4);
  EXPECT_STREQ("obj", e.last3);
  EXPECT_STREQ("bj", e.last2);
  // A path shorter than an ending comes back whole: "m" has one character, so last4 and last2 both
  // hold "m".
  const PathEndings s = EndingsOf("m");
  EXPECT_STREQ("m", s.last4);
  EXPECT_STREQ("m", s.last2);
}

TEST(FormatOfPath, NamesTheFormatLoadReads) {
  // A null format means that no reader takes the name. The M format needs the dot as well as the
  // letter: x.m ends in ".m", a.om in "om", and a bare "m" has no dot, so the last two give null.
  const struct {
    const char* path;
    const char* format;
  } cases[] = {{"dir/MODEL.OBJ", "obj"}, {"a.off", "off"}, {"a.Ply", "ply"}, {"x.m", "m"},     {"x.bm!", "bm!"},
               {"s.smf", "smf"},       {"s.DAT", "smf"}, {"v.wrl", "wrl"}, {"t.tmp", "tmp"}, {"g.gts", "gts"},
               {"n.nff", "nff"},       {"b.stl", "stl"}, {"a.om", nullptr}, {"p.bmp", nullptr}, {"notes.txt", nullptr},
               {"m", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const char* format = FormatOfPath(c.path);
    if (c.format) {
      ASSERT_NE(nullptr, format);
      EXPECT_STREQ(c.format, format);
    } else {
      // The streamed text is evaluated only when the check fails, and then format is not null.
      EXPECT_EQ(nullptr, format) << format;
    }
  }
}

const char kTriangle[] = "Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\nFace 1 1 2 3\n";

TEST(MeshLoad, ChoosesTheReaderByTheEnding) {
  TempDir dir;
  // M content under several names: only the names that reach the M reader read it.
  struct Case {
    const char* name;
    bool readsAsM;
    const char* says;  // part of the reason when it does not
  };
  const Case cases[] = {
      {"x.m", true, nullptr},
      {"X.M", true, nullptr},
      {"x.bm!", false, nullptr},  // the BM row, not the M row: its last two characters are "m!"
      {"a.om", false, ".om files is not supported"},
      {"a.OM", false, ".om files is not supported"},
      {"picture.bmp", false, "image file"},
      {"raw.GIM", false, "image file"},
      {"notes.txt", false, "unknown file extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    // The file exists under each name, so a refusal comes from the name or the content and not
    // from a failed open.
    WriteFile(path, kTriangle);
    Mesh m;
    FileReport report;
    EXPECT_EQ(c.readsAsM ? 1 : 0, m.Load(path.c_str(), &report));
    EXPECT_EQ(c.readsAsM ? 3 : 0, m.vertexCount);
    if (c.says) {
      EXPECT_NE(std::string::npos, report.message.find(c.says)) << report.message;
      EXPECT_NE(std::string::npos, report.message.find(path)) << report.message;
    }
  }
}

// A load that fails to open its file has already dropped the old geometry, so the caller can't go
// on with the previous mesh. The selected vertex is not part of that reset and stays 1.
TEST(MeshLoad, ClearsTheMeshFirst) {
  TempDir dir;
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  m.selectedVertex = 1;
  EXPECT_EQ(0, m.Load(dir.Path("gone.m").c_str()));
  EXPECT_EQ(0, m.vertexCount);
  EXPECT_EQ(1, m.selectedVertex);
}

// What a load gave: the result, the report and the mesh as lists that compare whole.
struct Outcome {
  int result = 0;
  FileError code = FileError::None;
  long line = 0;
  std::string message;
  std::vector<double> values;  // positions and normals
  std::vector<int> corners;    // each face's count and vertices
  std::vector<int> counts;     // half-edges, flags, face types
  // Compares member by member and the doubles exactly, so a difference in the last bit makes two
  // outcomes unequal.
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(int result, const FileReport& report, const Mesh& m) {
  Outcome o{result, report.code, report.line, report.message, {}, {}, {}};
  for (int v = 0; v < m.vertexCount; ++v) {
    o.values.insert(o.values.end(), m.vertices[v].pos, m.vertices[v].pos + 3);
    o.values.insert(o.values.end(), m.vertices[v].normal, m.vertices[v].normal + 3);
  }
  for (int f = 0; f < m.faceCount; ++f) {
    o.corners.push_back(m.FaceSize(f));
    o.corners.insert(o.corners.end(), m.FaceVerts(f), m.FaceVerts(f) + m.FaceSize(f));
  }
  o.counts = {m.halfEdgeCount, m.wedgeCount, m.normalsGiven, m.colorsGiven, m.faceTypes.exists() ? 1 : 0};
  // The condition asks for the table on each pass, so faceTypes is not indexed when the mesh has
  // none.
  for (int f = 0; f < m.faceCount && m.faceTypes.exists(); ++f) o.counts.push_back(m.faceTypes[f]);
  return o;
}

TEST(LoadFromMemory, GivesWhatLoadGivesForTheSameBytes) {
  // Every reader's seed files, whole, cut in half and with a line of garbage after them.
  std::vector<std::string> paths;
  // The seeds lie one level down. An entry that is not a folder would make the inner iterator
  // throw.
  for (const auto& folder : std::filesystem::directory_iterator(SourcePath("tests/fuzz/seeds")))
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) paths.push_back(file.path().string());
  // Without this check a missing set of seeds would let the loops below pass with nothing
  // compared.
  ASSERT_GT(paths.size(), 20u);
  TempDir dir;
  int read = 0, failed = 0;
  for (const std::string& seed : paths) {
    const std::string whole = ReadFile(seed);
    const std::string name = std::filesystem::path(seed).filename().string();
    for (const std::string& bytes : {whole, whole.substr(0, whole.size() / 2), whole + "\n3 x y\n"}) {
      const std::string path = dir.Write(name, bytes);
      SCOPED_TRACE(path + ", " + std::to_string(bytes.size()) + " bytes");
      Mesh fromFile, fromMemory;
      FileReport fileReport, memoryReport;
      const int a = fromFile.Load(path.c_str(), &fileReport);
      const std::string copy = bytes;
      // Gets the same path as the file load, because the name picks the reader and also appears in
      // the message that is compared.
      const int b = LoadFromMemory(fromMemory, copy.data(), copy.size(), path.c_str(), &memoryReport);
      EXPECT_TRUE(OutcomeOf(a, fileReport, fromFile) == OutcomeOf(b, memoryReport, fromMemory)) << memoryReport.message;
      EXPECT_EQ(bytes, copy);  // the reader works on its own copy
      (a ? read : failed) += 1;
    }
  }
  // Both results must occur often, or the comparison would say little about successful loads or
  // about failures.
  EXPECT_GT(read, 20);
  EXPECT_GT(failed, 20);
  // The name chooses the reader, as the path does.
  Mesh m;
  FileReport report;
  // kTriangle is an array, so sizeof counts its terminating zero; the 1 taken off keeps that byte
  // out of the data.
  EXPECT_EQ(1, LoadFromMemory(m, kTriangle, sizeof kTriangle - 1, "in memory.M", &report));
  EXPECT_EQ(3, m.vertexCount);
  // The mesh still holds the three vertices of the load above, so the count of 0 shows that a
  // refused name empties it too.
  EXPECT_EQ(0, LoadFromMemory(m, kTriangle, sizeof kTriangle - 1, "in memory.bmp", &report));
  EXPECT_EQ(0, m.vertexCount);
  EXPECT_EQ("in memory.bmp: is an image file, not a mesh file", report.message);
}

TEST(MeshSave, ChoosesTheWriterByTheEnding) {
  TempDir dir;
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  ASSERT_EQ(1, m.Save(dir.Path("OUT.M").c_str()));
  Mesh back;
  ASSERT_EQ(1, back.Load(dir.Path("OUT.M").c_str()));
  EXPECT_EQ(3, back.vertexCount);
  // Several of these endings can be loaded but have no writer; .xyz stands for an unknown one.
  for (const char* name : {"b.om", "b.wrl", "b.dat", "b.tmp", "b.gts", "b.nff", "b.bm!", "b.xyz"}) {
    SCOPED_TRACE(name);
    FileReport report;
    EXPECT_EQ(0, m.Save(dir.Path(name).c_str(), &report));
    EXPECT_EQ(FileError::Unsupported, report.code);
    EXPECT_FALSE(std::filesystem::exists(dir.Path(name)));
  }
  FileReport report;
  m.Save(dir.Path("c.wrl").c_str(), &report);
  EXPECT_NE(std::string::npos, report.message.find("saving as .wrl is not supported")) << report.message;
  m.Save(dir.Path("c.om").c_str(), &report);
  EXPECT_NE(std::string::npos, report.message.find("saving as .om is not supported")) << report.message;
}

}  // namespace
