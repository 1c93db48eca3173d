// Reading on several threads gives what reading on one gives: the same mesh bit for bit,
// the same progress calls (all made on the calling thread), and for a damaged file the
// same first failure with the same message. The files are large enough to be read in
// many pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "EnvScope.h"
#include "FileReport.h"
#include "Formats.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Progress.h"
#include "TestFiles.h"
#include "TextPieces.h"

namespace {

constexpr const char* kManyThreads = "8";

// Every progress call, and whether each came from the thread that loads.
class ProgressLog : public ProgressSink {
 public:
  std::string calls;
  long steps = 0;
  bool otherThread = false;
  std::thread::id loader = std::this_thread::get_id();

  void Begin(const char* message, int barPercent, long range, bool smooth, int pane) override {
    Note();
    calls += fmt::format("[begin {} {} {} {} {}]", message, barPercent, range, smooth, pane);
    steps = 0;
  }
  void Step() override {
    Note();
    ++steps;
  }
  void End() override {
    Note();
    calls += fmt::format("[{} steps, end]", steps);
  }

 private:
  void Note() { otherThread = otherThread || std::this_thread::get_id() != loader; }
};

struct Loaded {
  Mesh mesh;
  int result = 0;
  FileReport report;
  ProgressLog progress;
};

void LoadWith(const char* threads, const std::string& path, Loaded& out) {
  ThreadCountScope scope(threads);
  ProgressSink* old = SetProgressSink(&out.progress);
  out.result = out.mesh.Load(path.c_str(), &out.report);
  SetProgressSink(old);
}

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every field of every record, doubles compared bit for bit (so that -0 and 0 differ);
// the arrays the records point into compared by their contents.
::testing::AssertionResult SameMesh(const Mesh& a, const Mesh& b) {
  auto fail = [] { return ::testing::AssertionFailure(); };
  if (a.vertexCount != b.vertexCount || a.halfEdgeCount != b.halfEdgeCount || a.faceCount != b.faceCount ||
      a.wedgeCount != b.wedgeCount || a.wedgeCapacity != b.wedgeCapacity || a.normalsGiven != b.normalsGiven ||
      a.colorsGiven != b.colorsGiven || a.faceTypes.exists() != b.faceTypes.exists() ||
      a.vertexColors.exists() != b.vertexColors.exists())
    return fail() << "counts or flags differ: " << a.vertexCount << "/" << b.vertexCount << " vertices, " << a.faceCount
                  << "/" << b.faceCount << " faces";
  for (int v = 0; v < a.vertexCount; ++v) {
    const MeshVertex &x = a.vertices[v], &y = b.vertices[v];
    if (!SameBits(x.pos, y.pos) || !SameBits(x.normal, y.normal) ||
        std::memcmp(a.VertexColor(v), b.VertexColor(v), 3 * sizeof(double)) != 0 ||
        x.valence != y.valence || x.boundary != y.boundary)
      return fail() << "vertex " << v << " differs";
    if (!std::equal(a.Ring(v).begin(), a.Ring(v).end(), b.Ring(v).begin(), b.Ring(v).end())) return fail() << "ring of vertex " << v << " differs";
  }
  for (int h = 0; h < a.halfEdgeCount; ++h) {
    const HalfEdge x = a.HalfEdgeAt(h), y = b.HalfEdgeAt(h);
    if (a.From(h) != b.From(h) || x.to != y.to || a.FromWedge(h) != b.FromWedge(h) || a.ToWedge(h) != b.ToWedge(h) || x.twin != y.twin ||
        a.Next(h) != b.Next(h) || a.FaceOf(h) != b.FaceOf(h) || x.cut != y.cut)
      return fail() << "half-edge " << h << " differs";
  }
  for (int f = 0; f < a.faceCount; ++f) {
    const FaceView x = a.Face(f), y = b.Face(f);
    if (x.count != y.count || std::memcmp(x.normal, y.normal, 3 * sizeof(double)) != 0 || !SameBits(a.FaceCentroid(f), b.FaceCentroid(f)))
      return fail() << "face " << f << " differs";
    for (int l = 0; l < x.count; ++l)
      if (x.verts[l] != y.verts[l] || a.FaceHalfEdge(f, l) != b.FaceHalfEdge(f, l)) return fail() << "corners of face " << f << " differ";
    if (a.faceTypes.exists() && a.faceTypes[f] != b.faceTypes[f]) return fail() << "type of face " << f << " differs";
  }
  if (a.wedges.exists() != b.wedges.exists()) return fail() << "only one keeps wedge records";
  for (int w = 0; w < a.wedgeCount; ++w) {
    if (a.WedgeVertex(w) != b.WedgeVertex(w) || std::memcmp(a.WedgeUV(w), b.WedgeUV(w), 2 * sizeof(double)) != 0 ||
        a.WedgeHasUV(w) != b.WedgeHasUV(w))
      return fail() << "wedge " << w << " differs";
  }
  if (a.fileVertexIds.exists() != b.fileVertexIds.exists()) return fail() << "only one keeps the file's vertex ids";
  for (int v = 0; a.fileVertexIds.exists() && v < a.vertexCount; ++v)
    if (a.fileVertexIds[v] != b.fileVertexIds[v]) return fail() << "the file's id of vertex " << v << " differs";
  if (a.faceColors.exists() != b.faceColors.exists()) return fail() << "only one has face colours";
  for (int k = 0; a.faceColors.exists() && k < 3 * a.faceCount; ++k)
    if (!SameBits(a.faceColors[k], b.faceColors[k])) return fail() << "the colour of face " << k / 3 << " differs";
  return ::testing::AssertionSuccess();
}

// Loads the file with one thread and with many and expects the same outcome. Returns
// whether the many-thread load read the file in pieces.
bool ExpectSameLoads(const std::string& path, int expectedResult) {
  {
    ThreadCountScope scope(kManyThreads);
    EXPECT_GT(TextPieceCount(std::size_t(std::filesystem::file_size(path))), 8u) << "the file is too small to be split";
  }
  Loaded one, many;
  LoadWith("1", path, one);
  LoadWith(kManyThreads, path, many);
  EXPECT_FALSE(one.report.readInPieces);
  const bool inPieces = many.report.readInPieces;
  EXPECT_EQ(expectedResult, one.result) << one.report.message;
  EXPECT_EQ(one.result, many.result);
  EXPECT_EQ(int(one.report.code), int(many.report.code));
  EXPECT_EQ(one.report.line, many.report.line);
  EXPECT_EQ(one.report.message, many.report.message);
  EXPECT_EQ(one.progress.calls, many.progress.calls);
  EXPECT_FALSE(one.progress.otherThread);
  EXPECT_FALSE(many.progress.otherThread) << "the progress bar was stepped from another thread";
  EXPECT_TRUE(SameMesh(one.mesh, many.mesh));
  EXPECT_EQ(one.mesh.fitRule, many.mesh.fitRule);
  if (expectedResult == 1) {
    EXPECT_GT(one.mesh.faceCount, 10000);
  }
  return inPieces;
}

// A wavy grid of n x n vertices with two triangles per cell; every 97th cell is one quad.
// A flat one lies in z = 0 with zeros of both signs, the first one negative: the side of
// the bounding box that the readers keep is the first of equal values, and its sign shows
// in the normalised positions.
struct Grid {
  int n;
  std::vector<std::array<double, 3>> p;
  std::vector<std::vector<int>> faces;
  Grid(int size, bool flat, bool trianglesOnly) : n(size) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double z = flat ? ((i + j) % 5 == 0 ? -0.0 : 0.0) : std::sin(i * 0.3) * std::cos(j * 0.2);
        p.push_back({i * 0.25, j * 0.5, z});
      }
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
        if (!trianglesOnly && (j * n + i) % 97 == 0) {
          faces.push_back({a, b, c, d});
        } else {
          faces.push_back({a, b, c});
          faces.push_back({a, c, d});
        }
      }
  }
};

bool g_flat = false, g_triangles = false;  // which grid the file writers below take

const Grid& TheGrid() {
  static const Grid wavy(130, false, false), flat(130, true, false), triangles(130, false, true);
  return g_flat ? flat : g_triangles ? triangles : wavy;
}

class FlatGrid {
 public:
  FlatGrid() { g_flat = true; }
  ~FlatGrid() { g_flat = false; }
};

// Text of a file in lines, so that a line can be replaced by a damaged one.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

std::vector<std::string> ObjLines(bool withNormals) {
  const Grid& g = TheGrid();
  std::vector<std::string> lines = {"# a grid", "o grid", ""};
  for (std::size_t v = 0; v < g.p.size(); ++v) {
    lines.push_back(fmt::format("v {:.9f} {:.9f} {:.9f}", g.p[v][0], g.p[v][1], g.p[v][2]));
    if (withNormals) lines.push_back(fmt::format("vn 0 {} 1", v % 3));
    if (v % 1000 == 0) lines.push_back("vt 0.5 0.5");
  }
  for (std::size_t f = 0; f < g.faces.size(); ++f) {
    std::string line = "f";
    for (int v : g.faces[f]) {
      const bool relative = f % 50 == 7;
      const int index = relative ? v - int(g.p.size()) : v + 1;
      line += withNormals ? fmt::format(" {}//{}", index, relative ? -1 - v % 3 : v + 1) : fmt::format(" {}", index);
    }
    if (f % 400 == 3) lines.push_back("f 1 2");  // fewer than three references: dropped
    if (f % 500 == 1) lines.push_back("g part" + std::to_string(f));
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadingInPieces, ObjGivesTheSameMesh) {
  TempDir dir;
  WriteFile(dir.Path("plain.obj"), Join(ObjLines(false)));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("plain.obj"), 1));
  WriteFile(dir.Path("normals.obj"), Join(ObjLines(true), "\r\n"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("normals.obj"), 1));
  // Texture coordinates with seams (a vertex gets a coordinate per column of faces), and
  // lines continued with a backslash, some of them across the places where the pieces
  // would start.
  std::vector<std::string> textured = {"vt 0 0", "vt 1 0", "vt 0 1", "vt 1 1"};
  for (const std::string& line : ObjLines(false)) {
    if (line.rfind("f ", 0) != 0) {
      textured.push_back(line);
      continue;
    }
    std::string f = "f";
    std::size_t at = 2, k = textured.size();
    while (at < line.size()) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      f += " " + line.substr(at, end - at) + "/" + std::to_string(1 + (k++ % 4));
      at = end + 1;
    }
    textured.push_back(f);
  }
  for (std::size_t i = 100; i < textured.size(); i += 97)
    if (textured[i].rfind("f ", 0) == 0) textured[i].replace(textured[i].rfind(' '), 1, " \\\n  ");
  WriteFile(dir.Path("textured.obj"), Join(textured));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("textured.obj"), 1));
  FlatGrid flat;
  WriteFile(dir.Path("flat.obj"), Join(ObjLines(false)));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("flat.obj"), 1));
}

TEST(ReadingInPieces, ObjReportsTheSameFirstFailure) {
  struct Damage {
    const char* name;
    double at;  // where in the file, as a fraction of its lines
    std::string line;
  };
  const Damage damages[] = {
      {"a vertex without its coordinates", 0.30, "v 1 x 3"},
      {"a face with a bad reference", 0.72, "f 1 2/ 3"},
      {"a relative index before the first vertex", 0.85, "f -1 -2 -99999999"},
      {"a face naming a vertex beyond all of them", 0.55, "f 1 2 9999999"},
      {"a coordinate that is not finite", 0.95, "v 1e999 0 0"},
  };
  TempDir dir;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> lines = ObjLines(true);
    lines[std::size_t(double(lines.size()) * d.at)] = d.line;
    lines[std::size_t(double(lines.size()) * 0.99)] = "v 1 2";  // a second fault further on
    const std::string path = dir.Path("damaged.obj");
    WriteFile(path, Join(lines));
    ExpectSameLoads(path, 0);
  }
}

std::vector<std::string> OffLines(const char* keyword) {
  const Grid& g = TheGrid();
  const bool extras = std::strcmp(keyword, "OFF") != 0;
  std::vector<std::string> lines = {"# made by a tool", keyword, fmt::format("{} {} 0", g.p.size(), g.faces.size())};
  for (std::size_t v = 0; v < g.p.size(); ++v) {
    lines.push_back(fmt::format("{:.7f} {:.7f} {:.7f}{}", g.p[v][0], g.p[v][1], g.p[v][2], extras ? " 255 0 0 255" : ""));
    if (v % 700 == 0) lines.push_back("");
  }
  for (std::size_t f = 0; f < g.faces.size(); ++f) {
    std::string line = std::to_string(g.faces[f].size());
    for (int v : g.faces[f]) line += " " + std::to_string(v);
    if (f % 300 == 0) line += " 0.5 0.5 0.5";  // a colour after the indices
    if (f % 900 == 0) lines.push_back("# faces");
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadingInPieces, OffGivesTheSameMesh) {
  TempDir dir;
  WriteFile(dir.Path("plain.off"), Join(OffLines("OFF")));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("plain.off"), 1));
  WriteFile(dir.Path("colours.off"), Join(OffLines("COFF"), "\r\n"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("colours.off"), 1));
  // Two vertices on one line (and a spare face line at the end, which is not read): the
  // file is read from its start by one reader instead.
  std::vector<std::string> lines = OffLines("OFF");
  lines[5000] += " " + lines[5001];
  lines.erase(lines.begin() + 5001);
  lines.push_back("3 0 1 2");
  WriteFile(dir.Path("joined.off"), Join(lines));
  EXPECT_FALSE(ExpectSameLoads(dir.Path("joined.off"), 1));
  FlatGrid flat;
  WriteFile(dir.Path("flat.off"), Join(OffLines("OFF")));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("flat.off"), 1));
}

// An SMF file of the grid: vertices and faces mixed with other commands and comments,
// some faces with indices relative to the last vertex read, some ahead of the vertices
// (the faces of every 40th cell come before all vertices).
std::vector<std::string> SmfLines() {
  const Grid& g = TheGrid();
  std::vector<std::string> lines = {"# a grid", "begin", "bind c face"};
  auto face = [&](std::size_t f, long long read) {
    std::string line = f % 2 ? "f" : "t";
    for (int v : g.faces[f]) line += f % 50 == 7 && v < read ? fmt::format(" {}", v - read) : fmt::format(" {}", v + 1);
    return line;
  };
  for (std::size_t f = 0; f < g.faces.size(); f += 40) lines.push_back(face(f, 0));
  for (std::size_t v = 0; v < g.p.size(); ++v) {
    lines.push_back(fmt::format("v {:.9f} {:.9f} {:.9f}", g.p[v][0], g.p[v][1], g.p[v][2]));
    if (v % 700 == 0) lines.push_back("c 1 0 0 # a colour, skipped");
  }
  for (std::size_t f = 0; f < g.faces.size(); ++f) {
    if (f % 40 == 0) continue;
    if (f % 900 == 0) lines.push_back("");
    lines.push_back(face(f, (long long)g.p.size()) + (f % 300 == 1 ? " # a comment" : ""));
  }
  lines.push_back("end");
  return lines;
}

TEST(ReadingInPieces, SmfGivesTheSameMesh) {
  TempDir dir;
  WriteFile(dir.Path("plain.smf"), Join(SmfLines()));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("plain.smf"), 1));
  WriteFile(dir.Path("crlf.smf"), "\xEF\xBB\xBF" + Join(SmfLines(), "\r\n"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("crlf.smf"), 1));
  // A face of two corners, which is dropped: the file is read from its start instead,
  // which numbers the faces after it one less.
  std::vector<std::string> lines = SmfLines();
  lines.insert(lines.end() - 1000, "f 1 2");
  WriteFile(dir.Path("dropped.smf"), Join(lines));
  EXPECT_FALSE(ExpectSameLoads(dir.Path("dropped.smf"), 1));
}

TEST(ReadingInPieces, SmfReportsTheSameFirstFailure) {
  const std::size_t vertices = TheGrid().p.size();
  struct Damage {
    const char* name;
    std::size_t line;
    std::string text;
  };
  const Damage damages[] = {
      {"a letter among the coordinates", 9000, "v 1 x 0"},
      {"an index before the first vertex", 30000, fmt::format("f 1 2 -{}", vertices + 5)},
      {"a face ahead of every vertex", 20, fmt::format("f 1 2 {}", vertices + 1)},
      {"a word among the indices", 40000, "f 1 two 3"},
  };
  TempDir dir;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> lines = SmfLines();
    lines[d.line] = d.text;
    lines[lines.size() - 10] = "f 1 2 0";  // a second fault further on
    WriteFile(dir.Path("damaged.smf"), Join(lines));
    ExpectSameLoads(dir.Path("damaged.smf"), 0);
  }
}

// The extras a keyword announces on every vertex line but a few, and face colours on all
// faces (as bytes) or only on some near the end (so that whole pieces have none): read in
// pieces, each gives what one reader gives, and the colours are where they were written.
TEST(ReadingInPieces, OffExtrasAndFaceColoursGiveTheSameMesh) {
  struct Variant {
    const char* keyword;
    const char* extras;  // after the position, as the keyword orders them
  };
  const Variant variants[] = {
      {"NOFF", " 0 0.6 0.8"},
      {"STOFF", " 0.25 0.75"},
      {"STCNOFF", " 0 0.6 0.8 255 0 0 255 0.25 0.75"},
      {"COFF", " 0.2 0.4 0.6"},
  };
  TempDir dir;
  for (const Variant& variant : variants)
    for (const bool allFaces : {true, false}) {
      SCOPED_TRACE(std::string(variant.keyword) + (allFaces ? ", every face coloured" : ", some faces coloured"));
      std::vector<std::string> lines = OffLines("OFF");
      lines[1] = variant.keyword;
      const std::size_t firstFace = std::size_t(std::find(lines.begin() + 3, lines.end(), "# faces") - lines.begin()) + 1;
      const std::size_t faces = TheGrid().faces.size();
      for (std::size_t i = 3; i < firstFace - 1; ++i)
        if (!lines[i].empty() && i % 500 != 7) lines[i] += variant.extras;
      for (std::size_t f = 0, i = firstFace; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        if (lines[i].find('.') != std::string::npos) lines[i].erase(lines[i].find(" 0.5"));  // the colours OffLines gives
        if (allFaces) lines[i] += f % 2 ? " 255 128 0" : " 255 128 0 255";
        else if (f >= faces * 9 / 10 && f < faces * 19 / 20) lines[i] += " 0.25 0.5 0.75";
        ++f;
      }
      const std::string path = dir.Path("extras.off");
      WriteFile(path, Join(lines));
      EXPECT_TRUE(ExpectSameLoads(path, 1));
      Loaded many;
      LoadWith(kManyThreads, path, many);
      const Mesh& m = many.mesh;
      ASSERT_TRUE(m.faceColors.exists());
      ASSERT_EQ(int(faces), m.faceCount);
      const float* first = m.faceColors.data();
      const float* given = m.faceColors.data() + 3 * (faces * 9 / 10);
      const float* last = m.faceColors.data() + 3 * (faces - 1);
      const float bytes[3] = {1.0f, 128 * (1.0f / 255), 0.0f}, reals[3] = {0.25f, 0.5f, 0.75f};
      for (int k = 0; k < 3; ++k) {  // white where none is given
        EXPECT_EQ(allFaces ? bytes[k] : 1.0f, first[k]);
        EXPECT_EQ(allFaces ? bytes[k] : reals[k], given[k]);
        EXPECT_EQ(allFaces ? bytes[k] : 1.0f, last[k]);
      }
    }
}

// Vertex and face lines in every form the format allows, the plain one (numbers between
// single spaces) beside its variants: each file is read in pieces, and gives what one
// reader gives.
TEST(ReadingInPieces, OffLinesOfEveryFormGiveTheSameMesh) {
  struct Form {
    const char* name;
    std::function<void(std::string&)> vertex, face;
  };
  auto replaceSpaces = [](std::string& s, const std::string& by) {
    std::string out;
    for (char ch : s) out += ch == ' ' ? by : std::string(1, ch);
    s = out;
  };
  const Form forms[] = {
      {"tabs and runs of blanks", [&](std::string& s) { replaceSpaces(s, " \t "); },
       [&](std::string& s) { replaceSpaces(s, "\t"); }},
      {"blanks before and after", [](std::string& s) { s = "  " + s + " \t"; }, [](std::string& s) { s = "\t" + s + "  "; }},
      {"comments after the numbers", [](std::string& s) { s += " # 1 2 3"; }, [](std::string& s) { s += "#4"; }},
      {"signs and exponents",
       [](std::string& s) {
         double x = 0, y = 0, z = 0;
         ASSERT_EQ(3, std::sscanf(s.c_str(), "%lf %lf %lf", &x, &y, &z));
         s = fmt::format("{:+.16e} {:.17g} {:.9f}E-0", x, y, z);
       },
       [](std::string& s) { s = "+" + s; }},
      {"numbers run into other characters", [](std::string& s) { s += "x"; }, [](std::string& s) { s += ","; }},
      {"numbers run into numbers", [](std::string& s) { s[s.rfind(' ')] = '+'; }, [](std::string& s) { s[s.rfind(' ')] = '+'; }},
      {"many corners and a colour index",
       [](std::string&) {},
       [](std::string& s) {
         const int a = std::atoi(s.c_str() + 2);
         s = fmt::format("9 {} {} {} {} {} {} {} {} {}", a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7, a + 8);
       }},
      {"a face of one corner, faces of no corner", [](std::string&) {},
       [](std::string& s) { s = s.back() == '1' ? "1 1" : "0"; }},
  };
  TempDir dir;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<std::string> lines = OffLines("OFF");
    const std::size_t firstFace = std::size_t(std::find(lines.begin() + 3, lines.end(), "# faces") - lines.begin());
    for (std::size_t i = 3; i < lines.size(); i += 37) {
      if (lines[i].empty() || lines[i][0] == '#') continue;
      if (i < firstFace) form.vertex(lines[i]);
      else form.face(lines[i]);
    }
    WriteFile(dir.Path("forms.off"), Join(lines, "\r\n"));
    const int result = std::string(form.name).find(" run into ") != std::string::npos ? 0 : 1;
    EXPECT_EQ(result == 1, ExpectSameLoads(dir.Path("forms.off"), result));
  }
}

TEST(ReadingInPieces, OffReportsTheSameFirstFailure) {
  const Grid& g = TheGrid();
  struct Damage {
    const char* name;
    std::size_t line;
    std::string text;
  };
  const std::size_t firstFace = 3 + g.p.size() + g.p.size() / 700 + 1;
  const Damage damages[] = {
      {"a letter among the coordinates", 9000, "1 x 0"},
      {"an index beyond the vertices", firstFace + 20000, "3 0 1 99999"},
      {"a face shorter than its count", firstFace + 30000, "3 0 1"},
  };
  TempDir dir;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> lines = OffLines("OFF");
    lines[d.line] = d.text;
    lines[lines.size() - 10] = "3 0 -1 2";  // a second fault further on
    WriteFile(dir.Path("damaged.off"), Join(lines));
    ExpectSameLoads(dir.Path("damaged.off"), 0);
  }
  std::string truncated = Join(OffLines("OFF"));
  truncated.resize(truncated.size() - 2000);
  WriteFile(dir.Path("truncated.off"), truncated);
  ExpectSameLoads(dir.Path("truncated.off"), 0);
}

// PLY files: ascii, or binary in either byte order with the given value types.
std::string PlyFile(const std::string& format, const char* positionType, const char* countType, const char* indexType,
                    const std::function<void(std::string&, std::size_t)>& damage = {}) {
  const Grid& g = TheGrid();
  const bool ascii = format == "ascii";
  const bool big = format == "binary_big_endian";
  std::string text = "ply\nformat " + format + " 1.0\ncomment a grid\n";
  text += fmt::format("element vertex {}\nproperty {} x\nproperty {} y\nproperty {} z\n", g.p.size(), positionType,
                      positionType, positionType);
  text += "property float nx\nproperty float ny\nproperty float nz\nproperty uchar r\nproperty uchar g\nproperty uchar b\n";
  text += "property float quality\n";
  text += fmt::format("element face {}\nproperty list {} {} vertex_indices\nend_header\n", g.faces.size(), countType,
                      indexType);
  auto put = [&](const void* value, std::size_t size) {
    std::string bytes(static_cast<const char*>(value), size);
    if (big) std::reverse(bytes.begin(), bytes.end());
    text += bytes;
  };
  auto putNumber = [&](double x, const char* type) {
    const std::string t = type;
    if (t == "float") {
      const float f = float(x);
      put(&f, 4);
    } else if (t == "double") {
      put(&x, 8);
    } else if (t == "uchar") {
      const unsigned char c = (unsigned char)x;
      put(&c, 1);
    } else if (t == "int") {
      const int i = int(x);
      put(&i, 4);
    } else if (t == "uint") {
      const unsigned u = unsigned(x);
      put(&u, 4);
    } else {
      const unsigned short s = (unsigned short)x;
      put(&s, 2);
    }
  };
  for (std::size_t v = 0; v < g.p.size(); ++v) {
    const double values[10] = {g.p[v][0], g.p[v][1], g.p[v][2], 0, 0, 1, double(v % 256), 7, 200, v * 0.5};
    const char* types[10] = {positionType, positionType, positionType, "float", "float", "float",
                             "uchar",      "uchar",      "uchar",      "float"};
    if (ascii) {
      text += fmt::format("{:.6f} {:.6f} {:.6f} 0 0 1 {} 7 200 {}\n", values[0], values[1], values[2], v % 256, v * 0.5);
    } else {
      for (int k = 0; k < 10; ++k) putNumber(values[k], types[k]);
    }
    if (damage) damage(text, v);
  }
  for (std::size_t f = 0; f < g.faces.size(); ++f) {
    if (ascii) {
      text += std::to_string(g.faces[f].size());
      for (int v : g.faces[f]) text += " " + std::to_string(v);
      text += "\n";
    } else {
      putNumber(double(g.faces[f].size()), countType);
      for (int v : g.faces[f]) putNumber(double(v), indexType);
    }
    if (damage) damage(text, g.p.size() + f);
  }
  return text;
}

TEST(ReadingInPieces, PlyGivesTheSameMesh) {
  TempDir dir;
  WriteFile(dir.Path("ascii.ply"), PlyFile("ascii", "float", "uchar", "int"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("ascii.ply"), 1));
  WriteFile(dir.Path("little.ply"), PlyFile("binary_little_endian", "float", "uchar", "int"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("little.ply"), 1));
  WriteFile(dir.Path("big.ply"), PlyFile("binary_big_endian", "double", "ushort", "uint"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("big.ply"), 1));
  // Triangles only: the places of the faces follow from the first one's count.
  g_triangles = true;
  WriteFile(dir.Path("triangles.ply"), PlyFile("binary_little_endian", "float", "uchar", "int"));
  g_triangles = false;
  EXPECT_TRUE(ExpectSameLoads(dir.Path("triangles.ply"), 1));
  FlatGrid flat;
  WriteFile(dir.Path("flat.ply"), PlyFile("ascii", "float", "uchar", "int"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("flat.ply"), 1));
  WriteFile(dir.Path("flat-binary.ply"), PlyFile("binary_little_endian", "float", "uchar", "int"));
  EXPECT_TRUE(ExpectSameLoads(dir.Path("flat-binary.ply"), 1));
}

TEST(ReadingInPieces, PlyReportsTheSameFirstFailure) {
  TempDir dir;
  const std::size_t vertices = TheGrid().p.size();
  // ascii: a word that is no number among the vertices, and an index beyond them later.
  WriteFile(dir.Path("word.ply"), PlyFile("ascii", "float", "uchar", "int", [&](std::string& t, std::size_t i) {
              if (i == vertices * 2 / 3) t += "1 2 x 0 0 1 1 2 3 4\n";
              if (i == vertices + 20000) t += "3 0 1 999999\n";
            }));
  ExpectSameLoads(dir.Path("word.ply"), 0);
  // ascii: a fraction as an index.
  WriteFile(dir.Path("fraction.ply"), PlyFile("ascii", "float", "uchar", "int", [&](std::string& t, std::size_t i) {
              if (i == vertices + 15000) t += "3 0 1.5 2\n";
            }));
  ExpectSameLoads(dir.Path("fraction.ply"), 0);
  // binary: truncated inside the faces.
  std::string binary = PlyFile("binary_little_endian", "float", "uchar", "int");
  binary.resize(binary.size() - 1000);
  WriteFile(dir.Path("truncated.ply"), binary);
  ExpectSameLoads(dir.Path("truncated.ply"), 0);
}

std::vector<std::string> MLines(bool sequentialIds) {
  const Grid& g = TheGrid();
  std::vector<std::string> lines = {"# a grid"};
  auto id = [&](int v) { return sequentialIds ? v + 1 : 3 * v + 10; };
  for (std::size_t v = 0; v < g.p.size(); ++v) {
    std::string line = fmt::format("Vertex {}  {:.6f} {:.6f} {:.6f} {{normal=(0 0 1)", id(int(v)), g.p[v][0], g.p[v][1], g.p[v][2]);
    if (!sequentialIds) line += fmt::format(" uv=({} 0.25) wid=3", v % 7);
    lines.push_back(line + "}");
    if (v % 1000 == 0) lines.push_back("");
  }
  for (std::size_t f = 0; f < g.faces.size(); ++f) {
    std::string line = fmt::format("Face {}", f + 1);
    for (int v : g.faces[f]) line += " " + std::to_string(id(v));
    if (f % 3 == 0) line += fmt::format(" {{ tag = {} }}", f % 400);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadingInPieces, MGivesTheSameMeshAsTheRecordsDo) {
  TempDir dir;
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential ? "ids counting from 1" : "other ids, uv");
    const std::string path = dir.Path("grid.m");
    WriteFile(path, Join(MLines(sequential)));
    EXPECT_TRUE(ExpectSameLoads(path, 1));
    // The records of ReadMFile, converted: the same mesh and the same progress calls.
    Loaded direct;
    LoadWith(kManyThreads, path, direct);
    ProgressLog log;
    ProgressSink* old = SetProgressSink(&log);
    MFile file;
    Mesh converted;
    ASSERT_EQ(1, ReadMFile(path.c_str(), file));
    ASSERT_EQ(1, ConvertMFile(file, converted, false));  // the file's positions, as the reader keeps them
    SetProgressSink(old);
    EXPECT_EQ(log.calls, direct.progress.calls);
    EXPECT_TRUE(SameMesh(converted, direct.mesh));
  }
}

TEST(ReadingInPieces, MReportsTheSameFirstFailure) {
  struct Damage {
    const char* name;
    double at;
    std::string line;
  };
  const Damage damages[] = {
      {"a face naming an id no vertex has", 0.7, "Face 5 1 2 999999"},
      {"a vertex without a valid id", 0.9, "Vertex -4 0 0 0"},
      {"a coordinate written as nan", 0.2, "Vertex 7 nan 0 0"},
      {"a fraction as a vertex id", 0.6, "Face 9 1 2.5 3"},
      {"an id one beyond the last vertex's", 0.5, fmt::format("Face 9 1 2 {}", TheGrid().p.size() + 1)},
  };
  TempDir dir;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> lines = MLines(true);
    lines[std::size_t(double(lines.size()) * d.at)] = d.line;
    const std::string path = dir.Path("damaged.m");
    WriteFile(path, Join(lines));
    ExpectSameLoads(path, 0);
    // The reason is the one the records reader gives.
    Loaded direct;
    LoadWith(kManyThreads, path, direct);
    MFile file;
    FileReport records;
    EXPECT_EQ(0, ReadMFile(path.c_str(), file, &records));
    EXPECT_EQ(records.message, direct.report.message);
    EXPECT_EQ(records.line, direct.report.line);
  }
}


// An M file on disk is read piece by piece, each piece twice: that gives what the same
// bytes in memory give, whatever stands where the pieces meet (lines longer than a piece,
// long runs of blanks before a record, carriage returns, zero bytes, no line feed at the
// end), and so do the files it leaves to the records (colours, corners, a misfit and its
// line).
TEST(ReadingInPieces, MFromDiskGivesWhatItsBytesInMemoryGive) {
  using Lines = std::vector<std::string>;
  const std::string longComment = "# " + std::string(700000, 'c');
  const std::string blanks = std::string(600000, ' ') + "\t\t";
  struct Case {
    const char* name;
    std::function<std::string(Lines)> text;
    int result;
  };
  auto every = [](Lines& lines, std::size_t step, const std::function<void(std::string&)>& change) {
    for (std::size_t i = step / 2; i < lines.size(); i += step) change(lines[i]);
  };
  const Case cases[] = {
      {"comment lines longer than a piece",
       [&](Lines l) {
         every(l, 4000, [&](std::string& s) { s = longComment + "\n" + s; });
         return Join(l);
       },
       1},
      {"long runs of blanks before records",
       [&](Lines l) {
         every(l, 9000, [&](std::string& s) { s = blanks + s; });
         return Join(l);
       },
       1},
      {"carriage returns", [](Lines l) { return Join(l, "\r\n"); }, 1},
      {"no line feed at the end, after a line longer than a piece",
       [&](Lines l) {
         // The short last line is a piece of its own, read into a buffer that held the
         // faces before: what it held must not lengthen the line.
         l.push_back(longComment + longComment);
         l.push_back("Face 999999 1 2 3");
         std::string t = Join(l);
         t.pop_back();
         return t;
       },
       1},
      {"zero bytes in lines",
       [&](Lines l) {
         every(l, 5000, [](std::string& s) { s += std::string(1, '\0') + " {tag = 3}"; });
         return Join(l);
       },
       1},
      {"ids not from 1, uvs", [](Lines) { return Join(MLines(false)); }, 1},
      {"a line of other words longer than a piece",
       [](Lines l) {
         l.insert(l.begin() + std::ptrdiff_t(l.size() / 3), "junk " + std::string(900000, 'j'));
         return Join(l);
       },
       1},
      {"faces with colours",
       [](Lines l) {
         l[l.size() * 3 / 4] += " {rgb=(1 0 0.5)}";
         return Join(l);
       },
       1},
      {"corners",
       [](Lines l) {
         l.push_back("Corner 1 1 {uv=(0.5 0.25)}");
         return Join(l);
       },
       1},
      {"a misfit after long lines",
       [&](Lines l) {
         every(l, 6000, [&](std::string& s) { s = longComment + "\n" + s; });
         l[l.size() * 7 / 10] = "Face 5 1 2 999999";
         return Join(l);
       },
       0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text(MLines(true));
    const std::string path = dir.Path("pieces.m");
    WriteFile(path, text);
    for (const char* threads : {"1", kManyThreads}) {
      SCOPED_TRACE(threads);
      Loaded disk, memory;
      LoadWith(threads, path, disk);
      {
        ThreadCountScope scope(threads);
        ProgressSink* old = SetProgressSink(&memory.progress);
        memory.result = LoadFromMemory(memory.mesh, text.data(), text.size(), path.c_str(), &memory.report);
        SetProgressSink(old);
      }
      EXPECT_EQ(c.result, disk.result) << disk.report.message;
      EXPECT_EQ(memory.result, disk.result);
      EXPECT_EQ(memory.report.message, disk.report.message);
      EXPECT_EQ(memory.report.line, disk.report.line);
      EXPECT_EQ(memory.progress.calls, disk.progress.calls);
      EXPECT_FALSE(disk.progress.otherThread);
      EXPECT_TRUE(SameMesh(memory.mesh, disk.mesh));
      if (c.result == 1) {
        EXPECT_GT(disk.mesh.faceCount, 10000);
      }
    }
  }
}

// A large ASCII STL file on disk is read piece by piece, cut into parts after lines that
// end a facet or a solid, which several threads read: that gives what the same bytes in
// memory give, whatever stands where the parts meet, and the files it leaves to the whole
// reading (faults and their lines, facets all on one line, a binary file whose header
// starts with "solid") give the same reasons.
TEST(ReadingInPieces, AsciiStlFromDiskGivesWhatItsBytesInMemoryGive) {
  // A wavy 130 x 130 grid, two facets per cell, row by row: about 6 MB of text.
  auto facets = [](const char* eol) {
    std::vector<std::string> out;
    const int n = 130;
    auto corner = [&](int i, int j) {
      return fmt::format("      vertex {} {} {}{}", i * 0.125, j * 0.375, std::sin(i * 0.3) * std::cos(j * 0.2), eol);
    };
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i)
        for (int half = 0; half < 2; ++half)
          out.push_back(fmt::format("  facet normal 0 0 1{0}    outer loop{0}", eol) + corner(i, j) +
                        (half ? corner(i + 1, j + 1) + corner(i, j + 1) : corner(i + 1, j) + corner(i + 1, j + 1)) +
                        fmt::format("    endloop{0}  endfacet{0}", eol));
    return out;
  };
  auto solid = [](const std::vector<std::string>& f, std::size_t from, std::size_t to, const std::string& name = "grid") {
    std::string s = "solid " + name + "\n";
    for (std::size_t k = from; k < to; ++k) s += f[k];
    return s + "endsolid " + name + "\n";
  };
  const std::vector<std::string> f = facets("\n");
  const std::size_t F = f.size();
  auto with = [&](std::size_t at, const std::string& facet) {
    std::vector<std::string> g = f;
    g[at] = facet;
    return solid(g, 0, F);
  };
  std::string oneLine;  // all facets on one line
  for (const std::string& facet : f) oneLine += facet;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  oneLine = "solid grid\n" + oneLine + "\nendsolid grid\n";
  const std::string whole = solid(f, 0, F);
  std::string binary = "solid but binary";  // the grid's triangles, binary
  binary.resize(80, ' ');
  const std::uint32_t triangles = std::uint32_t(F);
  binary.append(reinterpret_cast<const char*>(&triangles), 4);
  for (std::size_t t = 0; t < F; ++t) {
    const float corners[12] = {0, 0, 1, float(t % 130), float(t / 130), 0, float(t % 130 + 1), float(t / 130), 0,
                               float(t % 130), float(t / 130 + 1), 0};
    binary.append(reinterpret_cast<const char*>(corners), sizeof corners);
    binary.append(2, '\0');
  }
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"facets row by row", whole, 1},
      {"carriage returns", solid(facets("\r\n"), 0, F), 1},
      {"several solids, a name longer than a piece, a quad",
       solid(f, 0, F / 3) + solid(f, F / 3, 2 * F / 3, std::string(1500000, 'n')) +
           with(F - 1, "facet normal 0 0 1\nouter loop\nvertex 0 0 9\nvertex 1 0 9\nvertex 1 1 9\nvertex 0 1 9\nendloop\nendfacet\n") +
           "\n\n",
       1},
      {"blanks longer than a piece at the start", std::string(1200000, ' ') + "\n" + whole, 1},
      {"all facets on one line", oneLine, 1},
      {"no line feed at the end", whole.substr(0, whole.size() - 1), 1},
      {"a word for a coordinate", with(F * 7 / 10, "facet normal 0 0 1\nouter loop\nvertex 1 zero 2\n"), 0},
      {"an endfacet line within a facet", with(F / 2, "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nendfacet\nvertex 1 2 4\n"), 0},
      {"cut short within a facet", whole.substr(0, whole.size() * 4 / 5), 0},
      {"no endsolid", solid(f, 0, F).substr(0, whole.size() - 14), 0},
      {"words after the last solid", whole + "solid again\n", 0},
      {"a binary file whose header starts with solid", binary, 1},
      {"the same with bytes after its triangles", binary + "solid\n", 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("pieces.stl");
    WriteFile(path, c.text);
    // (On two threads the file is several batches of parts, which go through their steps
    // at the same time.)
    for (const char* threads : {"1", "2", kManyThreads}) {
      SCOPED_TRACE(threads);
      Loaded disk, memory;
      LoadWith(threads, path, disk);
      {
        ThreadCountScope scope(threads);
        memory.result = LoadFromMemory(memory.mesh, c.text.data(), c.text.size(), path.c_str(), &memory.report);
      }
      EXPECT_EQ(c.result, disk.result) << disk.report.message;
      EXPECT_EQ(memory.result, disk.result);
      EXPECT_EQ(memory.report.code, disk.report.code);
      EXPECT_EQ(memory.report.message, disk.report.message);
      EXPECT_EQ(memory.report.line, disk.report.line);
      EXPECT_TRUE(SameMesh(memory.mesh, disk.mesh));
      if (c.result == 1) {
        EXPECT_GT(disk.mesh.faceCount, 30000);
      }
    }
  }
}

}  // namespace
