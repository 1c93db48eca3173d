#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CutFile.h"
#include "Mesh.h"
#include "MeshBuild.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

// Two triangles 0 1 2 and 0 2 3 sharing the interior edge 0-2.
void FillTwoTriangles(Mesh& m) {
  ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
}

void Collect(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

class CaptureMessages {
 public:
  CaptureMessages() : m_old(SetCutMessageHandler(Collect, &text)) {}
  ~CaptureMessages() { SetCutMessageHandler(m_old); }
  std::string text;

 private:
  CutMessageHandler m_old;
};

// The (from, to) pairs of the marked half-edges, in increasing order.
std::vector<std::pair<int, int>> Marked(const Mesh& m) {
  std::vector<std::pair<int, int>> marked;
  for (int h = 0; h < m.halfEdgeCount; ++h)
    if (m.halfEdges[h].cut) marked.emplace_back(m.halfEdges[h].from, m.halfEdges[h].to);
  std::sort(marked.begin(), marked.end());
  return marked;
}

struct CutCase {
  const char* name;
  std::string file;
  int result;
  std::vector<std::pair<int, int>> marked;  // after a first load that marked 1 -> 2
  std::string messages;
};

TEST(LoadCuts, MarksAndMessages) {
  const CutCase cases[] = {
      {"a boundary edge along the faces", "1\n0 1\n", 1, {{0, 1}}, ""},
      {"an interior edge in one direction", "1 0 2", 1, {{0, 2}}, ""},
      {"an interior edge in both directions", "2\n0 2\n2 0\n", 1, {{0, 2}, {2, 0}}, ""},
      {"a boundary edge against the faces", "1\n1 0\n", 1, {}, "Edge (1, 0) does not exist.\n"},
      {"a vertex equal to the vertex count", "2\n4 0\n0 1\n", 1, {{0, 1}}, "Vertex 4 does not exist.\n"},
      {"a bad second vertex", "1\n0 -7\n", 1, {}, "Vertex -7 does not exist.\n"},
      {"the first bad vertex is named", "1\n9 8\n", 1, {}, "Vertex 9 does not exist.\n"},
      {"a vertex beyond int", "1\n99999999999 0\n", 1, {}, "Vertex 99999999999 does not exist.\n"},
      {"more pairs announced than given", "3\n0 1\n1 2\n", 1, {{0, 1}, {1, 2}}, "File terminates prematurely.\n"},
      {"a pair cut short", "2\n0 1\n2\n", 1, {{0, 1}}, "File terminates prematurely.\n"},
      {"a word in a pair", "2\n0 x\n0 1\n", 1, {}, "File terminates prematurely.\n"},
      {"no pairs clears the marks", "0\n", 1, {}, ""},
      {"a file that does not begin with a count keeps the marks", "cuts\n", 0, {{1, 2}},
       "Cannot read the number of cuts at the start of {path}.\n"},
      {"a blank file is an empty list", " \n\n", 1, {}, ""},
      {"a negative count keeps the marks", "-1\n0 1\n", 0, {{1, 2}}, ""},
  };
  TempDir dir;
  const std::string first = dir.Write("first.cut", "1\n1 2\n");
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FillTwoTriangles(m);
    ASSERT_EQ(1, m.LoadCuts(first.c_str()));
    ASSERT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), Marked(m));
    CaptureMessages capture;
    const std::string path = dir.Write("case.cut", c.file);
    EXPECT_EQ(c.result, m.LoadCuts(path.c_str()));
    EXPECT_EQ(c.marked, Marked(m));
    std::string expected = c.messages;
    if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    EXPECT_EQ(expected, capture.text);
  }
}

TEST(LoadCuts, MissingFileFailsAndClearCutsRemovesEveryMark) {
  Mesh m;
  FillTwoTriangles(m);
  TempDir dir;
  ASSERT_EQ(1, m.LoadCuts(dir.Write("all.cut", "5 0 1 1 2 2 0 0 2 2 3").c_str()));
  EXPECT_EQ(5u, Marked(m).size());
  EXPECT_EQ(0, m.LoadCuts(dir.Path("missing.cut").c_str()));
  EXPECT_EQ(5u, Marked(m).size());
  m.ClearCuts();
  EXPECT_TRUE(Marked(m).empty());
}

}  // namespace
