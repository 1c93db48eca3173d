/*
 * Runs the command line in-process and checks what a caller of the program would see: exit status,
 * standard output and standard error. Most tests write small meshes into a temporary directory or
 * take the example meshes, pass their paths through one helper to RunHeadless, then take the
 * captured text apart by line, by field or as JSON. The --info tests rely on a fixed number of
 * lines per file, so a line added to or dropped from that output shifts the block arithmetic they
 * share. The --convert tests load the input and the output again and compare the meshes. The last
 * test calls the argument parser directly, without running a command.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CommaLocale.h"
#include "Mesh.h"
#include "MeshHealth.h"
#include "TavoCli.h"
#include "TestFiles.h"

namespace {

// The result of one run. The members are filled by position, so their order must match the return
// statement of Tavo().
struct CliRun {
  int status;
  std::string out, err;
};

// Takes the arguments without the program name and by value, because it changes the list and needs
// strings that outlive the call to RunHeadless.
CliRun Tavo(std::vector<std::string> args) {
  // This has to come before the pointers are collected: inserting at the front moves the strings,
  // and pointers taken earlier would no longer be valid.
  args.insert(args.begin(), "tavo");
  std::vector<const char*> argv;
  // The pointers refer to the strings in args, and no null pointer is appended, so the callee has
  // to go by the count.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = RunHeadless(int(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// The lines --info prints after each file's counts and bounding box, in order.
const char* const kHealthLines[] = {"edges",          "triangles",          "faces by corners",      "components",
                                    "boundary edges", "boundary loops",     "non-manifold edges",    "non-manifold vertices",
                                    "isolated vertices", "duplicate positions", "degenerate faces", "closed",
                                    "area",           "volume",             "bounding box size"};
// 15 at present. With the 8 lines printed before them, one file's block is 23 lines, and the i-th
// file (from 0) starts at line i * 23.
constexpr std::size_t kHealthLineCount = std::size(kHealthLines);

// A box of half-size 0.5 about (3, 4, 5), written as OBJ.
const char* const kBoxObj =
    "v 2.5 3.5 4.5\nv 3.5 3.5 4.5\nv 3.5 4.5 4.5\nv 2.5 4.5 4.5\nv 2.5 3.5 5.5\nv 3.5 3.5 5.5\nv 3.5 4.5 5.5\n"
    "v 2.5 4.5 5.5\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// A triangle with normals and byte colours, as PLY.
const char* const kColouredPly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
    "property uchar blue\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0 0 0 1 255 0 0\n1 0 0 0 0 1 0 128 0\n0 1 0 0 0 1 10 20 30\n3 0 1 2\n";

TEST(TavoInfo, PrintsTheFiguresOfEachFileInOrder) {
  // cube.m has neither normals nor face types and tagged-patch.m has both, so the two files cover
  // both answers of the yes/no lines.
  const std::string cube = SourcePath("examples/cube.m"), patch = SourcePath("examples/tagged-patch.m");
  const CliRun r = Tavo({"--info", cube, patch});
  EXPECT_EQ(0, r.status) << r.err;
  const std::vector<std::string> lines = LinesOf(r.out);
  // The 8 are the path line and seven figures, from the vertex count to the bounding box. The
  // literal text expected below spells them out.
  const std::size_t block = 8 + kHealthLineCount;
  ASSERT_EQ(2 * block, lines.size()) << r.out;
  // Joins the first 8 lines of a block again, so that one comparison covers their wording, values
  // and order.
  auto firstLines = [&](std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < at + 8; ++i) text += lines[i] + "\n";
    return text;
  };
  // The half-edge figure counts one per face corner: 6 faces of 4 corners give 24 here, and the 9
  // faces of the patch give 36. Border edges add none.
  EXPECT_EQ(cube + "\n"
                "vertices: 8\nfaces: 6\nhalf-edges: 24\nboundary vertices: 0\n"
                "normals from file: no\nface types: no\nbounding box: 0 0 0 1 1 1\n",  // the file's coordinates
            firstLines(0));
  EXPECT_EQ(patch + "\n"
                "vertices: 16\nfaces: 9\nhalf-edges: 36\nboundary vertices: 12\n"
                "normals from file: yes\nface types: yes\n"
                "bounding box: 0 0 0.125 30 30 1.125\n",
            firstLines(block));
  // The health lines start at 8 in the first block and at 23 + 8 = 31 in the second. Only the
  // names and their order are checked here; the values have their own test.
  for (std::size_t at : {std::size_t(8), block + 8})
    for (std::size_t i = 0; i < kHealthLineCount; ++i)
      EXPECT_EQ(0u, lines[at + i].find(std::string(kHealthLines[i]) + ": ")) << lines[at + i];
}

// "name: value" lines of one file's block of --info text.
std::map<std::string, std::string> FieldsOf(const std::vector<std::string>& lines, std::size_t begin, std::size_t end) {
  // The range is half-open. If a name occurs twice in it, the later line wins.
  std::map<std::string, std::string> fields;
  for (std::size_t i = begin; i < end; ++i) {
    // Splits at the first ": " only, so "faces by corners: 3: 8" gives the name "faces by corners"
    // and the value "3: 8". Lines without a separator, such as a plain path, are dropped.
    const std::size_t colon = lines[i].find(": ");
    if (colon != std::string::npos) fields[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
  }
  return fields;
}

// Reads a number independently of the current locale. Text that does not start with a number
// leaves the NaN in place, which fails both the equality and the tolerance checks of the callers.
// Reading stops at the first character that does not fit, so "1,5" would come back as 1.
double NumberOf(const std::string& text) {
  double x = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), x);
  return x;
}

// Small meshes as TMP files (which keep the file's coordinates), each showing one case.
struct InfoCase {
  // Also the stem of the file the mesh is written to, so it must be unique in the table and usable
  // as a file name.
  const char* name;
  // Corners per face and vertex count, then the coordinates, the face count, and the corners of
  // each face as vertex numbers from 1.
  const char* tmp;
  // The rows below fill these by position. All are ints, so two swapped values would still
  // compile.
  int vertices, edges, components, boundaryEdges, boundaryLoops, nonManifoldEdges, nonManifoldVertices, isolated,
      duplicates, degenerate;
  const char* byCorners;  // as the text prints it
  double area;
  std::optional<double> volume;  // none: not closed
  // Compared without a tolerance, so a new row needs coordinates whose differences are exact in a
  // double, such as small integers.
  std::array<double, 3> min, max;
};

// In the first row, a tetrahedron with legs of 1 has three faces of 0.5 and a slanted one of
// sqrt(3)/2; the one with legs of 2 has four times that area, hence the factor 5. The volumes are
// 1/6 + 8/6 = 1.5. Other rows pin down rules: components join across edges and not at a mere
// shared vertex, duplicates count the repeats (two points given twice make 2) and are not merged,
// and an isolated vertex forms no component but does stretch the bounding box.
const InfoCase kInfoCases[] = {
    {"two disjoint closed shells",
     "3 8\n0 0 0 1 0 0 0 1 0 0 0 1\n5 0 0 7 0 0 5 2 0 5 0 2\n"
     "8\n1 3 2 1 2 4 2 3 4 3 1 4\n5 7 6 5 6 8 6 7 8 7 5 8\n",
     8, 12, 2, 0, 0, 0, 0, 0, 0, 0, "3: 8", 5 * (1.5 + std::sqrt(3.0) / 2), 1.5, {0, 0, 0}, {7, 2, 2}},
    {"open box",
     "4 8\n0 0 0 2 0 0 2 2 0 0 2 0 0 0 2 2 0 2 2 2 2 0 2 2\n5\n1 4 3 2 1 2 6 5 2 3 7 6 3 4 8 7 4 1 5 8\n",
     8, 12, 1, 4, 1, 0, 0, 0, 0, 0, "4: 5", 20, std::nullopt, {0, 0, 0}, {2, 2, 2}},
    {"three faces on one edge", "3 5\n0 0 0 1 0 0 0 1 0 0 -1 0 0 0 1\n3\n1 2 3 2 1 4 2 1 5\n",
     5, 7, 1, 6, 1, 1, 0, 0, 0, 0, "3: 3", 1.5, std::nullopt, {0, -1, 0}, {1, 1, 1}},
    {"two triangles sharing only a vertex", "3 5\n0 0 0 1 0 0 1 1 0 -1 0 0 -1 -1 0\n2\n1 2 3 1 4 5\n",
     5, 6, 2, 6, 2, 0, 1, 0, 0, 0, "3: 2", 1, std::nullopt, {-1, -1, 0}, {1, 1, 0}},
    {"duplicate positions", "3 6\n0 0 0 1 0 0 1 1 0 0 0 0 1 1 0 0 1 0\n2\n1 2 3 4 5 6\n",
     6, 6, 2, 6, 2, 0, 0, 0, 2, 0, "3: 2", 1, std::nullopt, {0, 0, 0}, {1, 1, 0}},
    {"zero-area triangle", "3 4\n0 0 0 1 0 0 0 1 0 2 0 0\n2\n1 2 3 2 4 1\n",
     4, 5, 1, 4, 1, 0, 0, 0, 0, 1, "3: 2", 0.5, std::nullopt, {0, 0, 0}, {2, 1, 0}},
    {"isolated vertex", "3 4\n0 0 0 1 0 0 0 1 0 -4 5 6\n1\n1 2 3\n",
     4, 3, 1, 3, 1, 0, 0, 1, 0, 0, "3: 1", 0.5, std::nullopt, {-4, 0, 0}, {1, 5, 6}},
    {"square with a hole", "4 8\n0 0 0 3 0 0 3 3 0 0 3 0 1 1 0 2 1 0 2 2 0 1 2 0\n4\n1 2 6 5 2 3 7 6 3 4 8 7 4 1 5 8\n",
     8, 12, 1, 8, 2, 0, 0, 0, 0, 0, "4: 4", 8, std::nullopt, {0, 0, 0}, {3, 3, 0}},
};

TEST(TavoInfo, HealthOfSmallFixturesAsTextAndJson) {
  TempDir dir;
  std::vector<std::string> args = {"--info"};
  // The files are passed in table order, so case i is block i of the text and element i of the
  // JSON array.
  for (const InfoCase& c : kInfoCases) args.push_back(dir.Write(std::string(c.name) + ".tmp", c.tmp));
  const CliRun text = Tavo(args);
  ASSERT_EQ(0, text.status) << text.err;
  // Repeats the run on the same files with --json placed right after --info, so both forms are
  // checked against the same expectations.
  args.insert(args.begin() + 1, "--json");
  const CliRun json = Tavo(args);
  ASSERT_EQ(0, json.status) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(std::size(kInfoCases), parsed.size());

  const std::vector<std::string> lines = LinesOf(text.out);
  const std::size_t block = 8 + kHealthLineCount;
  ASSERT_EQ(std::size(kInfoCases) * block, lines.size()) << text.out;
  for (std::size_t i = 0; i < std::size(kInfoCases); ++i) {
    const InfoCase& c = kInfoCases[i];
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(std::string(c.name) + ".tmp");
    // Starts one past the path line, which is compared separately. The map is not const because
    // t[...] is used: a missing line then reads as "" and fails the comparison.
    std::map<std::string, std::string> t = FieldsOf(lines, i * block + 1, (i + 1) * block);
    EXPECT_EQ(path, lines[i * block]);
    const nlohmann::json& j = parsed[i];
    EXPECT_EQ(path, j.at("path"));
    EXPECT_EQ("tmp", j.at("format"));
    // Pairs the name in the text with the key in the JSON, where underscores replace spaces and
    // hyphens.
    const struct {
      const char* text;
      const char* json;
      int expected;
    } counts[] = {{"vertices", "vertices", c.vertices},
                  {"edges", "edges", c.edges},
                  {"components", "components", c.components},
                  {"boundary edges", "boundary_edges", c.boundaryEdges},
                  {"boundary loops", "boundary_loops", c.boundaryLoops},
                  {"non-manifold edges", "non_manifold_edges", c.nonManifoldEdges},
                  {"non-manifold vertices", "non_manifold_vertices", c.nonManifoldVertices},
                  {"isolated vertices", "isolated_vertices", c.isolated},
                  {"duplicate positions", "duplicate_positions", c.duplicates},
                  {"degenerate faces", "degenerate_faces", c.degenerate}};
    for (const auto& n : counts) {
      EXPECT_EQ(std::to_string(n.expected), t[n.text]) << n.text;
      EXPECT_EQ(n.expected, j.at(n.json).get<int>()) << n.json;
    }
    EXPECT_EQ(c.byCorners, t["faces by corners"]);
    // Rebuilds the text form from the JSON object, for example {"3": 8} becomes "3: 8". The keys
    // come in string order, which would put "10" before "4"; the fixtures here have one corner
    // count each.
    std::string listed;
    for (const auto& [corners, faces] : j.at("faces_by_corners").items())
      listed += (listed.empty() ? "" : ", ") + corners + ": " + std::to_string(faces.get<int>());
    EXPECT_EQ(c.byCorners, listed);
    // The default of 0 covers meshes without triangles: the open box has only "4: 5", so its
    // triangle count must be 0.
    EXPECT_EQ(j.at("faces_by_corners").value("3", 0), j.at("triangles").get<int>());
    EXPECT_EQ(std::to_string(j.at("triangles").get<int>()), t["triangles"]);
    // A row with a volume is a closed mesh, so the optional serves as the expected value of
    // "closed" too.
    EXPECT_EQ(c.volume ? "yes" : "no", t["closed"]);
    EXPECT_EQ(c.volume.has_value(), j.at("closed").get<bool>());
    EXPECT_NEAR(c.area, NumberOf(t["area"]), 1e-12);
    EXPECT_NEAR(c.area, j.at("area").get<double>(), 1e-12);
    if (c.volume) {
      EXPECT_NEAR(*c.volume, NumberOf(t["volume"]), 1e-12);
      EXPECT_NEAR(*c.volume, j.at("volume").get<double>(), 1e-12);
    } else {
      // An open mesh has no volume: the text says "none" and the JSON has null, so neither can be
      // mistaken for a volume of 0.
      EXPECT_EQ("none", t["volume"]);
      EXPECT_TRUE(j.at("volume").is_null());
    }
    const nlohmann::json& bounds = j.at("bounds");
    std::string size;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(c.min[k], bounds.at("min")[k].get<double>());
      EXPECT_EQ(c.max[k], bounds.at("max")[k].get<double>());
      EXPECT_EQ(c.max[k] - c.min[k], bounds.at("size")[k].get<double>());
      size += (k ? " " : "") + fmt::format("{}", c.max[k] - c.min[k]);
    }
    EXPECT_EQ(size, t["bounding box size"]);
  }
}

// The same model in metres and in millimetres: the same counts and defects; only the
// bounding box and the measures scale.
TEST(TavoInfo, AModelInMetresAndInMillimetresGivesTheSameFigures) {
  // A fan about a centre with an open border and a face of no area on it.
  std::string metres, millimetres;
  // The last point is the midpoint of the first two: (0.75, 0, 0.125) is half of (1.5, 0, 0.25). A
  // face on these three has no area.
  const double p[][3] = {{0, 0, 0}, {1.5, 0, 0.25}, {1, 1.2, 0}, {-0.7, 1, 0.5}, {-1, -0.3, 0}, {0.2, -1.1, 0.1},
                         {0.75, 0, 0.125}};
  for (const auto& v : p) {
    metres += fmt::format("v {} {} {}\n", v[0], v[1], v[2]);
    millimetres += fmt::format("v {} {} {}\n", v[0] * 1000, v[1] * 1000, v[2] * 1000);
  }
  // Five faces close the ring around vertex 1, and the sixth is the one without area. It lies on
  // edge 1-2, which two ring faces already use, so the comparison also covers an edge with three
  // faces.
  const std::string faces = "f 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 6\nf 1 6 2\nf 1 7 2\n";
  TempDir dir;
  const std::string m = dir.Write("part-m.obj", metres + faces), mm = dir.Write("part-mm.obj", millimetres + faces);
  const CliRun r = Tavo({"--info", m, mm});
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::string> lines = LinesOf(r.out);
  const std::size_t block = 8 + kHealthLineCount;
  ASSERT_EQ(2 * block, lines.size()) << r.out;
  const auto a = FieldsOf(lines, 0, block), b = FieldsOf(lines, block, 2 * block);
  for (const auto& [name, value] : a) {
    SCOPED_TRACE(name);
    // These four carry a unit of length, area or volume. The remaining figures are counts or
    // yes/no answers and must be equal as text.
    if (name == "bounding box" || name == "bounding box size" || name == "area" || name == "volume") continue;
    EXPECT_EQ(value, b.at(name));
  }
  EXPECT_EQ("1", a.at("degenerate faces"));
  // The extremes of the points times 1000, for example x from -1 to 1.5 gives -1000 to 1500. Whole
  // numbers print without a decimal point.
  EXPECT_EQ("-1000 -1100 0 1500 1200 500", b.at("bounding box"));
  // And the same normals, up to rounding.
  Mesh metre, milli;
  ASSERT_EQ(1, metre.Load(m.c_str()));
  ASSERT_EQ(1, milli.Load(mm.c_str()));
  for (int v = 0; v < metre.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(metre.vertices[v].normal[k], milli.vertices[v].normal[k], 1e-12) << v;
  // This includes the face without area. A NaN normal would fail the tolerance check, so that face
  // needs a usable normal in both units.
  for (int f = 0; f < metre.faceCount; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(metre.faces[f].normal[k], milli.faces[f].normal[k], 1e-12) << f;
}

// A file read with a warning (a PLY header line of another program) is reported as usual,
// and the warning is named on standard error.
TEST(TavoInfo, AWarningOfTheReadGoesToStandardError) {
  TempDir dir;
  std::string text = kColouredPly;
  text.insert(text.find("element"), "Created by a tool\n");
  const std::string path = dir.Write("tool.ply", text);
  const CliRun r = Tavo({"--info", path});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("tavo: " + path + ": line 3: \"Created by a tool\" is no line of a PLY header and was skipped\n", r.err);
  EXPECT_NE(std::string::npos, r.out.find("vertices: 3\n"));
}

TEST(TavoInfo, AnUnreadableFileIsNamedWithItsReason) {
  const std::string missing = SourcePath("examples/missing.m"), cube = SourcePath("examples/cube.m");
  // The missing file comes first, so finding the cube in the output shows that the run goes on
  // after a failure.
  const CliRun r = Tavo({"--info", missing, cube});
  EXPECT_NE(0, r.status);
  EXPECT_EQ("tavo: " + missing + ": cannot open: No such file or directory\n", r.err);
  EXPECT_EQ(0u, r.out.find(cube + "\n"));  // the readable file is still reported
}

TEST(TavoInfo, JsonGivesAnUnreadableFileAnErrorObjectAndStatusOne) {
  TempDir dir;
  // The header of bad.off promises three vertices but only two follow, so this file opens and then
  // fails while being read, unlike the missing one.
  const std::string bad = dir.Write("bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n"), missing = dir.Path("missing.obj");
  const std::string good = dir.Write("good.tmp", "3 3\n0 0 0 1 0 0 0 1 0\n1\n1 2 3\n");
  // The good file stands between the two failures, which shows that the array keeps the order of
  // the arguments and that errors take a place in it.
  const CliRun r = Tavo({"--info", "--json", missing, good, bad});
  // An unreadable file gives 1, while a wrong command line gives 2.
  EXPECT_EQ(1, r.status);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(3u, j.size());
  EXPECT_EQ(missing, j[0].at("path"));
  EXPECT_EQ("obj", j[0].at("format"));
  EXPECT_EQ(missing + ": cannot open: No such file or directory", j[0].at("error"));
  EXPECT_FALSE(j[0].contains("vertices"));
  EXPECT_EQ(3, j[1].at("vertices").get<int>());
  EXPECT_FALSE(j[1].contains("error"));
  EXPECT_EQ(bad, j[2].at("path"));
  EXPECT_EQ("off", j[2].at("format"));
  ASSERT_TRUE(j[2].at("error").is_string());
  // Only the path in front is fixed here; the wording of the reader's reason is left open.
  EXPECT_EQ(0u, j[2].at("error").get<std::string>().find(bad + ": ")) << j[2].at("error");
  // the same messages go to standard error, as without --json
  EXPECT_EQ("tavo: " + j[0].at("error").get<std::string>() + "\ntavo: " + j[2].at("error").get<std::string>() + "\n", r.err);
}

TEST(TavoInfo, NumbersReadBackTheSameInAnyLocale) {
  TempDir dir;
  // a triangle whose area and bounds need all 17 digits
  const std::string path = dir.Write("thin.tmp", "3 3\n0.1 0.2 0.3\n1.7 -0.3 1e-7\n0.3333333333333333 2.5 0.7\n1\n1 2 3\n");
  Mesh mesh;
  ASSERT_EQ(1, mesh.Load(path.c_str()));
  // The reference figures are computed directly from the mesh and before the locale is switched,
  // so they do not pass through any number formatting.
  MeshHealth health;
  ASSERT_TRUE(ComputeMeshHealth(mesh, health));
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no German locale installed";
  const CliRun json = Tavo({"--info", "--json", path});
  ASSERT_EQ(0, json.status) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out)[0];
  // Exact equality on purpose: the printed digits must lead back to the same double, which
  // rounding to fewer digits would break.
  EXPECT_EQ(health.area, j.at("area").get<double>());
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(health.min[k], j.at("bounds").at("min")[k].get<double>());
    EXPECT_EQ(health.size[k], j.at("bounds").at("size")[k].get<double>());
  }
  const CliRun text = Tavo({"--info", path});
  const std::map<std::string, std::string> t = FieldsOf(LinesOf(text.out), 1, LinesOf(text.out).size());
  EXPECT_EQ(health.area, NumberOf(t.at("area")));
  // fmt's plain "{}" ignores the locale and prints the shortest digits that read back the same, so
  // it can serve as the expected text under a comma locale.
  EXPECT_EQ(fmt::format("{} {} {}", health.size[0], health.size[1], health.size[2]), t.at("bounding box size"));
  EXPECT_EQ(std::string::npos, t.at("area").find(','));
}

TEST(TavoConvert, MToMKeepsCountsAndPositions) {
  TempDir dir;
  const std::string out = dir.Path("copy.m");
  const CliRun r = Tavo({"--convert", SourcePath("examples/tagged-patch.m"), out});
  ASSERT_EQ(0, r.status) << r.err;
  Mesh a, b;
  ASSERT_EQ(1, a.Load(SourcePath("examples/tagged-patch.m").c_str()));
  ASSERT_EQ(1, b.Load(out.c_str()));
  // Must stop the test on a mismatch, because the loop below indexes both meshes with the count of
  // the first.
  ASSERT_EQ(a.vertexCount, b.vertexCount);
  EXPECT_EQ(a.faceCount, b.faceCount);
  EXPECT_EQ(a.halfEdgeCount, b.halfEdgeCount);
  for (int v = 0; v < a.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.vertices[v].pos[k], b.vertices[v].pos[k], 1e-6);
}

TEST(TavoConvert, WritesTheFilesCoordinatesAndKeepsWhatBothFormatsHold) {
  TempDir dir;
  const std::string box = dir.Write("box.obj", kBoxObj), colours = dir.Write("colours.ply", kColouredPly);
  struct Case {
    const char* name;
    std::string in, out;
    const char* warning;  // after the output's path; "" for none
  };
  // The first three pairs must come back unchanged and without a message. STL cannot hold the
  // colours and normals of the PLY, so that conversion still succeeds but warns.
  const Case cases[] = {
      {"OBJ to OBJ", box, dir.Path("box2.obj"), ""},
      {"PLY to PLY", colours, dir.Path("out.ply"), ""},
      {"PLY to OFF", colours, dir.Path("out.off"), ""},
      {"PLY to STL", colours, dir.Path("out.stl"), ": colours and normals are not saved in STL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = Tavo({"--convert", c.in, c.out});
    ASSERT_EQ(0, r.status) << r.err;
    // An empty warning means that standard error must be empty too; otherwise it holds exactly
    // this one line.
    EXPECT_EQ(*c.warning ? "tavo: " + c.out + c.warning + "\n" : std::string(), r.err);  // one line
    Mesh in, out;
    ASSERT_EQ(1, in.Load(c.in.c_str()));
    ASSERT_EQ(1, out.Load(c.out.c_str()));
    ASSERT_EQ(in.faceCount, out.faceCount);
    // For STL only the face count is compared. The format stores the corners of each triangle
    // separately, so vertex numbers need not match, and the colours are gone.
    if (*c.warning) continue;
    ASSERT_EQ(in.vertexCount, out.vertexCount);
    for (int v = 0; v < in.vertexCount; ++v)
      for (int k = 0; k < 3; ++k) {
        // No tolerance here, unlike in the .m test above: these formats must give back the same
        // doubles.
        EXPECT_EQ(in.vertices[v].pos[k], out.vertices[v].pos[k]);
        if (in.colorsGiven) {
          EXPECT_EQ(in.VertexColor(v)[k], out.VertexColor(v)[k]);
        }
      }
    EXPECT_EQ(in.colorsGiven, out.colorsGiven);
    EXPECT_EQ(in.normalsGiven, out.normalsGiven);
  }
  // The x of the second "v" line in kBoxObj. The comparison above loads both files the same way
  // and would miss a shift or scale applied to both, so this checks one coordinate against the
  // original text.
  EXPECT_EQ(3.5, [&] {
    Mesh m;
    m.Load(dir.Path("box2.obj").c_str());
    return m.vertices[1].pos[0];
  }());
  EXPECT_NE(std::string::npos, ReadFile(dir.Path("out.ply")).find("property uchar red\n"));
}

TEST(TavoConvert, FailuresNameTheFileAndKeepTheTarget) {
  TempDir dir;
  const std::string target = dir.Path("keep.m");
  // The target exists beforehand with known contents, so a conversion that opened it for writing
  // before reading the input would be noticed at the end.
  WriteFile(target, "precious");
  CliRun r = Tavo({"--convert", dir.Path("none.obj"), target});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("none.obj")) << r.err;
  // Here the input is readable and the extension of the output is what fails. It goes to another
  // path, so the final check on keep.m concerns the first run.
  r = Tavo({"--convert", SourcePath("examples/cube.m"), dir.Path("out.wrl")});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("saving as .wrl is not supported")) << r.err;
  EXPECT_EQ("precious", ReadFile(target));
}

TEST(TavoHelp, ExplainsBothCommands) {
  const CliRun r = Tavo({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("--info [--json] FILE..."));
  EXPECT_NE(std::string::npos, r.out.find("--convert IN OUT"));
  // Asking for help or the version is a success, but a command with too few files is an error.
  EXPECT_NE(0, Tavo({"--convert", "only-one"}).status);
  EXPECT_NE(0, Tavo({"--info"}).status);
  const CliRun version = Tavo({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("tavo 1.0\n", version.out);
}

// Each case must give the reason, then the usage text, and nothing else. The exact comparison also
// shows that the arguments are judged before any file is opened, since no message about a.m may
// appear.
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
      {{"--json", "a.m"}, "--json is an option of --info"},
      {{"--convert", "a.m", "b.m", "--json"}, "--json is an option of --info"},
      {{"--screenshot", "out.png"}, "--screenshot needs a mesh file"},
      {{"--screenshot=out.png", "a.m", "b.m"}, "--screenshot takes one mesh file; several need --output-dir DIR"},
      {{"a.m", "--screenshot"}, "--screenshot needs an output PNG file and a mesh file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CliRun r = Tavo(c.args);
    // 2 is kept for command line errors, so scripts can tell them from a file that could not be
    // read, which gives 1.
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string("tavo: ") + c.reason + "\n" + TavoUsage(), r.err);
    EXPECT_EQ("", r.out);
  }
}

TEST(TavoCommandLine, ValuesFollowTheirOptionOrAnEqualsSign) {
  // Mixes both ways of giving a value, "--size 320x240" and "--mode=3". After the bare "--"
  // nothing is an option any more, so "--odd.m" is taken as a file despite its dashes.
  std::vector<const char*> argv = {"tavo",   "--screenshot=out.png", "--size", "320x240", "--mode=3",
                                   "--pick", "2",                    "--no-cuts", "--face-types", "--", "--odd.m"};
  TavoArgs args;
  std::string error;
  ASSERT_TRUE(ParseTavoArgs(int(argv.size()), argv.data(), args, error)) << error;
  EXPECT_EQ(TavoArgs::Command::Screenshot, args.command);
  // The fallback makes a missing value show up as "(none)" in the failure message instead of
  // reading an empty optional.
  EXPECT_EQ("out.png", args.output.value_or("(none)"));
  EXPECT_EQ("320x240", args.size.value_or("(none)"));
  EXPECT_EQ("3", args.mode.value_or("(none)"));
  EXPECT_EQ("2", args.pick.value_or("(none)"));
  // Options that were not given must stay unset and not pick up a value from their neighbours.
  EXPECT_FALSE(args.material || args.orbit || args.cuts);
  EXPECT_TRUE(args.noCuts && args.faceTypes);
  EXPECT_FALSE(args.textInfo || args.coordFrame);
  EXPECT_EQ(std::vector<std::string>{"--odd.m"}, args.files);

  // Parses into the same args object again. The exact file list and the Viewer command show that
  // nothing of the first parse is left, such as "--odd.m" or the screenshot command.
  argv = {"tavo", "--face-types", "a.m", "b.obj"};
  ASSERT_TRUE(ParseTavoArgs(int(argv.size()), argv.data(), args, error)) << error;
  EXPECT_EQ(TavoArgs::Command::Viewer, args.command);
  EXPECT_TRUE(args.faceTypes);
  EXPECT_EQ((std::vector<std::string>{"a.m", "b.obj"}), args.files);
}

}  // namespace
