#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Mesh.h"
#include "TavoCli.h"
#include "TestFiles.h"

namespace {

struct CliRun {
  int status;
  std::string out, err;
};

CliRun Tavo(std::vector<std::string> args) {
  args.insert(args.begin(), "tavo");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = RunHeadless(int(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(TavoInfo, PrintsTheFiguresOfEachFileInOrder) {
  const std::string cube = SourcePath("examples/cube.m"), patch = SourcePath("examples/tagged-patch.m");
  const CliRun r = Tavo({"--info", cube, patch});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(cube + "\n"
                "vertices: 8\nfaces: 6\nhalf-edges: 24\nboundary vertices: 0\n"
                "normals from file: no\nface types: no\nbounding box: -1 -1 -1 1 1 1\n" +
                patch + "\n"
                "vertices: 16\nfaces: 9\nhalf-edges: 36\nboundary vertices: 12\n"
                "normals from file: yes\nface types: yes\n"
                "bounding box: -1 -1 -0.03333333333333333 1 1 0.03333333333333333\n",
            r.out);
}

TEST(TavoInfo, AnUnreadableFileIsNamedWithItsReason) {
  const std::string missing = SourcePath("examples/missing.m"), cube = SourcePath("examples/cube.m");
  const CliRun r = Tavo({"--info", missing, cube});
  EXPECT_NE(0, r.status);
  EXPECT_EQ("tavo: " + missing + ": cannot open: No such file or directory\n", r.err);
  EXPECT_EQ(0u, r.out.find(cube + "\n"));  // the readable file is still reported
}

TEST(TavoConvert, MToMKeepsCountsAndPositions) {
  TempDir dir;
  const std::string out = dir.Path("copy.m");
  const CliRun r = Tavo({"--convert", SourcePath("examples/tagged-patch.m"), out});
  ASSERT_EQ(0, r.status) << r.err;
  Mesh a, b;
  ASSERT_EQ(1, a.Load(SourcePath("examples/tagged-patch.m").c_str()));
  ASSERT_EQ(1, b.Load(out.c_str()));
  ASSERT_EQ(a.vertexCount, b.vertexCount);
  EXPECT_EQ(a.faceCount, b.faceCount);
  EXPECT_EQ(a.halfEdgeCount, b.halfEdgeCount);
  for (int v = 0; v < a.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.vertices[v].pos[k], b.vertices[v].pos[k], 1e-6);
}

TEST(TavoConvert, FailuresNameTheFileAndKeepTheTarget) {
  TempDir dir;
  const std::string target = dir.Path("keep.m");
  WriteFile(target, "precious");
  CliRun r = Tavo({"--convert", dir.Path("none.obj"), target});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("none.obj")) << r.err;
  r = Tavo({"--convert", SourcePath("examples/cube.m"), dir.Path("out.wrl")});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("saving as .wrl is not supported")) << r.err;
  EXPECT_EQ("precious", ReadFile(target));
}

TEST(TavoHelp, ExplainsBothCommands) {
  const CliRun r = Tavo({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("--info FILE..."));
  EXPECT_NE(std::string::npos, r.out.find("--convert IN OUT"));
  EXPECT_NE(0, Tavo({"--convert", "only-one"}).status);
  EXPECT_NE(0, Tavo({"--info"}).status);
}

}  // namespace
