// A renderer drawing into an off-screen context, with the frame read back, for pixel tests.
#pragma once

#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "Mesh.h"
#include "MeshRenderer.h"
#include "OffscreenContext.h"
#include "SourcePaths.h"

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

class OffscreenView {
 public:
  /// False (with the reason in error) when no off-screen context can be made here.
  bool Create(int width, int height) {
    if (!context.Create(width, height)) {
      error = context.Error();
      return false;
    }
    if (!renderer.CreateContext(&context)) {
      error = "context unusable";
      return false;
    }
    renderer.Resize(width, height);
    return true;
  }
  ~OffscreenView() { renderer.ReleaseContext(); }

  /// Paints one frame and reads it back.
  void Render() {
    renderer.Paint();
    Read();
  }
  void Read() { renderer.scene.ReadFrame(frame, width, height); }
  /// The pixel at client point (x, y), y counted from the top.
  Pixel At(int x, int y) const {
    const unsigned char* p = frame.data() + 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
    return {p[0], p[1], p[2]};
  }
  /// Client position of a world point under the renderer's camera (perspective 40 degrees).
  void Project(const double p[3], double& x, double& y) const {
    const Camera& c = renderer.camera;
    // The camera frame: back = viewDir, up, right = up x back.
    const double* b = c.viewDir;
    const double* u = c.up;
    const double r[3] = {u[1] * b[2] - u[2] * b[1], u[2] * b[0] - u[0] * b[2], u[0] * b[1] - u[1] * b[0]};
    const double d[3] = {p[0] - c.eye[0], p[1] - c.eye[1], p[2] - c.eye[2]};
    const double ex = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
    const double ey = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    const double ez = d[0] * b[0] + d[1] * b[1] + d[2] * b[2];
    const double f = 1 / std::tan(20 * 3.14159265358979323846 / 180);
    const double aspect = double(renderer.viewportWidth) / renderer.viewportHeight;
    const double nx = f / aspect * ex / -ez, ny = f * ey / -ez;
    x = (nx + 1) / 2 * renderer.viewportWidth;
    y = (1 - ny) / 2 * renderer.viewportHeight;
  }

  /// Client position of a position of the attached mesh (the file's coordinates): placed in
  /// the scene by the renderer's fit of the mesh, then projected.
  void ProjectMeshPoint(const double p[3], double& x, double& y) {
    const ViewFit& fit = renderer.Fit();
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = (p[i] - fit.center[i]) * fit.scale;
    Project(s, x, y);
  }

  OffscreenContext context;
  MeshRenderer renderer;
  std::vector<unsigned char> frame;
  int width = 0, height = 0;
  std::string error;
};

