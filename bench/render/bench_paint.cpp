// Frame time of MeshRenderer::Paint on Mesa's software renderer (off-screen, 800 x 600) for
// spheres of about 100 thousand and 1 million triangles in render modes 1, 4 and 5.
//
//   build/release/bin/bench_paint [--frames N] [--size WxH]
//
// Each figure is the median of N frames (after one warm-up frame), each frame timed from
// the start of Paint until the renderer has finished drawing it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
        for (int k = 0; k < 3; ++k) m.faces[f].verts[k] = t[k];
        ++f;
      }
    }
  return m.BuildConnectivity() == 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 7, width = 800, height = 600;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--size") && std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return 2;
  }
  OffscreenContext context;
  if (!context.Create(width, height)) {
    std::fprintf(stderr, "bench_paint: %s\n", context.Error().c_str());
    return 1;
  }
  MeshRenderer renderer;
  if (!renderer.CreateContext(&context)) return 1;
  renderer.Resize(width, height);

  struct Size {
    const char* name;
    int rows, cols;
  };
  const Size sizes[] = {{"100k", 224, 224}, {"1M", 708, 708}};
  std::printf("Paint frame time, %dx%d, off-screen Mesa, median of %d frames\n", width, height, frames);
  std::printf("%-6s %10s %8s %12s %8s\n", "mesh", "triangles", "mode", "ms/frame", "fps");
  for (const Size& s : sizes) {
    Mesh mesh;
    if (!MakeSphere(mesh, s.rows, s.cols)) return 1;
    renderer.AttachMesh(&mesh);
    for (int mode : {1, 4, 5}) {
      renderer.SetRenderMode((unsigned char)mode);
      renderer.Paint();  // warm-up
      renderer.scene.Finish();
      std::vector<double> times;
      for (int i = 0; i < frames; ++i) {
        renderer.camera.Orbit(0.01, 0.005);
        const auto t0 = std::chrono::steady_clock::now();
        renderer.Paint();
        renderer.scene.Finish();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
      const double ms = Median(times);
      std::printf("%-6s %10d %8d %12.1f %8.2f\n", s.name, mesh.faceCount, mode, ms, 1000 / ms);
      std::fflush(stdout);
    }
    renderer.AttachMesh(nullptr);
  }
  renderer.ReleaseContext();
  return 0;
}
