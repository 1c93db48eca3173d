// Helpers for the reader and writer tests: files in a temporary folder, and the mesh as
// plain lists that compare well in expectations.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"
#include "MeshTestUtil.h"
#include "Progress.h"
#include "TestFiles.h"

namespace readertest {

using ::LinesOf;
using ::ReadFile;
using ::TempDir;

using Faces = std::vector<std::vector<int>>;
using Points = std::vector<std::array<double, 3>>;

inline Faces FacesOf(const Mesh& m) {
  Faces faces;
  for (int f = 0; f < m.faceCount; ++f) faces.emplace_back(m.FaceVerts(f), m.FaceVerts(f) + m.FaceSize(f));
  return faces;
}

inline Points PositionsOf(const Mesh& m) {
  Points points;
  for (int v = 0; v < m.vertexCount; ++v) points.push_back({m.vertices[v].pos[0], m.vertices[v].pos[1], m.vertices[v].pos[2]});
  return points;
}

/// The positions as a view places them in its scene: through the mesh's fit (ViewFitOf).
inline Points FittedPositionsOf(const Mesh& m) {
  const ViewFit fit = m.ViewFitOf();
  Points points;
  for (int v = 0; v < m.vertexCount; ++v) {
    const double* p = m.vertices[v].pos;
    points.push_back({(p[0] - fit.center[0]) * fit.scale, (p[1] - fit.center[1]) * fit.scale, (p[2] - fit.center[2]) * fit.scale});
  }
  return points;
}

/// The texture coordinate of every face corner, in face order, through the wedge its
/// half-edge names: (u, v), or (-1, -1) for none.
inline std::vector<std::array<double, 2>> CornerUvs(const Mesh& m) {
  std::vector<std::array<double, 2>> uv;
  for (int f = 0; f < m.faceCount; ++f)
    for (int l = 0; l < m.FaceSize(f); ++l) {
      const int w = m.FromWedge(m.FaceHalfEdge(f, l));
      EXPECT_EQ(m.FaceVerts(f)[l], m.WedgeVertex(w));
      uv.push_back(m.WedgeHasUV(w) ? std::array<double, 2>{m.WedgeUV(w)[0], m.WedgeUV(w)[1]} : std::array<double, 2>{-1, -1});
    }
  return uv;
}

/// A vertex field (position, normal, colour) at every face corner, in face order: what
/// survives a writer that numbers the vertices otherwise.
inline Points AtCorners(const Mesh& m, const double* (*field)(const Mesh&, int)) {
  Points points;
  for (int f = 0; f < m.faceCount; ++f)
    for (int l = 0; l < m.FaceSize(f); ++l) {
      const double* p = field(m, m.FaceVerts(f)[l]);
      points.push_back({p[0], p[1], p[2]});
    }
  return points;
}
inline const double* PosOf(const Mesh& m, int v) { return m.vertices[v].pos; }
inline const double* NormalOf(const Mesh& m, int v) { return m.vertices[v].normal; }
inline const double* ColorOf(const Mesh& m, int v) { return m.VertexColor(v); }

/// The faces' colours, three per face; empty when the mesh has none.
inline std::vector<float> FaceColorsOf(const Mesh& m) {
  return m.faceColors.exists() ? std::vector<float>(m.faceColors.data(), m.faceColors.data() + 3 * m.faceCount)
                               : std::vector<float>();
}

inline Points NormalsOf(const Mesh& m) {
  Points points;
  for (int v = 0; v < m.vertexCount; ++v)
    points.push_back({m.vertices[v].normal[0], m.vertices[v].normal[1], m.vertices[v].normal[2]});
  return points;
}

inline int BoundaryVertices(const Mesh& m) {
  int n = 0;
  for (int v = 0; v < m.vertexCount; ++v) n += m.vertices[v].boundary;
  return n;
}

/// Loads `path`; on failure the test fails with the reason.
inline ::testing::AssertionResult Loads(Mesh& m, const std::string& path) {
  FileReport report;
  if (m.Load(path.c_str(), &report)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "load failed: " << report.message;
}

/// Loads the bytes as a file called `name`, without a file; on failure the test fails with
/// the reason.
inline ::testing::AssertionResult LoadsFromMemory(Mesh& m, const std::string& name, const std::string& bytes) {
  FileReport report;
  if (LoadFromMemory(m, bytes.data(), bytes.size(), name.c_str(), &report)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "load failed: " << report.message;
}

/// The calls a reader makes on the progress interface.
class RecordingSink : public ProgressSink {
 public:
  struct Begun {
    std::string message;
    int barPercent;
    long range;
    bool smooth;
    int pane;
  };
  std::vector<Begun> begun;
  int steps = 0, ends = 0;

  void Begin(const char* message, int barPercent, long range, bool smooth, int pane) override {
    begun.push_back({message, barPercent, range, smooth, pane});
  }
  void Step() override { ++steps; }
  void End() override { ++ends; }
};

/// Installs a sink for the length of a scope.
class ScopedSink {
 public:
  explicit ScopedSink(ProgressSink* sink) : m_old(SetProgressSink(sink)) {}
  ~ScopedSink() { SetProgressSink(m_old); }

 private:
  ProgressSink* m_old;
};

/// One failing input of a reader: the file's bytes and what the failure must say.
struct BadFile {
  const char* name;      // what the case shows
  std::string bytes;
  FileError code;
  long line;             // expected line, or -1 when any
  const char* fragment;  // text the message must contain
};

/// Runs each case through Mesh::Load of a file with the given extension (or, with
/// `fromMemory`, through LoadFromMemory of its bytes under that name): it must fail with
/// the code, the line and a message that names the file and holds the fragment; the mesh
/// is left empty.
inline void ExpectFailures(const std::vector<BadFile>& cases, const std::string& extension, bool fromMemory = false) {
  TempDir dir;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("bad") + extension;
    const std::string path = fromMemory ? name : dir.Write(name, c.bytes);
    Mesh m;
    FileReport report;
    EXPECT_EQ(0, fromMemory ? LoadFromMemory(m, c.bytes.data(), c.bytes.size(), name.c_str(), &report)
                            : m.Load(path.c_str(), &report));
    EXPECT_EQ(int(c.code), int(report.code)) << report.message;
    if (c.line >= 0) {
      EXPECT_EQ(c.line, report.line) << report.message;
    }
    EXPECT_NE(std::string::npos, report.message.find(path)) << report.message;
    EXPECT_NE(std::string::npos, report.message.find(c.fragment)) << report.message;
    EXPECT_EQ(0, m.vertexCount);
    EXPECT_EQ(0, m.faceCount);
  }
}

}  // namespace readertest
