// Frame and pick times of MeshRenderer on Mesa's software renderer (off-screen, 800 x 600)
// for a sphere of about one million triangles:
// - render modes 3, 4 and 5 drawn from recorded geometry ("ours"), against the floor the
//   renderer allows (each pass of the mode as one indexed draw of the mesh's triangles over
//   its shared vertices) and against sending every face as its own primitive each frame
//   ("per face", the straightforward path);
// - picks in the three pick modes against one frame.
//
//   build/release/bin/bench_paint [--rounds N] [--frames N] [--size WxH] [--rows N] [--all-modes]
//
// Every figure is the median over N rounds of the median of a few frames in that round; the
// variants take turns within each round, so a busy machine slows them alike. Ratios are
// taken per round and their median printed. Times run from the start of the frame until
// the renderer has finished drawing it. "first ms" is the first picture of the mesh (from
// attaching it to the end of the first frame: recording, filling the buffers and drawing),
// "corners ms" the same with every corner gathered by the recorder (the renderer's
// directBatches off); "B/tri" the bytes of recorded geometry per triangle that the frame
// holds; "same" tells whether both ways drew the same pixels. --rows 224 gives a sphere of
// about 100 thousand triangles.
//
//   build/release/bin/bench_paint --file MESH [--mode N] [--size WxH] [--corner-by-corner]
//
// measures the first picture of a mesh file instead, phase by phase, as tavo --screenshot
// makes it (bench/render/first-picture.sh runs it against the peer viewers).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BenchUtil.h"
#include "FileReport.h"
#include "MachineInfo.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "OffscreenContext.h"

namespace {

// A latitude-longitude sphere of radius 0.9 with 2 * rows * cols triangles.
bool MakeSphere(Mesh& m, int rows, int cols) {
  const int nv = (rows + 1) * cols;
  if (!m.CreateVertices(nv) || !m.CreateFaces(2 * rows * cols) || !m.ReserveCorners(6LL * rows * cols)) return false;
  const double pi = 3.14159265358979323846;
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double th = pi * r / rows, ph = 2 * pi * c / cols;
      double* p = m.vertices[r * cols + c].pos;
      p[0] = 0.9 * std::sin(th) * std::cos(ph);
      p[1] = 0.9 * std::cos(th);
      p[2] = 0.9 * std::sin(th) * std::sin(ph);
    }
  int f = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int a = r * cols + c, b = r * cols + (c + 1) % cols, d = a + cols, e = b + cols;
      const int tri[2][3] = {{a, b, e}, {a, e, d}};
      for (const auto& t : tri) {
        if (!m.SetFaceSize(f, 3)) return false;
        for (int k = 0; k < 3; ++k) m.FaceCorners(f)[k] = t[k];
        ++f;
      }
    }
  if (m.BuildConnectivity() != 1 || !m.MakeWedges()) return false;
  for (int w = 0; w < m.wedgeCount; ++w) {  // texture coordinates from longitude and latitude
    const int v = m.wedges[w].vertex;
    m.wedges[w].uv[0] = double(v % cols) / cols;
    m.wedges[w].uv[1] = double(v / cols) / rows;
    m.wedges[w].hasUV = 1;
  }
  return true;
}

double Ms(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The floor: every triangle of the mesh once, over the mesh's own vertices with their
// normals, as one indexed draw per pass of the mode.
struct Floor {
  GeometryBatch triangles;
  unsigned handle = 0;

  explicit Floor(const Mesh& m) {
    triangles.primitive = kPrimTriangles;
    triangles.attributes = kBatchNormal;
    triangles.vertices.reserve(std::size_t(m.vertexCount) * 6);
    for (int v = 0; v < m.vertexCount; ++v) {
      for (double x : m.vertices[v].pos) triangles.vertices.push_back(float(x));
      for (double x : m.vertices[v].normal) triangles.vertices.push_back(float(x));
    }
    for (int f = 0; f < m.faceCount; ++f)
      for (int k = 2; k < m.FaceSize(f); ++k) {
        triangles.indices.push_back(std::uint32_t(m.FaceVerts(f)[0]));
        triangles.indices.push_back(std::uint32_t(m.FaceVerts(f)[k - 1]));
        triangles.indices.push_back(std::uint32_t(m.FaceVerts(f)[k]));
      }
  }

  void Frame(MeshRenderer& r, RenderMode mode) {
    GLScene& s = r.scene;
    s.SetLookAt(r.camera.eye, r.camera.center, r.camera.up);
    if (!s.BeginFrame()) return;
    if (!handle) handle = s.UploadBatch(triangles);
    const std::size_t n = triangles.indices.size();
    s.SetMaterial(MaterialAt(r.settings.materialIndex));
    switch (mode) {
      case RenderMode::FlatShade:
        s.FlatLitState(false);
        s.DrawUploadedBatch(handle, 0, n);
        break;
      case RenderMode::FlatShadeWithLines:
        s.FlatLitState(true);
        s.DrawUploadedBatch(handle, 0, n);
        s.BackgroundFillState(false);
        s.SetColor3d(0.1, 0.1, 0.1);
        s.DrawUploadedBatch(handle, 0, n);  // the same triangles in outline
        break;
      default:
        s.SmoothLitState();
        s.DrawUploadedBatch(handle, 0, n);
        break;
    }
    s.SmoothLitState();
    s.EndFrame();
  }
};

// An off-screen context and a renderer that draws into it; false (with the reason on
// standard error) when there is none.
bool OpenView(OffscreenContext& context, MeshRenderer& r, int width, int height) {
  if (!context.Create(width, height)) {
    std::fprintf(stderr, "bench_paint: %s\n", context.Error().c_str());
    return false;
  }
  if (!r.CreateContext(&context)) return false;
  r.Resize(width, height);
  return true;
}

// The first picture of a mesh file, as tavo --screenshot makes it, in this process: the
// load, the context, the recording of the frame's drawing, and the first frame (filling
// and uploading the batches, and drawing); then the median of 5 more frames, the peak
// memory of the process and the geometry the recording holds per triangle.
int FirstPictureOfFile(const char* path, int width, int height, RenderMode mode, bool direct) {
  const double t0 = Seconds();
  Mesh mesh;
  FileReport report;
  if (mesh.Load(path, &report) != 1) {
    std::fprintf(stderr, "bench_paint: %s\n", report.message.c_str());
    return 1;
  }
  const double loaded = Seconds();
  OffscreenContext context;
  MeshRenderer r;
  if (!OpenView(context, r, width, height)) return 1;
  r.AttachMesh(&mesh);
  r.SetRenderMode(mode);
  r.directBatches = direct;
  const double ready = Seconds();
  r.PrepareFrame(nullptr);
  const double recorded = Seconds();
  r.Paint();
  r.scene.Finish();
  const double drawn = Seconds();
  std::vector<double> frames;
  for (int i = 0; i < 5; ++i) {
    r.camera.Orbit(0.01, 0.005);
    frames.push_back(Ms([&] {
      r.Paint();
      r.scene.Finish();
    }));
  }
  std::printf("%s: %d triangles, mode %d, %dx%d, %s\n", path, mesh.faceCount, int(mode), width, height,
              direct ? "batches from the mesh" : "corner by corner");
  std::printf("load s %.3f  context s %.3f  record s %.3f  first frame s %.3f  first picture s %.3f  "
              "next frames ms %.0f  peak MiB %.0f  geometry B/tri %.1f\n",
              loaded - t0, ready - loaded, recorded - ready, drawn - recorded, drawn - t0, Median(frames), PeakMiB(),
              double(r.FrameRecording().GeometryBytes()) / std::max(1, mesh.faceCount));
  r.ReleaseContext();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, frames = 3, width = 800, height = 600, rows = 708;
  bool allModes = false;
  const char* file = nullptr;
  int fileMode = 4;
  bool direct = true;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--rounds") && more) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--frames") && more) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--rows") && more) rows = std::max(8, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--size") && more && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) ++i;
    else if (!std::strcmp(argv[i], "--all-modes")) allModes = true;
    else if (!std::strcmp(argv[i], "--file") && more) file = argv[++i];
    else if (!std::strcmp(argv[i], "--mode") && more) fileMode = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--corner-by-corner")) direct = false;
    else {
      std::fprintf(stderr,
                   "usage: bench_paint [--rounds N] [--frames N] [--size WxH] [--rows N] [--all-modes]\n"
                   "       bench_paint --file MESH [--mode N] [--size WxH] [--corner-by-corner]\n");
      return 2;
    }
  }
  if (file) return FirstPictureOfFile(file, width, height, RenderMode(fileMode), direct);
  OffscreenContext context;
  MeshRenderer r;
  if (!OpenView(context, r, width, height)) return 1;
  // The sphere's edges are about a pixel long here: mode 4 is measured with its outlines,
  // as the floor draws them.
  r.hideDenseLines = false;
  r.Resize(width, height);
  Mesh mesh;
  if (!MakeSphere(mesh, rows, rows)) return 1;
  r.AttachMesh(&mesh);

  std::printf("CPU: %s; %d CPUs usable by this process; load average %s\n", CpuModel().c_str(), UsableCpus(),
              LoadAverage().c_str());
  std::printf("OpenGL: %s\n", r.scene.RendererInfo().c_str());
  std::printf("Sphere of %d triangles, %d vertices, %dx%d; medians of %d rounds of %d frames\n\n", mesh.faceCount,
              mesh.vertexCount, width, height, rounds, frames);

  auto frameMs = [&](const std::function<void()>& draw) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
      r.camera.Orbit(0.01, 0.005);
      t.push_back(Ms([&] {
        draw();
        r.scene.Finish();
      }));
    }
    return Median(t);
  };
  auto paint = [&](bool cached) {
    r.cacheGeometry = cached;
    r.Paint();
  };

  Floor floor(mesh);
  std::printf("%-5s %10s %10s %10s %12s %13s %9s %10s %8s %10s %6s %6s\n", "mode", "ours ms", "floor ms", "per face",
              "ours/floor", "per face/ours", "first ms", "corners ms", "corners/", "vertices", "B/tri", "same");
  std::printf("%-5s %10s %10s %10s %12s %13s %9s %10s %8s %10s %6s %6s\n", "", "", "", "", "", "", "", "", "first", "",
              "", "");
  std::vector<RenderMode> modes = {RenderMode::FlatShade, RenderMode::FlatShadeWithLines, RenderMode::SmoothShade};
  double oursByMode[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (allModes) modes.assign(std::begin(kRenderModes), std::end(kRenderModes));
  for (RenderMode mode : modes) {
    r.SetRenderMode(mode);
    r.SetPickMode(PickMode::None);
    r.cacheGeometry = true;
    // The first picture: attached, recorded, filled and drawn; corner by corner, then with
    // the batches built from the mesh (which the frames below draw).
    double firsts[2] = {0, 0};
    for (bool direct : {false, true}) {
      r.directBatches = direct;
      firsts[direct] = Ms([&] {
        r.AttachMesh(&mesh);
        r.Paint();
        r.scene.Finish();
      });
    }
    const double record = firsts[1];
    const bool floorMode =
        mode == RenderMode::FlatShade || mode == RenderMode::FlatShadeWithLines || mode == RenderMode::SmoothShade;
    std::vector<double> ours, floors, straight, toFloor, gain;
    for (int round = 0; round < rounds; ++round) {
      const double o = frameMs([&] { paint(true); });
      const double f = floorMode ? frameMs([&] { floor.Frame(r, mode); }) : 0;
      const double s = frameMs([&] { paint(false); });
      ours.push_back(o);
      floors.push_back(f);
      straight.push_back(s);
      if (floorMode) toFloor.push_back(o / f);
      gain.push_back(s / o);
    }
    oursByMode[int(mode)] = Median(ours);
    // Both ways draw the same pixels (the check the tests make on small meshes).
    std::vector<unsigned char> a, b;
    int w = 0, h = 0;
    paint(true);
    r.scene.ReadFrame(a, w, h);
    paint(false);
    r.scene.ReadFrame(b, w, h);
    const char* same = a == b ? "yes" : "NO";
    const double perTriangle = double(r.FrameRecording().GeometryBytes()) / mesh.faceCount;
    const std::string floorMs = floorMode ? fmt::format("{:.1f}", Median(floors)) : "-";
    const std::string toFloorText = floorMode ? fmt::format("{:.2f}", Median(toFloor)) : "-";
    std::printf("%-5d %10.1f %10s %10.1f %12s %13.2f %9.0f %10.0f %8.2f %10zu %6.1f %6s\n", int(mode), Median(ours),
                floorMs.c_str(), Median(straight), toFloorText.c_str(), Median(gain), record, firsts[0],
                firsts[0] / record, r.FrameRecording().VertexCount(), perTriangle, same);
    std::fflush(stdout);
  }
  r.scene.FreeBatches({floor.handle});

  // Picks at the centre of the view, which shows the sphere: a pick against one frame of
  // the pick display it picks from and of render modes 3 and 5 (from the table above);
  // a click (the pick and the frame that shows its selection) against the same on the
  // per-face path.
  std::printf("\n%-5s %8s %11s %12s %13s %12s %12s %9s %15s\n", "pick", "pick ms", "display ms", "pick/display",
              "pick/mode 3", "pick/mode 5", "per face ms", "click ms", "per face click");
  r.camera = Camera();
  const int cx = width / 2, cy = height / 2;
  for (PickMode pick : kPickKinds) {
    r.SetPickMode(pick);
    r.cacheGeometry = true;
    r.Pick(cx, cy);  // records the identifying display
    r.Paint();       // records the display
    r.scene.Finish();
    std::vector<double> picks, displays, straightPicks, toDisplay, clicks, straightClicks;
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> p, c;
      r.cacheGeometry = true;
      for (int i = 0; i < frames; ++i) p.push_back(Ms([&] { r.Pick(cx + i, cy); }));
      const double d = frameMs([&] { paint(true); });
      for (int i = 0; i < frames; ++i)
        c.push_back(Ms([&] {
          r.Pick(cx - 3 * i, cy + 2 * i);
          r.Paint();
          r.scene.Finish();
        }));
      r.cacheGeometry = false;
      const double sp = Ms([&] { r.Pick(cx, cy); });
      const double sc = Ms([&] {
        r.Pick(cx + 5, cy - 4);
        r.Paint();
        r.scene.Finish();
      });
      r.cacheGeometry = true;
      picks.push_back(Median(p));
      displays.push_back(d);
      toDisplay.push_back(Median(p) / d);
      clicks.push_back(Median(c));
      straightPicks.push_back(sp);
      straightClicks.push_back(sc);
    }
    const double pk = Median(picks);
    std::printf("%-5d %8.1f %11.1f %12.2f %13.2f %12.2f %12.1f %9.1f %15.1f\n", int(pick), pk, Median(displays),
                Median(toDisplay), pk / oursByMode[int(RenderMode::FlatShade)],
                pk / oursByMode[int(RenderMode::SmoothShade)], Median(straightPicks), Median(clicks),
                Median(straightClicks));
    std::fflush(stdout);
  }
  r.ReleaseContext();
  return 0;
}
