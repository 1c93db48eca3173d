/*
 * Checks how Mesh::LoadCuts turns a cut file, a count followed by vertex pairs, into marks on
 * half-edges. Each pair marks one direction only, and the result is seen in three ways: the marks
 * read back from the mesh, the text sent to the message handler, and the optional CutReport. A
 * file whose count can be used replaces the earlier marks even when some pairs are rejected; one
 * that cannot be used returns 0 and leaves them alone. The table tests build a new mesh for each
 * row, so no marks carry over between rows.
 */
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
  // The faces run 0-1, 1-2, 2-0 and 0-2, 2-3, 3-0. Only the shared edge exists in both directions,
  // so 2 0 can be marked but 1 0 is rejected. A failed ASSERT leaves this function only; the
  // calling test goes on.
  ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
}

// The context must be the std::string that was registered with this handler. Texts are appended,
// so several messages of one load join into one string.
void Collect(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

// Diverts the cut messages into text for a scope and then puts the earlier handler back. The
// handler holds the address of text, so the object must not be moved or copied while it is
// installed.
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
    if (m.Cut(h)) marked.emplace_back(m.From(h), m.To(h));
  // Sorted so that the expected lists do not depend on how the mesh numbers its half-edges.
  std::sort(marked.begin(), marked.end());
  return marked;
}

// One file and its outcome. result is what LoadCuts returns: 1 also when pairs were rejected or
// the file ended early, 0 when the count was unusable.
struct CutCase {
  const char* name;
  std::string file;
  int result;
  std::vector<std::pair<int, int>> marked;  // after a first load that marked 1 -> 2
  std::string messages;
};

TEST(LoadCuts, MarksAndMessages) {
  // Reading stops at the first thing that is not a number: in "0 x" the pair 0 1 on the next line
  // is no longer marked. A rejected pair does not stop it: after 4 0 the pair 0 1 still counts.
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
    // The mark on 1 -> 2 tells the two outcomes apart: it is gone after a list that was used, even
    // an empty one, and still there after a refused file.
    ASSERT_EQ(1, m.LoadCuts(first.c_str()));
    ASSERT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), Marked(m));
    CaptureMessages capture;
    const std::string path = dir.Write("case.cut", c.file);
    EXPECT_EQ(c.result, m.LoadCuts(path.c_str()));
    EXPECT_EQ(c.marked, Marked(m));
    std::string expected = c.messages;
    // The path is known only at run time, so the table holds a placeholder of 6 characters that is
    // replaced here.
    if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    EXPECT_EQ(expected, capture.text);
  }
}

// The report of one load: the counts, and the rejected pairs as "line: reason".
struct ReportCase {
  const char* name;
  std::string file;
  // When the file holds all announced pairs, marked + rejected = announced; after an early end the
  // sum is smaller.
  long long announced, marked, rejected;
  std::vector<std::string> listed;
  long endLine;  // 0: the file held every announced pair
};

std::vector<std::string> Listed(const CutReport& r) {
  std::vector<std::string> out;
  for (const CutReport::Rejected& x : r.firstRejected) out.push_back(std::to_string(x.line) + ": " + x.reason);
  return out;
}

TEST(LoadCuts, ReportCountsThePairsAndKeepsTheFirstRejectedWithTheirLines) {
  std::string many = "9\n";
  for (int i = 0; i < 7; ++i) many += "1 0\n";  // lines 2 to 8, all against the boundary's direction
  many += "0 1\n0 2\n";
  const ReportCase cases[] = {
      {"all marked", "2\n0 1\n0 2\n", 2, 2, 0, {}, 0},
      {"no pairs", "0\n", 0, 0, 0, {}, 0},
      {"each reason once, on its own line", "4\n0 1\n\n9 0\n0 -2\n1 0\n", 4, 1, 3,
       {"4: Vertex 9 does not exist.", "5: Vertex -2 does not exist.", "6: Edge (1, 0) does not exist."}, 0},
      {"pairs across lines take the line of their first vertex", "2 0\n1 1\n0\n", 2, 1, 1,
       {"2: Edge (1, 0) does not exist."}, 0},
      {"only the first five are kept", many, 9, 2, 7,
       {"2: Edge (1, 0) does not exist.", "3: Edge (1, 0) does not exist.", "4: Edge (1, 0) does not exist.",
        "5: Edge (1, 0) does not exist.", "6: Edge (1, 0) does not exist."},
       0},
      {"an early end names the last line", "4\n0 1\n4 0\n\n", 4, 1, 1, {"3: Vertex 4 does not exist."}, 3},
      {"a word where a pair should be", "2\n0 1\nx 2\n", 2, 1, 0, {}, 3},
  };
  TempDir dir;
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FillTwoTriangles(m);
    CaptureMessages capture;  // the lines on standard error stay as they were
    CutReport report;
    report.marked = 99;  // a report is filled afresh
    ASSERT_EQ(1, m.LoadCuts(dir.Write("case.cut", c.file).c_str(), &report));
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(c.announced, report.announced);
    EXPECT_EQ(c.marked, report.marked);
    EXPECT_EQ(c.rejected, report.rejected);
    EXPECT_EQ(c.listed, Listed(report));
    EXPECT_EQ(c.endLine != 0, report.endedEarly);
    EXPECT_EQ(c.endLine, report.endLine);
    EXPECT_EQ(c.marked == c.announced, report.AllMarked());
    EXPECT_EQ(c.marked, (long long)Marked(m).size());
    // Each rejected pair writes one line, and so does an early end. With seven rejected pairs
    // there are 7 lines, though the report keeps only 5.
    EXPECT_EQ(c.rejected + (c.endLine != 0), std::count(capture.text.begin(), capture.text.end(), '\n'));
  }
}

TEST(LoadCuts, ReportSaysWhyAFileWasNotUsed) {
  struct Row {
    const char* name;
    const char* file;  // null: no file at all
    const char* why;
  };
  const Row rows[] = {
      {"missing", nullptr, ""},
      {"no count", "edges\n0 1\n", ": line 1: the file does not begin with the number of cuts"},
      {"negative count", "\n-3\n0 1\n", ": line 2: the number of cuts is negative (-3)"},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Mesh m;
    FillTwoTriangles(m);
    CaptureMessages capture;
    const std::string path = r.file ? dir.Write("bad.cut", r.file) : dir.Path("missing.cut");
    CutReport report;
    EXPECT_EQ(0, m.LoadCuts(path.c_str(), &report));
    // opened stays false also for a file that exists but has no usable count. AllMarked is then
    // false although nothing was announced, unlike for a file that says 0.
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(report.AllMarked());
    EXPECT_EQ(0, report.announced);
    ASSERT_EQ(0u, report.message.rfind(path, 0)) << report.message;  // names the file first
    // The 2 stands for the ": " after the path; a longer message has a reason behind it.
    if (*r.why) EXPECT_EQ(path + r.why, report.message);
    else EXPECT_GT(report.message.size(), path.size() + 2);
  }
}

TEST(LoadCuts, MissingFileFailsAndClearCutsRemovesEveryMark) {
  Mesh m;
  FillTwoTriangles(m);
  TempDir dir;
  // The pairs may all stand on one line: 0 1, 1 2, 2 0, 0 2 and 2 3 are marked, which leaves only
  // 3 0 without a mark.
  ASSERT_EQ(1, m.LoadCuts(dir.Write("all.cut", "5 0 1 1 2 2 0 0 2 2 3").c_str()));
  EXPECT_EQ(5u, Marked(m).size());
  EXPECT_EQ(0, m.LoadCuts(dir.Path("missing.cut").c_str()));
  EXPECT_EQ(5u, Marked(m).size());
  m.ClearCuts();
  EXPECT_TRUE(Marked(m).empty());
}

}  // namespace
