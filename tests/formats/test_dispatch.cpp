#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"
#include "MeshTestUtil.h"
#include "TestFiles.h"

namespace {

TEST(EndingsOf, LowerCaseLastCharacters) {
  const PathEndings e = EndingsOf("dir/MODEL.OBJ");
  EXPECT_STREQ(".obj", e.last4);
  EXPECT_STREQ("obj", e.last3);
  EXPECT_STREQ("bj", e.last2);
  const PathEndings s = EndingsOf("m");
  EXPECT_STREQ("m", s.last4);
  EXPECT_STREQ("m", s.last2);
}

TEST(FormatOfPath, NamesTheFormatLoadReads) {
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

TEST(MeshSave, ChoosesTheWriterByTheEnding) {
  TempDir dir;
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  ASSERT_EQ(1, m.Save(dir.Path("OUT.M").c_str()));
  Mesh back;
  ASSERT_EQ(1, back.Load(dir.Path("OUT.M").c_str()));
  EXPECT_EQ(3, back.vertexCount);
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
