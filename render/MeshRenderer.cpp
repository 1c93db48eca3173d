#include "MeshRenderer.h"

#include <utility>

#include "ContextHost.h"
#include "Mesh.h"

namespace {
std::function<void()>& CameraChangedHandler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

MeshRenderer::MeshRenderer() = default;
MeshRenderer::~MeshRenderer() = default;

bool MeshRenderer::CreateContext(ContextHost* host) {
  m_host = host;
  return scene.Init(host);
}

void MeshRenderer::ReleaseContext() { scene.Release(); }

double MeshRenderer::DevicePixelRatio() const { return m_host ? m_host->DevicePixelRatio() : 1.0; }

void MeshRenderer::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  viewportWidth = width;
  viewportHeight = height;
  scene.Resize(width, height);
}

void MeshRenderer::AttachMesh(Mesh* m) {
  mesh = m;
  meshAttached = m != nullptr;
}

void MeshRenderer::DrawFrameContents(PrimitiveSink& sink) {
  if (!mesh) return;
  if (settings.pickMode != 0) {
    DrawPickDisplay(sink, *mesh, settings.pickMode, false, settings);
  } else {
    // The global overlay store has no content, so "Show Global Vis." adds nothing here.
    if (settings.renderMode != 7 && settings.showCuts) DrawCuts(sink, *mesh);
    DrawRenderMode(sink, *mesh, settings.renderMode, settings);
  }
  sink.SmoothLitState();
}

void MeshRenderer::Paint() {
  if (!meshAttached || !mesh) return;
  scene.SetLookAt(camera.eye, camera.center, camera.up);
  if (!scene.BeginFrame()) return;
  DrawFrameContents(scene);
  if (settings.showCoordFrame) scene.DrawAxes();
  if (settings.showTextInfo && m_textPanel) {
    OverlayImage image;
    if (m_textPanel(*this, DevicePixelRatio(), image))
      scene.DrawOverlayImage(image.rgba.data(), image.width, image.height, int(6 * DevicePixelRatio()));
  }
  scene.EndFrame();
}

void MeshRenderer::Drag(unsigned flags, int dx, int dy) {
  if (flags & kDragShift)
    Zoom(dx);
  else if (flags & kDragCtrl)
    Pan(dx, -dy);
  else if (flags & kDragAlt)
    Orbit(dx * double(0.0033333334f), -dy * 0.0033333333333333335);
}

int MeshRenderer::Pick(int x, int y) {
  if (settings.pickMode == 0 || !meshAttached || !mesh) return -1;
  scene.SetLookAt(camera.eye, camera.center, camera.up);
  if (!scene.BeginPickPass()) return -1;
  DrawPickDisplay(scene, *mesh, settings.pickMode, true, settings);
  const int count = scene.ReadPickColors(x, y);
  int selection = count == 0 ? -1 : int(scene.PickColors()[0]) - 1;
  // A colour that names no element (never drawn) selects nothing.
  auto inside = [&](int limit) { return selection >= 0 && selection < limit ? selection : -1; };
  switch (settings.pickMode) {
    case 1: mesh->selectedVertex = selection = inside(mesh->vertexCount); break;
    case 2: mesh->selectedEdge = selection = inside(mesh->halfEdgeCount); break;
    case 3: mesh->selectedFace = selection = inside(mesh->faceCount); break;
    default: break;
  }
  return selection;
}

void MeshRenderer::Zoom(int dx) {
  camera.Zoom(dx, viewportWidth);
  NotifyCameraChanged();
}

void MeshRenderer::Pan(double a, double b) {
  camera.Pan(a, b, viewportWidth);
  NotifyCameraChanged();
}

void MeshRenderer::Orbit(double a1, double a2) {
  camera.Orbit(a1, a2);
  NotifyCameraChanged();
}

void MeshRenderer::SetCameraChangedHandler(std::function<void()> handler) {
  CameraChangedHandler() = std::move(handler);
}

void MeshRenderer::NotifyCameraChanged() {
  if (CameraChangedHandler()) CameraChangedHandler()();
}
