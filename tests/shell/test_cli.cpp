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
  const CliRun version = Tavo({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("tavo 1.0\n", version.out);
}

TEST(TavoCommandLine, ErrorsNameTheReasonAndShowTheUsage) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--bogus", "a.m"}, "unknown option \"--bogus\""},
      {{"--info"}, "--info needs at least one mesh file"},
      {{"--convert", "a.m"}, "--convert needs the file to read and the file to write"},
      {{"--convert", "a.m", "b.m", "c.m"}, "--convert needs the file to read and the file to write"},
      {{"--info", "a.m", "--convert", "b.m"}, "give only one of --info, --convert and --screenshot"},
      {{"--info", "--size", "3x3", "a.m"}, "--size is an option of --screenshot"},
      {{"a.m", "--text-info"}, "--text-info is an option of --screenshot"},
      {{"--info", "--face-types", "a.m"}, "--face-types is not an option of --info"},
      {{"--screenshot", "out.png"}, "--screenshot needs a mesh file"},
      {{"--screenshot=out.png", "a.m", "b.m"}, "--screenshot takes one mesh file"},
      {{"a.m", "--screenshot"}, "--screenshot needs an output PNG file and a mesh file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CliRun r = Tavo(c.args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string("tavo: ") + c.reason + "\n" + TavoUsage(), r.err);
    EXPECT_EQ("", r.out);
  }
}

TEST(TavoCommandLine, ValuesFollowTheirOptionOrAnEqualsSign) {
  std::vector<const char*> argv = {"tavo",   "--screenshot=out.png", "--size", "320x240", "--mode=3",
                                   "--pick", "2",                    "--no-cuts", "--face-types", "--", "--odd.m"};
  TavoArgs args;
  std::string error;
  ASSERT_TRUE(ParseTavoArgs(int(argv.size()), argv.data(), args, error)) << error;
  EXPECT_EQ(TavoArgs::Command::Screenshot, args.command);
  EXPECT_EQ("out.png", args.output.value_or("(none)"));
  EXPECT_EQ("320x240", args.size.value_or("(none)"));
  EXPECT_EQ("3", args.mode.value_or("(none)"));
  EXPECT_EQ("2", args.pick.value_or("(none)"));
  EXPECT_FALSE(args.material || args.orbit || args.cuts);
  EXPECT_TRUE(args.noCuts && args.faceTypes);
  EXPECT_FALSE(args.textInfo || args.coordFrame);
  EXPECT_EQ(std::vector<std::string>{"--odd.m"}, args.files);

  argv = {"tavo", "--face-types", "a.m", "b.obj"};
  ASSERT_TRUE(ParseTavoArgs(int(argv.size()), argv.data(), args, error)) << error;
  EXPECT_EQ(TavoArgs::Command::Viewer, args.command);
  EXPECT_TRUE(args.faceTypes);
  EXPECT_EQ((std::vector<std::string>{"a.m", "b.obj"}), args.files);
}

}  // namespace
