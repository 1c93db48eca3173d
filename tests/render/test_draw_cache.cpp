// Drawing from recorded geometry against sending every primitive each frame: the same
// pixels in every mode, pick display and setting, the same picks and mesh state, and a
// change of the mesh or of a setting shows in the next frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DrawRecorder.h"
#include "Drawing.h"
#include "FileReport.h"
#include "Materials.h"
#include "MeshBuild.h"
#include "OffscreenView.h"
#include "RecordingSink.h"
#include "Replay.h"
#include "SanitizerBuild.h"

namespace {

struct Corner {
  double x, y, z;
};

void GiveUv(Mesh& m) {
  ASSERT_TRUE(m.MakeWedges());
  for (int w = 0; w < m.wedgeCount; ++w) {
    const double* p = m.vertices[m.wedges[w].vertex].pos;
    m.wedges[w].hasUV = 1;
    m.wedges[w].uv[0] = 0.5 * p[0] + 0.1 * p[2];
    m.wedges[w].uv[1] = 0.5 * p[1];
  }
}

// A latitude-longitude sphere of rows x cols quadrilaterals, each two triangles, with face
// types in bands of `band` faces.
bool FillLatLongSphere(Mesh& m, int rows, int cols, int band) {
  MeshPositions p;
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double th = 3.14159265358979323846 * r / rows, ph = 2 * 3.14159265358979323846 * c / cols;
      p.push_back({0.9 * std::sin(th) * std::cos(ph), 0.9 * std::cos(th), 0.9 * std::sin(th) * std::sin(ph)});
    }
  std::vector<std::vector<int>> f;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int a = r * cols + c, b = r * cols + (c + 1) % cols, d = a + cols, e = b + cols;
      f.push_back({a, b, e});
      f.push_back({a, e, d});
    }
  if (!BuildMesh(m, p, f) || !m.CreateFaceTypes()) return false;
  for (int i = 0; i < m.faceCount; ++i) m.faceTypes[i] = (unsigned char)((i / band) % 5);
  return true;
}

// A sphere small enough that many of its triangles are below a pixel, with texture
// coordinates.
bool FillSphere(Mesh& m) {
  if (!FillLatLongSphere(m, 48, 64, 200)) return false;
  GiveUv(m);
  return true;
}

// A wavy sheet of quadrilaterals, pentagons and triangles, L-shaped hexagons (one reflex
// corner), faces whose stored normals point against their winding, a zero-area triangle,
// a face that repeats a corner, and two coplanar squares on top of each other; face types
// in runs and alternating.
bool FillMixed(Mesh& m) {
  MeshPositions p;
  std::vector<std::vector<int>> f;
  const int n = 7;
  auto z = [](double x, double y) { return 0.15 * std::sin(3 * x) * std::cos(2 * y); };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = -0.9 + 1.8 * i / n, y = -0.9 + 1.8 * j / n;
      p.push_back({x, y, z(x, y) + ((i + j) % 3 == 0 ? 0.03 : 0)});  // some quads not planar
    }
  auto at = [&](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      switch ((i + 2 * j) % 4) {
        case 0: f.push_back({a, b, c, d}); break;
        case 1:
          f.push_back({a, b, c});
          f.push_back({a, c, d});
          break;
        case 2: {  // a pentagon with a corner pushed out below the edge a-b
          const std::array<double, 3> pa = p[std::size_t(a)], pb = p[std::size_t(b)];
          p.push_back({(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2 + 0.05, (pa[2] + pb[2]) / 2 + 0.02});
          f.push_back({a, int(p.size()) - 1, b, c, d});
          break;
        }
        default: f.push_back({d, c, b, a}); break;  // wound the other way
      }
    }
  const int base = int(p.size());
  for (int k = 0; k < 2; ++k) {  // L-shaped hexagons in front of the sheet
    const double ox = -0.6 + 0.9 * k, oy = -0.3, oz = 0.35;
    const double s = 0.35;
    const Corner l[6] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    for (const Corner& c : l) p.push_back({ox + s * c.x, oy + s * c.y, oz + 0.05 * c.x * c.y});
    f.push_back({base + 6 * k, base + 6 * k + 1, base + 6 * k + 2, base + 6 * k + 3, base + 6 * k + 4, base + 6 * k + 5});
  }
  const int t = int(p.size());
  p.push_back({-0.2, 0.5, 0.5});
  p.push_back({0.1, 0.55, 0.45});
  p.push_back({0.0, 0.8, 0.5});
  p.push_back({0.3, 0.5, 0.5});  // t + 3 ... t + 5 on one line
  p.push_back({0.5, 0.5, 0.5});
  p.push_back({0.7, 0.5, 0.5});
  f.push_back({t, t + 1, t + 2});          // stored normal reversed below
  f.push_back({t + 3, t + 4, t + 5});      // zero area
  f.push_back({t + 1, t + 2, t + 2, t});   // repeats a corner
  const int q = int(p.size());
  for (int k = 0; k < 2; ++k) {  // two squares at the same depth
    p.push_back({0.2, -0.8, 0.4});
    p.push_back({0.6, -0.8, 0.4});
    p.push_back({0.6, -0.4, 0.4});
    p.push_back({0.2, -0.4, 0.4});
    f.push_back({q + 4 * k, q + 4 * k + 1, q + 4 * k + 2, q + 4 * k + 3});
  }
  if (!BuildMesh(m, p, f)) return false;
  const int reversed = int(f.size()) - 5;
  for (int i = 0; i < 3; ++i) m.faces[reversed].normal[i] = -m.faces[reversed].normal[i];
  // A hexagon with its normal turned: its fan apex changes once the normal is turned back.
  const int hexagon = int(f.size()) - 6;
  for (int i = 0; i < 3; ++i) m.faces[hexagon].normal[i] = -m.faces[hexagon].normal[i];
  if (!m.CreateFaceTypes()) return false;
  for (int i = 0; i < m.faceCount; ++i) m.faceTypes[i] = (unsigned char)(i < m.faceCount / 2 ? (i / 5) % 4 : i % 3);
  m.faceTypes[m.faceCount - 1] = 11;  // the second square differs from the first
  m.faceTypes[m.faceCount - 2] = 3;
  GiveUv(m);
  return true;
}

bool FillExample(Mesh& m) {
  FileReport report;
  if (m.Load(ExamplePath("tagged-patch.m").c_str(), &report) != 1) return false;
  GiveUv(m);
  return true;
}

// The sphere with the file's colours: vertex colours by height, face colours in bands.
bool FillColouredSphere(Mesh& m) {
  if (!FillSphere(m) || !m.faceColors.Allocate(3 * std::size_t(m.faceCount)) || !m.CreateVertexColors()) return false;
  m.colorsGiven = 1;
  for (int v = 0; v < m.vertexCount; ++v) {
    const double h = (m.vertices[v].pos[1] + 1) / 2;
    m.VertexColorData(v)[0] = h;
    m.VertexColorData(v)[1] = 0.3;
    m.VertexColorData(v)[2] = 1 - h;
  }
  for (int f = 0; f < m.faceCount; ++f)
    for (int c = 0; c < 3; ++c) m.faceColors[3 * std::ptrdiff_t(f) + c] = float((f / 300 + c) % 3) / 2;
  return true;
}

struct MeshCase {
  const char* name;
  bool (*fill)(Mesh&);
};
const MeshCase kMeshes[] = {
    {"sphere", FillSphere}, {"mixed", FillMixed}, {"example", FillExample}, {"coloured sphere", FillColouredSphere}};

struct CameraCase {
  const char* name;
  std::function<void(Camera&)> set;
};
const CameraCase kCameras[] = {
    {"default", [](Camera&) {}},
    {"turned", [](Camera& c) { c.Orbit(0.7, 0.45); }},
    // Close enough that the near plane and the view's sides cut faces.
    {"close", [](Camera& c) {
       c.Orbit(-0.4, 0.2);
       c.Zoom(-200, 240);
       c.Pan(30, -20, 240);
     }},
};

// Two views of twin meshes: one sends every primitive each frame, one draws recordings.
//
// Mesa keeps the vertices sent in immediate mode in one buffer from frame to frame; where a
// polygon of four or more corners does not fit into what is left of it, the polygon is
// split, and drawn in outline mode it shows the split as an extra fan diagonal. Where that
// happens moves from frame to frame, so for meshes with such polygons the straightforward
// path is compared from a fresh context, over a few frames that fit into the buffer.
class DrawCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cachedView = std::make_unique<OffscreenView>();
    if (!FreshStraight() || !cachedView->Create(240, 200)) GTEST_SKIP() << "no off-screen OpenGL here";
    cachedView->renderer.cacheGeometry = true;
  }
  OffscreenView& S() { return *straightView; }
  OffscreenView& C() { return *cachedView; }
  const OffscreenView& C() const { return *cachedView; }
  // A new context for the straightforward path, its mesh attached again.
  bool FreshStraight() {
    straightView = std::make_unique<OffscreenView>();
    if (!straightView->Create(240, 200)) return false;
    straightView->renderer.cacheGeometry = false;
    if (straightMesh) straightView->renderer.AttachMesh(straightMesh.get());
    return true;
  }
  bool Fill(bool (*fill)(Mesh&)) {
    straightMesh = std::make_unique<Mesh>();
    cachedMesh = std::make_unique<Mesh>();
    if (!fill(*straightMesh) || !fill(*cachedMesh)) return false;
    S().renderer.AttachMesh(straightMesh.get());
    C().renderer.AttachMesh(cachedMesh.get());
    return true;
  }
  // Applies the same change to both views.
  void Both(const std::function<void(MeshRenderer&, Mesh&)>& change) {
    change(S().renderer, *straightMesh);
    change(C().renderer, *cachedMesh);
  }
  // Renders a frame in both and tells whether the pixels are the same.
  ::testing::AssertionResult SameFrame() {
    S().Render();
    C().Render();
    if (S().frame.size() != C().frame.size()) return ::testing::AssertionFailure() << "frame sizes differ";
    int differing = 0, first = -1;
    for (std::size_t i = 0; i < S().frame.size(); i += 4)
      if (S().frame[i] != C().frame[i] || S().frame[i + 1] != C().frame[i + 1] ||
          S().frame[i + 2] != C().frame[i + 2]) {
        if (first < 0) first = int(i / 4);
        ++differing;
      }
    if (differing == 0) return ::testing::AssertionSuccess();
    const unsigned char* a = S().frame.data() + 4 * first;
    const unsigned char* b = C().frame.data() + 4 * first;
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at (" << first % S().width << ", "
                                         << first / S().width << "): " << int(a[0]) << " " << int(a[1]) << " "
                                         << int(a[2]) << " against " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
  }
  ::testing::AssertionResult SameFaceNormals() const {
    for (int f = 0; f < straightMesh->faceCount; ++f)
      for (int i = 0; i < 3; ++i)
        if (straightMesh->faces[f].normal[i] != cachedMesh->faces[f].normal[i])
          return ::testing::AssertionFailure() << "face " << f << " has another normal";
    return ::testing::AssertionSuccess();
  }
  int Coloured(const OffscreenView& v) const {
    int n = 0;
    for (std::size_t i = 0; i < v.frame.size(); i += 4) n += !(v.frame[i] == 255 && v.frame[i + 1] == 255 && v.frame[i + 2] == 255);
    return n;
  }

  void CompareEverySetting(const MeshCase& mc, bool freshStraight);

  std::unique_ptr<OffscreenView> straightView, cachedView;
  std::unique_ptr<Mesh> straightMesh, cachedMesh;
};

}  // namespace

// Every render mode and pick display, with and without face types and a cut, from three
// cameras, with batches built straight from the mesh (kept whole, or drawn in pieces) and
// gathered corner by corner; two
// frames each (recorded, then drawn again), three where a triangulated frame turns stored
// normals and so records again.
void DrawCache::CompareEverySetting(const MeshCase& mc, bool freshStraight) {
  struct Setting {
    RenderMode renderMode;
    PickMode pickMode;
  };
  std::vector<Setting> settings;
  for (RenderMode mode : kRenderModes) settings.push_back({mode, PickMode::None});
  for (PickMode pick : kPickKinds) settings.push_back({RenderMode::FlatShadeWithLines, pick});
  // Batches built straight from the mesh, kept whole or drawn in pieces, or corner by corner.
  struct Way {
    const char* name;
    bool direct;
    std::size_t resident;
  };
  const std::size_t kept = C().renderer.residentBatchBytes;
  for (const Way way : {Way{"", true, kept}, Way{", in pieces", true, 0}, Way{", corner by corner", false, kept}}) {
    C().renderer.directBatches = way.direct;
    C().renderer.residentBatchBytes = way.resident;
    for (const CameraCase& cc : kCameras) {
      // Under the sanitizers the close camera only, the one whose near plane and sides cut
      // faces; the normal build compares from all three.
      if (kSanitizerBuild && std::strcmp(cc.name, "close") != 0) continue;
      for (bool faceTypes : {false, true}) {
        for (const Setting& st : settings) {
          if (faceTypes && st.pickMode != PickMode::None) continue;  // the pick displays draw unlit
          SCOPED_TRACE(::testing::Message() << mc.name << ", camera " << cc.name << ", mode " << int(st.renderMode)
                                            << ", pick " << int(st.pickMode) << (faceTypes ? ", face types" : "")
                                            << way.name);
          ASSERT_TRUE(Fill(mc.fill));
          if (freshStraight) {
            ASSERT_TRUE(FreshStraight());
          }
          Both([](MeshRenderer& r, Mesh& m) {
            r.settings = DrawSettings();
            r.settings.showFileColors = HasFileColors(m);  // as attaching the mesh sets it
            r.camera = Camera();
            r.SetRenderMode(RenderMode::HiddenLine);
          });
          // A first frame in both leaves the state that carries into the next the same.
          if (freshStraight) {
            ASSERT_TRUE(SameFrame());
          }
          Both([&](MeshRenderer& r, Mesh& m) {
            cc.set(r.camera);
            r.SetRenderMode(st.renderMode);
            r.SetPickMode(st.pickMode);
            r.settings.showFaceTypes = faceTypes;
            r.settings.materialIndex = faceTypes ? 9 : 6;
            m.SetCut(m.halfEdgeCount / 3, 1);
            m.selectedVertex = m.vertexCount / 2;
            m.selectedEdge = m.halfEdgeCount / 2;
            m.selectedFace = m.faceCount / 2;
            m.NoteChanged();
          });
          const bool triangulated = st.pickMode == PickMode::None && (st.renderMode == RenderMode::FlatShade ||
                                                                      st.renderMode == RenderMode::FlatShadeWithLines ||
                                                                      st.renderMode == RenderMode::SmoothShade);
          for (int frame = 0; frame < (triangulated ? 3 : 2); ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_TRUE(SameFrame());
            EXPECT_TRUE(SameFaceNormals());
            EXPECT_EQ(0u, C().renderer.scene.LastError());
          }
          EXPECT_GT(Coloured(C()), 10);  // the comparison saw something drawn
        }
      }
    }
  }
}

TEST_F(DrawCache, FramesOfTrianglesMatchTheStraightforwardPathPixelForPixel) { CompareEverySetting(kMeshes[0], false); }
TEST_F(DrawCache, FramesOfPolygonsMatchTheStraightforwardPathPixelForPixel) { CompareEverySetting(kMeshes[1], true); }
TEST_F(DrawCache, FramesOfAMeshFileMatchTheStraightforwardPathPixelForPixel) { CompareEverySetting(kMeshes[2], true); }
TEST_F(DrawCache, FramesInTheFilesColoursMatchTheStraightforwardPathPixelForPixel) { CompareEverySetting(kMeshes[3], false); }

// One session through every mode, pick display and setting, with the camera moving: the
// state each frame leaves (polygon offset, shading, colour, material) carries into the next
// as it does on the straightforward path. The sphere has triangles only, which Mesa never
// splits visibly.
TEST_F(DrawCache, ASessionThroughEveryModeMatchesFrameByFrame) {
  ASSERT_TRUE(Fill(FillSphere));
  const std::function<void(MeshRenderer&, Mesh&)> steps[] = {
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::FlatShade); },
      [](MeshRenderer& r, Mesh&) { r.settings.showCuts = false; },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::WireFrame); },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::FlatShade); },  // offset left on by no preset
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::FlatShadeWithLines); },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::FlatShade); },
      [](MeshRenderer& r, Mesh&) { r.settings.showCuts = true; },
      [](MeshRenderer& r, Mesh&) { r.settings.showFaceTypes = true; },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::SmoothShade); },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::CheckerTexture); },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::Polygons); },
      [](MeshRenderer& r, Mesh&) { r.settings.materialIndex = 12; },
      [](MeshRenderer& r, Mesh&) { r.SetPickMode(PickMode::Vertex); },
      [](MeshRenderer& r, Mesh&) { r.SetPickMode(PickMode::Face); },
      [](MeshRenderer& r, Mesh& m) {
        r.SetPickMode(PickMode::Edge);
        m.selectedEdge = 77;
      },
      [](MeshRenderer& r, Mesh&) { r.SetPickMode(PickMode::None); },
      [](MeshRenderer& r, Mesh&) { r.settings.showFaceTypes = false; },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::HiddenLine); },
      [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::FlatShadeWithLines); },
  };
  Both([](MeshRenderer&, Mesh& m) {
    for (int h = 0; h < m.halfEdgeCount; h += 97) m.SetCut(h, 1);
  });
  int step = 0;
  for (const auto& change : steps) {
    SCOPED_TRACE(step++);
    Both(change);
    for (int frame = 0; frame < 2; ++frame) {
      Both([](MeshRenderer& r, Mesh&) { r.camera.Orbit(0.13, 0.07); });
      EXPECT_TRUE(SameFrame());
    }
  }
  EXPECT_TRUE(SameFaceNormals());
}

// Clicks at the projected vertices, edge middles and face centroids, and on a grid.
TEST_F(DrawCache, PicksSelectWhatTheStraightforwardPathSelects) {
  for (const MeshCase& mc : kMeshes) {
    ASSERT_TRUE(Fill(mc.fill));
    const Mesh& m = *straightMesh;
    for (PickMode pick : kPickKinds) {
      int hits = 0;
      for (const CameraCase* cc : {&kCameras[0], &kCameras[2]}) {
        Both([&](MeshRenderer& r, Mesh&) {
          r.camera = Camera();
          cc->set(r.camera);
          r.SetPickMode(pick);
        });
        std::vector<std::pair<int, int>> clicks;
        for (int y = 1; y < 200; y += 49)
          for (int x = 1; x < 240; x += 59) clicks.push_back({x, y});
        for (int i = 0; i < 24; ++i) {
          double p[3];
          if (pick == PickMode::Vertex) {
            for (int j = 0; j < 3; ++j) p[j] = m.vertices[i * m.vertexCount / 24].pos[j];
          } else if (pick == PickMode::Edge) {
            const int h = i * m.halfEdgeCount / 24;
            for (int j = 0; j < 3; ++j) p[j] = (m.vertices[m.From(h)].pos[j] + m.vertices[m.To(h)].pos[j]) / 2;
          } else {
            for (int j = 0; j < 3; ++j) p[j] = m.FaceCentroid(i * m.faceCount / 24)[std::size_t(j)];
          }
          double x, y;
          S().ProjectMeshPoint(p, x, y);
          if (std::isfinite(x) && std::isfinite(y) && std::abs(x) < 1e6 && std::abs(y) < 1e6) clicks.push_back({int(x), int(y)});
        }
        for (const auto& [x, y] : clicks) {
          const int s = S().renderer.Pick(x, y);
          const int c = C().renderer.Pick(x, y);
          ASSERT_EQ(s, c) << mc.name << ", camera " << cc->name << ", pick mode " << int(pick) << " at " << x << ", "
                          << y;
          hits += s >= 0;
        }
      }
      EXPECT_GT(hits, 10) << mc.name << ", pick mode " << int(pick);
    }
  }
}

// Each change is made to both views after a frame; the next frame must show it, in the
// same pixels, and differ from the frame before.
TEST_F(DrawCache, AChangeOfTheMeshOrOfASettingShowsInTheNextFrame) {
  struct Change {
    const char* name;
    RenderMode renderMode;
    PickMode pickMode;
    std::function<void(MeshRenderer&, Mesh&)> apply;
  };
  const Change changes[] = {
      {"cut marked", RenderMode::FlatShadeWithLines, PickMode::None,
       [](MeshRenderer&, Mesh& m) {
         for (int h = 0; h < m.halfEdgeCount; h += 7) m.SetCut(h, 1);
         m.NoteChanged();
       }},
      {"cuts cleared", RenderMode::FlatShadeWithLines, PickMode::None,
       [](MeshRenderer&, Mesh& m) {
         for (int h = 0; h < m.halfEdgeCount; ++h) m.SetCut(h, 0);
         m.NoteChanged();
       }},
      {"vertex selected", RenderMode::WireFrame, PickMode::Vertex,
       [](MeshRenderer&, Mesh& m) { m.selectedVertex = 7; }},
      {"edge selected", RenderMode::WireFrame, PickMode::Edge, [](MeshRenderer&, Mesh& m) { m.selectedEdge = 40; }},
      {"face selected", RenderMode::WireFrame, PickMode::Face, [](MeshRenderer&, Mesh& m) { m.selectedFace = 12; }},
      {"render mode", RenderMode::FlatShade, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.SetRenderMode(RenderMode::SmoothShade); }},
      {"material", RenderMode::SmoothShade, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.settings.materialIndex = 15; }},
      {"face types", RenderMode::FlatShade, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.settings.showFaceTypes = true; }},
      {"cuts hidden", RenderMode::FlatShadeWithLines, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.settings.showCuts = false; }},
      {"pick mode", RenderMode::FlatShadeWithLines, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.SetPickMode(PickMode::Edge); }},
      {"background", RenderMode::HiddenLine, PickMode::None,
       [](MeshRenderer& r, Mesh&) {
         r.scene.clearColor[1] = 0.5f;
       }},
      {"checker colour", RenderMode::CheckerTexture, PickMode::None,
       [](MeshRenderer& r, Mesh&) { r.settings.checkerColorB[2] = 200; }},
      {"positions moved", RenderMode::SmoothShade, PickMode::None,
       [](MeshRenderer&, Mesh& m) {
         for (int v = 0; v < m.vertexCount; ++v) m.vertices[v].pos[0] *= 0.8;
         m.NoteChanged();
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Fill(FillMixed));
    Both([&](MeshRenderer& r, Mesh& m) {
      r.SetRenderMode(c.renderMode);
      r.SetPickMode(c.pickMode);
      m.SetCut(5, 1);
    });
    ASSERT_TRUE(SameFrame());
    const std::vector<unsigned char> before = C().frame;
    Both(c.apply);
    EXPECT_TRUE(SameFrame());
    EXPECT_NE(before, C().frame);
  }
}

// A new mesh in place of the old, at the same address and with the same counts, shows once
// it is attached again (as the document does after opening a file).
TEST_F(DrawCache, AMeshAttachedAgainIsRecordedAgain) {
  ASSERT_TRUE(Fill(FillSphere));
  C().Render();
  const std::vector<unsigned char> sphere = C().frame;
  Mesh& m = *cachedMesh;
  for (int v = 0; v < m.vertexCount; ++v) m.vertices[v].pos[1] *= 0.5;
  C().renderer.AttachMesh(&m);
  C().Render();
  EXPECT_NE(sphere, C().frame);
}

// A face normal turned by one view's first triangulated frame shows in another view of the
// same mesh: the face display draws each face's normal.
TEST_F(DrawCache, NormalsTurnedByOneViewShowInAnother) {
  OffscreenView second;
  ASSERT_TRUE(second.Create(240, 200));
  Mesh m;
  // A triangle around the origin, its stored normal reversed.
  ASSERT_TRUE(BuildMesh(m, {{-0.8, -0.4, 0}, {0.8, -0.4, 0}, {0, 0.8, 0}}, {{0, 1, 2}}));
  m.faces[0].normal[2] = -1;
  for (OffscreenView* v : {&C(), &second}) v->renderer.AttachMesh(&m);
  // Close and from the side, where the face display's normal stub at the centroid shows.
  auto look = [](Camera& c) {
    c.Orbit(1.2, 0);
    c.Zoom(-220, 240);
  };
  second.renderer.SetPickMode(PickMode::Face);
  look(second.renderer.camera);
  second.Render();
  const std::vector<unsigned char> before = second.frame;
  C().renderer.SetRenderMode(RenderMode::FlatShade);
  C().Render();  // turns the normal
  ASSERT_EQ(1, m.faces[0].normal[2]);
  second.Render();
  EXPECT_NE(before, second.frame);

  // The straightforward path draws the same after the turn.
  OffscreenView& reference = S();
  reference.renderer.AttachMesh(&m);
  reference.renderer.SetPickMode(PickMode::Face);
  look(reference.renderer.camera);
  reference.Render();
  EXPECT_EQ(reference.frame, second.frame);
}

// The camera moves without recording again; settings that do not change the mesh drawing
// (the axis frame) neither, nor picks.
TEST_F(DrawCache, RecordsOncePerMeshAndSetting) {
  ASSERT_TRUE(Fill(FillSphere));
  MeshRenderer& r = C().renderer;
  r.SetRenderMode(RenderMode::FlatShadeWithLines);
  C().Render();
  const int made = r.RecordingsMade();
  for (int i = 0; i < 3; ++i) {
    r.Orbit(0.2, 0.1);
    r.Zoom(10);
    C().Render();
  }
  r.settings.showCoordFrame = true;
  C().Render();
  EXPECT_EQ(made, r.RecordingsMade());
  r.SetRenderMode(RenderMode::SmoothShade);
  C().Render();
  EXPECT_EQ(made + 1, r.RecordingsMade());

  // In a pick display, picks record the identifying display once; the selection they
  // change is drawn in place.
  r.SetPickMode(PickMode::Vertex);
  C().Render();
  const int beforePicks = r.RecordingsMade();
  for (int x : {120, 110, 130}) {
    r.Pick(x, 100);
    C().Render();
  }
  EXPECT_EQ(beforePicks + 1, r.RecordingsMade());
}

// The revision a recording is keyed by names one state of one mesh.
TEST(MeshRevision, NamesOneStateOfOneMesh) {
  Mesh a, b;
  EXPECT_NE(a.Revision(), b.Revision());
  const std::uint64_t first = a.Revision();
  a.NoteChanged();
  EXPECT_NE(first, a.Revision());
  EXPECT_NE(b.Revision(), a.Revision());
  // A mesh made where a freed one was starts with a revision of its own.
  alignas(Mesh) unsigned char storage[sizeof(Mesh)];
  Mesh* m = new (storage) Mesh();
  const std::uint64_t freed = m->Revision();
  m->~Mesh();
  m = new (storage) Mesh();
  EXPECT_NE(freed, m->Revision());
  m->~Mesh();
}

// Without GL: what the recording holds for the faces of a mesh, sent back as immediate
// primitives, against what the drawing code sends.
namespace {

struct Tri {
  float corner[3][3];
};

std::vector<Tri> TrianglesOf(const RecordingSink& s) {
  std::vector<Tri> out;
  for (const RecordedPrimitive& p : s.primitives) {
    if (p.kind != kPrimTriangles) continue;
    for (int i = 0; i + 2 < p.vertexCount; i += 3) {
      Tri t;
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) t.corner[k][j] = float(s.vertices[std::size_t(p.firstVertex + i + k)].pos[j]);
      out.push_back(t);
    }
  }
  return out;
}

// Replays a recording into a sink, batches as immediate primitives (those built straight
// from the mesh filled first).
void ReplayImmediate(const DrawRecording& r, PrimitiveSink& sink) {
  std::vector<GeometryBatch> batches = r.batches;
  for (GeometryBatch& b : batches) MaterializeBatch(b);
  ReplayRecording(r, sink, [&](const DrawOp& op) {
    SendBatchImmediate(batches[std::size_t(op.index)], op.first, op.count, sink);
  });
}

}  // namespace

// Corner by corner and with the faces taken whole (built straight from the mesh): the
// mixed sheet, whose turned normals are filled in before they turn, and the sphere, whose
// batch is filled after the recording.
TEST(DrawRecorder, KeepsTrianglesInOrderWithTheNormalTheRendererUses) {
  const float clear[3] = {1, 1, 1};
  for (const MeshCase& mc : {kMeshes[0], kMeshes[1]})
  for (bool facesWhole : {false, true})
  for (bool flat : {true, false}) {
    SCOPED_TRACE(::testing::Message() << mc.name << (facesWhole ? ", faces whole" : ", corner by corner")
                                      << (flat ? ", flat" : ", smooth"));
    Mesh m;
    ASSERT_TRUE(mc.fill(m));
    DrawSettings s;
    Mesh sent, recorded;
    ASSERT_TRUE(mc.fill(sent));
    ASSERT_TRUE(mc.fill(recorded));
    RecordingSink direct;
    direct.FlatLitState(false);
    DrawFaces(direct, sent, flat, true, s);
    DrawRecorder recorder(clear, facesWhole);
    recorder.FlatLitState(false);
    if (!flat) recorder.SmoothLitState();
    DrawFaces(recorder, recorded, flat, true, s);
    const DrawRecording r = recorder.Finish();
    RecordingSink replayed;
    ReplayImmediate(r, replayed);
    ASSERT_EQ(1u, r.batches.size());
    EXPECT_EQ(facesWhole, r.batches[0].direct);
    // The stored normals turn alike.
    for (int f = 0; f < sent.faceCount; ++f)
      for (int j = 0; j < 3; ++j) ASSERT_EQ(sent.faces[f].normal[j], recorded.faces[f].normal[j]) << "face " << f;

    const std::vector<Tri> a = TrianglesOf(direct), b = TrianglesOf(replayed);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t t = 0; t < a.size(); ++t)
      ASSERT_EQ(0, std::memcmp(&a[t], &b[t], sizeof(Tri))) << "triangle " << t;
    // The normal at the last corner (flat) or at every corner (smooth).
    std::vector<const RecordedVertex*> da, db;
    for (const RecordedPrimitive& p : direct.primitives)
      for (int i = 0; i < p.vertexCount; ++i) da.push_back(&direct.vertices[std::size_t(p.firstVertex + i)]);
    for (const RecordedVertex& v : replayed.vertices) db.push_back(&v);
    ASSERT_EQ(da.size(), db.size());
    for (std::size_t i = 0; i < da.size(); ++i) {
      if (flat && i % 3 != 2) continue;
      for (int j = 0; j < 3; ++j) ASSERT_EQ(float(da[i]->normal[j]), float(db[i]->normal[j])) << "corner " << i;
    }
    EXPECT_LE(r.batches.size(), 1u);
    // Flat: one vertex per triangle at most, plus corners never last; smooth: the mesh's.
    if (!flat) {
      EXPECT_LE(r.VertexCount(), std::size_t(m.vertexCount));
    }
    // What the faces leave current, the normal and the material, also where the batch
    // draws leave the current values undefined (as array draws do).
    RecordingSink stepsOnly;
    ReplayRecording(r, stepsOnly, [](const DrawOp&) {});
    for (RecordingSink* sink : {&direct, &replayed, &stepsOnly}) {
      sink->BeginPrimitive(kPrimPoints);
      sink->EmitVertex(0, 0, 0);
      sink->EndPrimitive();
    }
    for (const RecordingSink* sink : {&replayed, &stepsOnly}) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(float(direct.vertices.back().normal[j]), float(sink->vertices.back().normal[j]));
      EXPECT_EQ(direct.primitives.back().material, sink->primitives.back().material);
    }
  }
}

TEST(DrawRecorder, ChangesMaterialsBetweenDrawsInFaceOrderAndLeavesTheLastOne) {
  Mesh m;
  ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                    {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}}));
  ASSERT_TRUE(m.CreateFaceTypes());
  const unsigned char types[4] = {2, 2, 5, 2};
  for (int f = 0; f < 4; ++f) m.faceTypes[f] = types[f];
  DrawSettings s;
  s.showFaceTypes = true;
  const float clear[3] = {1, 1, 1};
  DrawRecorder recorder(clear);
  recorder.SmoothLitState();
  DrawFaces(recorder, m, false, true, s);
  const DrawRecording r = recorder.Finish();
  std::vector<int> sequence;  // material entry before each draw, and the final one
  for (const DrawOp& op : r.ops) {
    if (op.code == DrawOp::kMaterial) sequence.push_back(int(op.material - &MaterialAt(0)));
    if (op.code == DrawOp::kDrawBatch) sequence.push_back(-int(op.count / 3));  // minus the triangles drawn
  }
  EXPECT_EQ((std::vector<int>{2, -2, 5, -1, 2, -1}), sequence);
  ASSERT_EQ(1u, r.batches.size());  // one buffer, three draws

  // Unlit, the faces need no material and go in one draw; the last material is left set.
  DrawRecorder unlit(clear);
  unlit.WireState();
  DrawFaces(unlit, m, true, false, s);
  const DrawRecording u = unlit.Finish();
  int draws = 0;
  const Material* last = nullptr;
  for (const DrawOp& op : u.ops) {
    draws += op.code == DrawOp::kDrawBatch;
    if (op.code == DrawOp::kMaterial) last = op.material;
  }
  EXPECT_EQ(1, draws);
  EXPECT_EQ(&MaterialAt(2), last);
}

TEST(DrawRecorder, KeepsWhatItCannotGatherAsSent) {
  const float clear[3] = {1, 1, 1};
  DrawRecorder recorder(clear);
  // The polygon mode is not known yet: kept as sent.
  recorder.BeginPrimitive(kPrimPolygon);
  recorder.SetColor3ub(10, 20, 30);
  for (int k = 0; k < 4; ++k) recorder.EmitVertex(k & 1, k >> 1, 0);
  recorder.EndPrimitive();
  recorder.WireState();
  recorder.BeginPrimitive(kPrimQuads);
  for (int k = 0; k < 4; ++k) recorder.EmitVertex(k, 0, 1);
  recorder.EndPrimitive();
  recorder.SetColor3d(0.5, 0, 0);  // left current at the end
  const DrawRecording r = recorder.Finish();
  EXPECT_TRUE(r.batches.empty());
  ASSERT_EQ(2u, r.immediates.size());
  EXPECT_EQ(kPrimPolygon, r.immediates[0].kind);
  EXPECT_EQ(kPrimQuads, r.immediates[1].kind);
  RecordingSink replayed;
  ReplayImmediate(r, replayed);
  ASSERT_EQ(8u, replayed.vertices.size());
  EXPECT_EQ(10, replayed.vertices[0].color[0]);
  replayed.BeginPrimitive(kPrimPoints);
  replayed.EmitVertex(0, 0, 0);
  EXPECT_EQ(128, replayed.vertices.back().color[0]);  // 0.5 as the recording sink rounds it
}

TEST_F(DrawCache, AFramePreparedAheadIsDrawnAsOnePaintedAtOnce) {
  ASSERT_TRUE(Fill(FillSphere));
  for (RenderMode mode : {RenderMode::FlatShadeWithLines, RenderMode::SmoothShade, RenderMode::HiddenLine}) {
    SCOPED_TRACE(int(mode));
    // A first frame in both turns any stored normal the fans disagree with.
    Both([&](MeshRenderer& r, Mesh&) { r.SetRenderMode(mode); });
    S().Render();
    C().Render();
    Both([&](MeshRenderer& r, Mesh&) { r.settings.materialIndex = 9; });
    S().Render();  // the reference, sent as it is drawn
    EXPECT_TRUE(C().renderer.FrameNeedsRecording());
    std::vector<double> parts;
    const int before = C().renderer.RecordingsMade();
    C().renderer.PrepareFrame([&](double part) { parts.push_back(part); });
    EXPECT_EQ(before + 1, C().renderer.RecordingsMade());
    EXPECT_FALSE(C().renderer.FrameNeedsRecording());
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(1.0, parts.back());
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_LE(parts[i - 1], parts[i]);
    C().Render();
    EXPECT_EQ(before + 1, C().renderer.RecordingsMade());  // drawn from what was prepared
    int differing = 0;
    for (std::size_t i = 0; i < S().frame.size(); ++i) differing += S().frame[i] != C().frame[i];
    EXPECT_EQ(0, differing);
    Both([&](MeshRenderer& r, Mesh&) { r.settings.materialIndex = 6; });
  }
}

// Which passes of a frame take their batch straight from the mesh: every pass over the
// faces in which no corner needs a decision of its own. The file's colours on lit faces,
// the checker texture, the cuts and the pick displays' own points and lines are gathered
// corner by corner. A batch built from the mesh is filled straight into its buffers when
// first drawn, so no copy stays in memory.
TEST_F(DrawCache, BatchesAreBuiltStraightFromTheMeshWhereNoCornerNeedsADecision) {
  struct Case {
    const char* name;
    bool (*fill)(Mesh&);
    RenderMode mode;
    PickMode pick;
    bool cut;
    int direct, gathered;  // batches of the frame
  };
  const Case cases[] = {
      {"sphere", FillSphere, RenderMode::WireFrame, PickMode::None, false, 1, 0},
      {"sphere", FillSphere, RenderMode::HiddenLine, PickMode::None, false, 2, 0},
      {"sphere", FillSphere, RenderMode::FlatShade, PickMode::None, false, 1, 0},
      {"sphere", FillSphere, RenderMode::FlatShadeWithLines, PickMode::None, false, 2, 0},
      {"sphere", FillSphere, RenderMode::SmoothShade, PickMode::None, false, 1, 0},
      {"sphere", FillSphere, RenderMode::Polygons, PickMode::None, false, 1, 0},
      {"sphere", FillSphere, RenderMode::CheckerTexture, PickMode::None, false, 0, 1},
      {"sphere with a cut", FillSphere, RenderMode::SmoothShade, PickMode::None, true, 1, 1},
      {"sphere", FillSphere, RenderMode::FlatShadeWithLines, PickMode::Vertex, false, 1, 1},
      {"sphere", FillSphere, RenderMode::FlatShadeWithLines, PickMode::Edge, false, 1, 1},
      {"sphere", FillSphere, RenderMode::FlatShadeWithLines, PickMode::Face, false, 2, 2},
      {"mixed", FillMixed, RenderMode::FlatShadeWithLines, PickMode::None, false, 2, 0},
      {"mixed", FillMixed, RenderMode::Polygons, PickMode::None, false, 1, 0},
      {"coloured sphere", FillColouredSphere, RenderMode::FlatShade, PickMode::None, false, 0, 1},
      {"coloured sphere", FillColouredSphere, RenderMode::SmoothShade, PickMode::None, false, 0, 1},
      {"coloured sphere", FillColouredSphere, RenderMode::WireFrame, PickMode::None, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", mode " << int(c.mode) << ", pick " << int(c.pick));
    ASSERT_TRUE(Fill(c.fill));
    MeshRenderer& r = C().renderer;
    r.SetRenderMode(c.mode);
    r.SetPickMode(c.pick);
    if (c.cut) cachedMesh->SetCut(10, 1);
    C().Render();
    int direct = 0, gathered = 0;
    for (const GeometryBatch& b : r.FrameRecording().batches) {
      (b.direct ? direct : gathered) += 1;
      if (b.direct) {
        EXPECT_FALSE(b.source);  // filled, into its buffers
        EXPECT_TRUE(b.vertices.empty() && b.indices.empty());
      }
    }
    EXPECT_EQ(c.direct, direct);
    EXPECT_EQ(c.gathered, gathered);
    EXPECT_TRUE(r.FrameRecording().immediates.empty());
    r.SetPickMode(PickMode::None);
  }
}

// Outlines that a frame leaves out (a mesh too dense for them) are recorded but not filled:
// they take no memory until they are shown.
TEST_F(DrawCache, OutlinesLeftOutAreFilledOnlyWhenShown) {
  ASSERT_TRUE(Fill(FillSphere));
  MeshRenderer& r = C().renderer;
  r.SetRenderMode(RenderMode::FlatShadeWithLines);
  for (int i = 0; i < 3; ++i) r.Zoom(r.viewportWidth);  // eight times farther
  ASSERT_FALSE(r.OutlinesShown());
  C().Render();
  auto unfilled = [&] {
    int n = 0;
    for (const GeometryBatch& b : r.FrameRecording().batches) n += b.source != nullptr;
    return n;
  };
  ASSERT_EQ(2u, r.FrameRecording().batches.size());
  EXPECT_EQ(1, unfilled());
  const int made = r.RecordingsMade();
  r.camera = Camera();
  ASSERT_TRUE(r.OutlinesShown());
  Both([](MeshRenderer& m, Mesh&) { m.SetRenderMode(RenderMode::FlatShadeWithLines); });
  EXPECT_TRUE(SameFrame());
  EXPECT_EQ(0, unfilled());
  EXPECT_EQ(made, r.RecordingsMade());
}

// A mesh whose batches are too big to be kept is drawn in pieces at every frame, several
// groups of them, with the pixels of the batches kept whole, also where materials change
// from band to band within a piece, and no geometry stays in memory between frames.
TEST_F(DrawCache, BigBatchesDrawnInPiecesGiveThePixelsOfBatchesKeptWhole) {
  auto sphere = [](Mesh& m) { return FillLatLongSphere(m, 200, 700, 5000); };  // nine pieces of faces
  ASSERT_TRUE(Fill(sphere));
  S().renderer.cacheGeometry = true;  // batches kept whole: the mesh is too big for it to matter
  C().renderer.residentBatchBytes = 0;
  for (RenderMode mode : {RenderMode::WireFrame, RenderMode::HiddenLine, RenderMode::FlatShadeWithLines,
                          RenderMode::SmoothShade, RenderMode::Polygons}) {
    for (bool faceTypes : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << (faceTypes ? ", face types" : ""));
      Both([&](MeshRenderer& r, Mesh&) {
        r.SetRenderMode(mode);
        r.settings.showFaceTypes = faceTypes;
        r.camera = Camera();
        r.camera.Orbit(0.3, 0.5);
        r.camera.Zoom(-150, 240);  // near enough for the outlines
      });
      for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(SameFrame());
        EXPECT_EQ(0u, C().renderer.scene.LastError());
      }
      EXPECT_GT(Coloured(C()), 1000);
      EXPECT_EQ(0u, C().renderer.FrameRecording().GeometryBytes());
      EXPECT_GT(S().renderer.FrameRecording().GeometryBytes(), std::size_t(4) << 20);
    }
  }
}
