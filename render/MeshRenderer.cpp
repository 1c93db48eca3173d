/*
 * Draws a mesh with its pick display, markers and overlays, and finds the element under a pixel.
 * Paint and Pick set the same projection and view, then replay a recording of the drawing code's
 * output; each has its own cache, recorded again when its DrawKey no longer matches. UpdateScene
 * must run before a key is made or anything is placed, because it refreshes the fit that both rely
 * on. Uploaded batches belong to the scene's context, so the caches are emptied whenever that
 * context is made or released. The camera methods change the view and report it through one
 * handler shared by all renderers.
 */
#include "MeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ContextHost.h"
#include "DrawRecorder.h"
#include "Mesh.h"
#include "PickCulling.h"
#include "Replay.h"
#include "Setting.h"

namespace {
// A static inside the function is made at first use, so the handler can be set before any renderer
// exists. There is one for the whole program.
std::function<void()>& CameraChangedHandler() {
  static std::function<void()> handler;
  return handler;
}

bool ImmediateDrawingAsked() {
  const char* v = std::getenv("TAVO_DRAW_IMMEDIATE");
  // Unset, empty and "0" mean no; any other text, even "false", means yes.
  return v && *v && std::strcmp(v, "0") != 0;
}

// The largest batch kept in GPU-side buffers: TAVO_BATCH_MIB mebibytes (a whole number
// from 0 to kMaxBatchMib), else 48.
constexpr long long kDefaultBatchMib = 48, kMaxBatchMib = 1LL << 20;
std::size_t ResidentBatchBytesAsked() {
  // The shift by 20 turns mebibytes into bytes: 48 becomes 50331648.
  if (const auto mib = WholeNumberSetting("TAVO_BATCH_MIB", 0, kMaxBatchMib)) return std::size_t(*mib) << 20;
  WarnAboutSetting("TAVO_BATCH_MIB", 0, kMaxBatchMib, std::to_string(kDefaultBatchMib));
  return std::size_t(kDefaultBatchMib) << 20;
}
}  // namespace

MeshRenderer::MeshRenderer() : cacheGeometry(!ImmediateDrawingAsked()), residentBatchBytes(ResidentBatchBytesAsked()) {}
MeshRenderer::~MeshRenderer() = default;

bool MeshRenderer::CreateContext(ContextHost* host) {
  m_host = host;
  // Buffer handles from an earlier context mean nothing in the new one, so they are forgotten
  // without being freed.
  DropCached(m_frame, false);
  DropCached(m_pick, false);
  return scene.Init(host);
}

void MeshRenderer::ReleaseContext() {
  // Releasing the scene frees every buffer it made.
  DropCached(m_frame, false);
  DropCached(m_pick, false);
  scene.Release();
}

double MeshRenderer::DevicePixelRatio() const { return m_host ? m_host->DevicePixelRatio() : 1.0; }

void MeshRenderer::Resize(int width, int height) {
  // An empty size, as a minimised window may report, is ignored and the last usable one stays,
  // which keeps the divisions by the viewport size valid.
  if (width <= 0 || height <= 0) return;
  viewportWidth = width;
  viewportHeight = height;
  scene.Resize(width, height);
}

void MeshRenderer::AttachMesh(Mesh* m) {
  mesh = m;
  meshAttached = m != nullptr;
  settings.showFileColors = m && HasFileColors(*m);
  // Resetting the scene data and both caches here means nothing derived from the previous mesh is
  // kept, even if the new one has the same address.
  m_scene = SceneInfo();
  DropCached(m_frame, true);
  DropCached(m_pick, true);
}

void MeshRenderer::UpdateScene() {
  if (!mesh) {
    m_scene = SceneInfo();
    settings.fit = ViewFit();
    return;
  }
  SceneInfo& s = m_scene;
  // The fit is worked out again only when the mesh, its revision, its vertex count or the address
  // of its vertices differs. The reset also forgets the bounding sphere and the mean edge length,
  // which are filled in when first asked for.
  if (s.mesh != mesh || s.revision != mesh->Revision() || s.vertexCount != mesh->vertexCount ||
      s.vertices != mesh->vertices.data()) {
    s = SceneInfo();
    s.mesh = mesh;
    s.revision = mesh->Revision();
    s.vertexCount = mesh->vertexCount;
    s.vertices = mesh->vertices.data();
    s.fit = mesh->ViewFitOf();
  }
  // The drawing code reads the fit from the settings, so it is copied there even when nothing
  // changed.
  settings.fit = s.fit;
}

const ViewFit& MeshRenderer::Fit() {
  UpdateScene();
  return m_scene.fit;
}

bool MeshRenderer::SceneSphere(double center[3], double& radius) {
  UpdateScene();
  SceneInfo& s = m_scene;
  if (!s.sphereKnown && mesh) {
    // Marked before the work is done, so an empty mesh or one with no finite sphere is not scanned
    // again at each frame.
    s.sphereKnown = true;
    if (mesh->vertexCount > 0) {
      double lo[3], hi[3], a[3], b[3];
      mesh->GetBounds(lo, hi);
      ToScene(s.fit, lo, a);
      ToScene(s.fit, hi, b);
      // The centre is that of the bounding box, while the radius comes from the farthest vertex.
      // For points spread over a ball this is smaller than half the diagonal of the box.
      for (int i = 0; i < 3; ++i) s.center[i] = (a[i] + b[i]) / 2;
      double r2 = 0;
      for (int v = 0; v < mesh->vertexCount; ++v) {
        double p[3];
        ToScene(s.fit, mesh->vertices[v].pos, p);
        const double d[3] = {p[0] - s.center[0], p[1] - s.center[1], p[2] - s.center[2]};
        r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      }
      s.radius = std::sqrt(r2);
      // One infinite or NaN coordinate makes the sum not finite, so a single test covers all
      // three.
      s.hasSphere = std::isfinite(s.radius) && std::isfinite(s.center[0] + s.center[1] + s.center[2]);
    }
  }
  if (!s.hasSphere) return false;
  for (int i = 0; i < 3; ++i) center[i] = s.center[i];
  radius = s.radius;
  return true;
}

bool MeshRenderer::DrawKey::operator==(const DrawKey& o) const {
  // The arrays are compared by their bytes, so a NaN in the fit matches itself and does not force
  // a new recording at each frame.
  return mesh == o.mesh && revision == o.revision && std::memcmp(counts, o.counts, sizeof counts) == 0 &&
         std::memcmp(fit, o.fit, sizeof fit) == 0 &&
         std::memcmp(arrays, o.arrays, sizeof arrays) == 0 && std::memcmp(clearColor, o.clearColor, sizeof clearColor) == 0 && materialIndex == o.materialIndex &&
         showFaceTypes == o.showFaceTypes && showCuts == o.showCuts && identify == o.identify &&
         showFileColors == o.showFileColors &&
         renderMode == o.renderMode && pickMode == o.pickMode && checkerBlock == o.checkerBlock &&
         checkerRepeats == o.checkerRepeats && std::memcmp(checkerColors, o.checkerColors, sizeof checkerColors) == 0;
}

// Needs a mesh and a fresh `settings.fit`, so callers run UpdateScene first. A setting that
// changes what the drawing code sends must be added both here and to the comparison, or an old
// recording is replayed. The selection is left out on purpose: in a pick display it is drawn in at
// replay, so a new selection needs no new recording. `outlines` is left out too, as recordings
// always hold the outlines.
MeshRenderer::DrawKey MeshRenderer::KeyOf(bool identify) const {
  DrawKey k;
  k.mesh = mesh;
  k.revision = mesh->Revision();
  k.counts[0] = mesh->vertexCount;
  k.counts[1] = mesh->halfEdgeCount;
  k.counts[2] = mesh->faceCount;
  k.counts[3] = mesh->wedgeCount;
  for (int i = 0; i < 3; ++i) k.fit[i] = settings.fit.center[i];
  k.fit[3] = settings.fit.scale;
  // The addresses of the arrays catch data that was replaced or reallocated while the revision and
  // counts stayed the same.
  k.arrays[0] = mesh->vertices.data();
  // The first face is asked for only when there is one.
  k.arrays[1] = mesh->faceCount > 0 ? mesh->FaceVerts(0) : nullptr;
  k.arrays[2] = mesh->faces.data();
  k.arrays[3] = mesh->wedges.data();
  k.arrays[4] = mesh->faceTypes.data();
  k.arrays[5] = mesh->faceColors.data();
  k.arrays[6] = mesh->vertexColors.data();
  for (int i = 0; i < 3; ++i) k.clearColor[i] = scene.clearColor[i];
  k.materialIndex = settings.materialIndex;
  k.showFaceTypes = settings.showFaceTypes;
  k.showCuts = settings.showCuts;
  k.showFileColors = settings.showFileColors;
  k.identify = identify;
  k.renderMode = settings.renderMode;
  k.pickMode = settings.pickMode;
  k.checkerBlock = settings.checkerBlock;
  k.checkerRepeats = settings.checkerRepeats;
  for (int i = 0; i < 3; ++i) {
    k.checkerColors[i] = settings.checkerColorA[i];
    k.checkerColors[3 + i] = settings.checkerColorB[i];
  }
  return k;
}

void MeshRenderer::DropCached(CachedDrawing& cache, bool freeBuffers) {
  // Buffers are freed one by one only while the context lives on; callers that make or release a
  // context pass false.
  if (freeBuffers) scene.FreeBatches(cache.handles);
  // The pieces of oversized batches are shared by both caches, so dropping either one clears them.
  m_pieces.Clear();
  cache.handles.clear();
  cache.recording = DrawRecording();
  cache.valid = false;
}

bool MeshRenderer::DrawCached(CachedDrawing& cache, const DrawKey& key,
                              const std::function<void(PrimitiveSink&)>& draw, const double* nearPick,
                              PickMode pickDisplay, bool leaveOutOptional) {
  // With `nearPick` the recording stays in memory, because PrimitivesNear has to read its vertices
  // to choose what lies near the pixel. False is returned when the elements of a pick display
  // could not be found in the recording, and Paint then draws directly.
  if (!cache.valid || !(cache.key == key)) Record(cache, key, draw, !nearPick, pickDisplay);
  // A recording made by PrepareFrame gets its buffers here, when it is first drawn.
  if (cache.uploadPending && !nearPick) Upload(cache);
  if (!cache.elementsFound) return false;
  BatchPass pass;
  pass.pickDisplay = pickDisplay;
  pass.selected = SelectedElement(cache, pickDisplay);
  pass.nearPick = nearPick;
  if (nearPick) scene.ClipTransform(pass.clip, pass.viewport);
  ReplayRecording(
      cache.recording, scene, [&](const DrawOp& op) { DrawRecordedBatch(cache, op, pass); }, leaveOutOptional);
  // As sent with its selection, the display leaves red current when that came last.
  if (pass.selected >= 0) {
    const DrawOp& op = cache.recording.ops[std::size_t(cache.elementOp)];
    // This holds only for the last element: with 10 vertices and number 9 selected, (9 + 1) * 1
    // equals the 10 indices, so nothing was drawn after the red one.
    if (std::size_t(pass.selected + 1) * std::size_t(cache.corners) == op.count) scene.SetColor3d(1, 0, 0);
  }
  return true;
}

void MeshRenderer::Record(CachedDrawing& cache, const DrawKey& key, const std::function<void(PrimitiveSink&)>& draw,
                          bool upload, PickMode pickDisplay, const std::function<void(std::size_t)>& progress) {
  // The old buffers are freed before the new recording is made, so the two are not held at the
  // same time.
  DropCached(cache, true);
  // The key holds the mesh revision from before the drawing: when the drawing itself
  // changes the mesh (a turned face normal), the next frame records it again, as the
  // drawing code would then send it.
  DrawRecorder recorder(scene.clearColor, directBatches);
  if (progress) recorder.SetProgress(progress, std::size_t(1) << 15);
  draw(recorder);
  cache.recording = recorder.Finish();
  cache.key = key;
  cache.valid = true;
  ++m_recordings;
  if (pickDisplay != PickMode::None) FindElements(cache, pickDisplay);
  // Handle 0 stands for a batch without buffers, which is drawn from memory or from its source.
  cache.handles.assign(cache.recording.batches.size(), 0);
  cache.uploadPending = false;
  if (upload) Upload(cache);
}

void MeshRenderer::Upload(CachedDrawing& cache) {
  cache.uploadPending = false;
  for (std::size_t i = 0; i < cache.recording.batches.size(); ++i) {
    GeometryBatch& b = cache.recording.batches[i];
    // A batch with a source is filled into its buffers when it is first drawn: outlines
    // that the frame leaves out take no memory.
    if (cache.handles[i] != 0 || b.source) continue;
    cache.handles[i] = scene.UploadBatch(b);
    if (cache.handles[i] != 0) {
      // Assigning a new vector gives up the storage, where clear() would keep the capacity. It is
      // done only after a successful upload, since a batch without buffers still needs its arrays.
      b.vertices = std::vector<float>();
      b.indices = std::vector<std::uint32_t>();
    }
  }
}

std::size_t MeshRenderer::ExpectedPrimitives() const {
  const std::size_t v = std::size_t(mesh->vertexCount), f = std::size_t(mesh->faceCount),
                    h = std::size_t(mesh->halfEdgeCount);
  // Summing corners - 2 over the faces gives h - 2f: a cube of 6 quads has 24 half-edges and 12
  // triangles. The test keeps the unsigned subtraction from wrapping.
  const std::size_t t = h > 2 * f ? h - 2 * f : 0;  // fan triangles: corners - 2 per face
  if (IsPointCloud(*mesh)) return v;
  switch (settings.pickMode) {
    case PickMode::Vertex: return f + v;
    case PickMode::Edge: return f + h;
    case PickMode::Face: return 3 * f;
    case PickMode::None: break;
  }
  switch (settings.renderMode) {
    case RenderMode::HiddenLine: return 2 * f;
    case RenderMode::FlatShade:
    case RenderMode::SmoothShade: return t;
    case RenderMode::FlatShadeWithLines: return t + f;
    default: return f;
  }
}

bool MeshRenderer::FrameNeedsRecording() {
  if (!cacheGeometry || !meshAttached || !mesh) return false;
  // KeyOf reads the fit from the settings, so it has to be current before the keys are compared.
  UpdateScene();
  return !m_frame.valid || !(m_frame.key == KeyOf(false));
}

void MeshRenderer::PrepareFrame(const std::function<void(double)>& progress) {
  if (!FrameNeedsRecording()) return;
  // At least 1, so that an empty mesh does not divide by zero. The count is an estimate, which is
  // why the reported share is capped at 1.
  const double expected = double(std::max<std::size_t>(1, ExpectedPrimitives()));
  const PickMode pickDisplay = settings.pickMode;
  const bool outlines = settings.outlines;
  settings.outlines = true;  // as Paint records it
  Record(
      m_frame, KeyOf(false), [&](PrimitiveSink& sink) { DrawFrameContents(sink, pickDisplay == PickMode::None); }, false,
      pickDisplay, [&](std::size_t done) {
        if (progress) progress(std::min(1.0, double(done) / expected));
      });
  // A drawing that turned stored normals is drawn differently from then on, as the next
  // frame would record it: that one is prepared as well.
  if (FrameNeedsRecording())
    Record(
        m_frame, KeyOf(false), [&](PrimitiveSink& sink) { DrawFrameContents(sink, pickDisplay == PickMode::None); },
        false, pickDisplay);
  settings.outlines = outlines;
  // Record clears this flag, so it is set after the last recording; the next DrawCached of the
  // frame then uploads.
  m_frame.uploadPending = true;
  if (progress) progress(1);
}

void MeshRenderer::FindElements(CachedDrawing& cache, PickMode pickDisplay) {
  // The display's last primitive holds its elements in order, one each `corners` indices.
  const bool edges = pickDisplay == PickMode::Edge;
  cache.corners = edges ? 2 : 1;
  // Counted in indices: one per vertex or face, two per half-edge.
  const std::size_t expected = pickDisplay == PickMode::Vertex ? std::size_t(mesh->vertexCount)
                               : edges                         ? 2 * std::size_t(mesh->halfEdgeCount)
                                                               : std::size_t(mesh->faceCount);
  cache.elementOp = -1;
  // Goes backwards and stops at the first batch met, so only the last one drawn can be the
  // elements. It must be of the right primitive, start at index 0 and have exactly the expected
  // count; otherwise no operation is chosen.
  for (std::size_t i = cache.recording.ops.size(); i-- > 0;) {
    const DrawOp& op = cache.recording.ops[i];
    if (op.code != DrawOp::kDrawBatch) continue;
    const GeometryBatch& b = cache.recording.batches[std::size_t(op.index)];
    if (b.primitive == (edges ? kPrimLines : kPrimPoints) && op.first == 0 && op.count == expected)
      cache.elementOp = int(i);
    break;
  }
  // A mesh without such elements has nothing to find, which is no failure.
  cache.elementsFound = cache.elementOp >= 0 || expected == 0;
}

// The element of a pick display drawn in place of the recorded one: the selection, when
// it is one of the recorded elements; else -1.
int MeshRenderer::SelectedElement(const CachedDrawing& cache, PickMode pickDisplay) const {
  if (pickDisplay == PickMode::None || cache.elementOp < 0) return -1;
  const int selected = pickDisplay == PickMode::Vertex ? mesh->selectedVertex
                       : pickDisplay == PickMode::Edge ? mesh->selectedEdge
                                                       : mesh->selectedFace;
  const DrawOp& op = cache.recording.ops[std::size_t(cache.elementOp)];
  // The selection may be out of date, so its last index must lie in the batch. With 12 half-edges
  // there are 24 indices: edge 11 ends at 24 and is accepted, edge 12 would end at 26 and is not.
  if (selected < 0 || std::size_t(selected + 1) * std::size_t(cache.corners) > op.count) return -1;
  return selected;
}

void MeshRenderer::DrawRecordedBatch(CachedDrawing& cache, const DrawOp& op, const BatchPass& pass) {
  // The operation is recognised by its address, so the replay has to pass the recording's own
  // operations and not copies.
  if (pass.selected >= 0 && &op == &cache.recording.ops[std::size_t(cache.elementOp)]) {
    // The elements before the selected one, it in red, the ones after: as the display
    // with its selection sends them.
    const std::size_t at = std::size_t(pass.selected) * std::size_t(cache.corners), n = std::size_t(cache.corners);
    // For edge 3 the position is 6: indices 0 to 5 are drawn here, the edge itself in red, and the
    // rest from 8 on. Drawing it in its own place keeps the order of the whole display.
    DrawBatchRange(cache, op, op.first, at);
    scene.SaveCurrent();  // the elements' colour when the batch has one for all
    DrawSelectedElement(scene, *mesh, pass.pickDisplay, settings.fit);
    scene.RestoreCurrent();
    DrawBatchRange(cache, op, op.first + at + n, op.count - at - n);
  } else if (pass.nearPick) {
    // Only what lies near the block read back can colour it; kept in its order, the
    // primitives there are drawn as in the whole display.
    GeometryBatch& b = cache.recording.batches[std::size_t(op.index)];
    // The search and the drawing by chosen indices both read the batch's arrays, so one that still
    // has only a source is filled first.
    MaterializeBatch(b);
    m_nearPick.clear();
    PrimitivesNear(b, op.first, op.count, pass.clip, pass.viewport, pass.nearPick, 4 + 4 * DevicePixelRatio(),
                   m_projected, m_nearPick);
    scene.DrawBatchIndices(b, m_nearPick);
  } else {
    DrawBatchRange(cache, op, op.first, op.count);
  }
}

// Indices first ... first + count - 1 of the batch of `op`, from its buffers when it was
// uploaded, else from memory. A batch with a source is filled into its buffers now, or
// into memory when they cannot be made; one too big to be kept is drawn in pieces.
void MeshRenderer::DrawBatchRange(CachedDrawing& cache, const DrawOp& op, std::size_t first, std::size_t count) {
  const std::size_t i = std::size_t(op.index);
  GeometryBatch& b = cache.recording.batches[i];
  // Such a batch never gets a handle, so each drawing passes through here again, piece by piece,
  // and its full arrays are not held.
  if (cache.handles[i] == 0 && b.source && b.Bytes() > residentBatchBytes) {
    m_pieces.Draw(b, first, count, [&](const float* vertices, const std::uint32_t* indices, std::size_t from,
                                       std::size_t n) {
      scene.DrawArraysInMemory(b.primitive, b.attributes, vertices, indices, from, n);
    });
    return;
  }
  if (cache.handles[i] == 0 && b.source) {
    // Done once: the handle serves later ranges and frames, and the source is let go after a
    // successful upload. If no buffers can be made, the arrays are filled in memory and drawn from
    // there.
    cache.handles[i] = scene.UploadBatch(b);
    if (cache.handles[i] != 0)
      b.source.reset();
    else
      MaterializeBatch(b);
  }
  const unsigned h = cache.handles[i];
  if (h != 0)
    scene.DrawUploadedBatch(h, first, count);
  else
    scene.DrawBatch(b, first, count);
}

void MeshRenderer::DrawFrameContents(PrimitiveSink& sink, bool showSelection) {
  if (!mesh) return;
  UpdateScene();
  if (settings.pickMode != PickMode::None) {
    // `showSelection` matters only in a pick display. Recordings pass false there, so a selected
    // element is not fixed into them.
    DrawPickDisplay(sink, *mesh, settings.pickMode, false, settings, showSelection);
  } else {
    // The global overlay store has no content, so "Show Global Vis." adds nothing here.
    if (settings.renderMode != RenderMode::CheckerTexture && settings.showCuts) DrawCuts(sink, *mesh, settings.fit);
    DrawRenderMode(sink, *mesh, settings.renderMode, settings);
  }
  sink.SmoothLitState();
}

double MeshRenderer::EdgePixels() {
  UpdateScene();
  SceneInfo& s = m_scene;
  // A negative mean marks one not yet computed. Without half-edges, or with a sum that is not
  // finite, 0 is stored, so the loop runs once for each state of the mesh.
  if (s.meanEdge < 0) {
    // The mean over at most this many half-edges, spread over the mesh.
    constexpr int kSamples = 1 << 16;
    const int n = mesh ? mesh->halfEdgeCount : 0;
    const int step = n > kSamples ? n / kSamples : 1;
    double sum = 0;
    int count = 0;
    for (int h = 0; h < n; h += step) {
      const HalfEdge e = mesh->HalfEdgeAt(h);
      const double* a = mesh->vertices[mesh->From(h)].pos;
      const double* b = mesh->vertices[e.to].pos;
      const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      sum += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * s.fit.scale;
      ++count;
    }
    s.meanEdge = count > 0 && std::isfinite(sum) ? sum / count : 0;
  }
  // Written as a negation so that a NaN distance gives 0 as well.
  if (viewportHeight <= 0 || !(camera.distance > 0)) return 0;
  // The divisor is the height of the view at the camera's centre. If that is 4 units over 800
  // pixels, a mean edge of 0.01 covers 2 pixels.
  return s.meanEdge * viewportHeight / (2 * camera.distance * Camera::HalfViewTangent());
}

bool MeshRenderer::OutlinesShown() { return !hideDenseLines || EdgePixels() >= kDenseEdgePixels; }

bool MeshRenderer::TextureFallback() const {
  // True when the checker texture is asked for and would be shown, but the mesh is no point cloud
  // and has no texture coordinates.
  return mesh && settings.renderMode == RenderMode::CheckerTexture && settings.pickMode == PickMode::None &&
         !IsPointCloud(*mesh) && !HasTextureCoordinates(*mesh);
}

void MeshRenderer::DrawSelectionMarkers() {
  const ViewFit& fit = settings.fit;
  const int v = mesh->selectedVertex, e = mesh->selectedEdge, f = mesh->selectedFace;
  // Each index is checked against the mesh, since a selection can outlive the elements it named. A
  // face with fewer than two corners has no outline to draw.
  if (f >= 0 && f < mesh->faceCount && mesh->FaceSize(f) >= 2) {
    const FaceView face = mesh->Face(f);
    std::vector<double> points(3 * std::size_t(face.count));
    for (int k = 0; k < face.count; ++k) ToScene(fit, mesh->vertices[face.verts[k]].pos, &points[3 * std::size_t(k)]);
    scene.DrawMarkerLines(points.data(), face.count, true, 3);
  }
  if (e >= 0 && e < mesh->halfEdgeCount) {
    double points[6];
    ToScene(fit, mesh->vertices[mesh->From(e)].pos, points);
    ToScene(fit, mesh->vertices[mesh->To(e)].pos, points + 3);
    scene.DrawMarkerLines(points, 2, false, 4);
  }
  if (v >= 0 && v < mesh->vertexCount) {
    double p[3];
    ToScene(fit, mesh->vertices[v].pos, p);
    scene.DrawMarkerRing(p, 7);
  }
}

Projection MeshRenderer::CurrentProjection() {
  Projection p;
  p.orthographic = camera.orthographic;
  p.halfHeight = camera.distance * Camera::HalfViewTangent();
  // How far the scene reaches beyond the eye.
  double c[3], r = 0, reach = camera.distance;
  // The distance to the sphere's centre plus its radius is the farthest the scene can lie from the
  // eye. Without a sphere the camera distance stands in.
  if (mesh && SceneSphere(c, r)) {
    const double d[3] = {c[0] - camera.eye[0], c[1] - camera.eye[1], c[2] - camera.eye[2]};
    reach = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + r;
  }
  if (p.orthographic) {
    // Nothing is behind a parallel view's eye: the planes hold the whole scene around it.
    p.farPlane = std::max(100.0, 2 * reach);
    // A reach of 30 gives planes at -100 and 100, one of 80 gives -160 and 160.
    p.nearPlane = -p.farPlane;
    return p;
  }
  // The default planes stay until the scene comes near the far one. With a far plane of 100, a
  // reach of 80 gives 120, so the planes move to 160 and 0.016. The fixed ratio between them
  // bounds the loss of depth precision, which depends on it.
  if (reach * 1.5 > p.farPlane) {
    p.farPlane = 2 * reach;
    p.nearPlane = p.farPlane * 1e-4;
  }
  // Has to come last, because the step above may have moved the near plane out past what is being
  // looked at.
  if (camera.distance * 0.25 < p.nearPlane) p.nearPlane = camera.distance * 0.25;  // zoomed in close
  return p;
}

void MeshRenderer::Paint() {
  if (!meshAttached || !mesh) return;
  UpdateScene();
  scene.SetProjection(CurrentProjection());
  scene.SetLookAt(camera.eye, camera.center, camera.up);
  // When the frame cannot begin, nothing is drawn and EndFrame is not called.
  if (!scene.BeginFrame()) return;
  const PickMode pickDisplay = settings.pickMode;
  // A recording holds the outlines; its replay leaves them out when they are not shown.
  const bool outlines = OutlinesShown();
  // Set for the recording only, so that it has the outlines whether or not they are shown now;
  // zooming past the density limit then needs no new recording.
  settings.outlines = true;
  const bool cached =
      cacheGeometry &&
      DrawCached(
          m_frame, KeyOf(false), [&](PrimitiveSink& sink) { DrawFrameContents(sink, pickDisplay == PickMode::None); },
          nullptr, pickDisplay, !outlines);
  // Put back before the direct drawing below, which goes by this setting instead of leaving
  // outlines out at replay.
  settings.outlines = outlines;
  if (!cached) DrawFrameContents(scene);  // also a pick display whose elements the recording did not show apart
  // A pick display shows its selection among its own elements, so the markers belong to the other
  // modes. They and what follows are drawn after the mesh in order to lie over it.
  if (pickDisplay == PickMode::None) DrawSelectionMarkers();
  if (m_overlay) m_overlay(*this);
  if (settings.showCoordFrame) scene.DrawAxes();
  if (m_textPanel) {
    OverlayImage image;
    if (m_textPanel(*this, DevicePixelRatio(), image))
      scene.DrawOverlayImage(image.rgba.data(), image.width, image.height, int(6 * DevicePixelRatio()));
  }
  scene.EndFrame();
}

// When several keys are held, shift wins over ctrl and ctrl over alt. Window y grows downwards, so
// dy is negated for Pan and Orbit. A drag of 300 pixels turns Orbit by 1.
void MeshRenderer::Drag(unsigned flags, int dx, int dy) {
  if (flags & kDragShift) {
    // Right or up brings the eye closer; a pure horizontal step is Zoom's.
    if (viewportWidth <= 0 || viewportHeight <= 0) return;
    // Dragging 80 right and 60 up in a window of 800 by 600 gives 1 + 0.1 + 0.1 = 1.2.
    camera.ScaleDistance(1.0 + dx / double(viewportWidth) - dy / double(viewportHeight));
    NotifyCameraChanged();
  } else if (flags & kDragCtrl)
    Pan(dx, -dy);
  else if (flags & kDragAlt)
    Orbit(dx * double(0.0033333334f), -dy * 0.0033333333333333335);
}

int MeshRenderer::Pick(int x, int y) {
  if (settings.pickMode == PickMode::None || !meshAttached || !mesh) return -1;
  UpdateScene();
  // The projection and view must match those of Paint, or the element found would not be the one
  // seen under the cursor.
  scene.SetProjection(CurrentProjection());
  scene.SetLookAt(camera.eye, camera.center, camera.up);
  if (!scene.BeginPickPass(x, y)) return -1;
  if (cacheGeometry) {
    double block[4];
    scene.PickBlock(x, y, block);
    // The pick display has a recording of its own, so picking does not displace that of the frame.
    // Only primitives near the block are sent.
    DrawCached(
        m_pick, KeyOf(true), [this](PrimitiveSink& sink) { DrawPickDisplay(sink, *mesh, settings.pickMode, true, settings); },
        block);
  } else
    DrawPickDisplay(scene, *mesh, settings.pickMode, true, settings);
  const int count = scene.ReadPickColors(x, y);
  // Colours count from 1: a value of 5 is element 4, and 0 becomes -1, no element.
  int selection = count == 0 ? -1 : int(scene.PickColors()[0]) - 1;
  // A colour that names no element (never drawn) selects nothing.
  auto inside = [&](int limit) { return selection >= 0 && selection < limit ? selection : -1; };
  // The result is stored even when it is -1, so a click beside the mesh clears the selection of
  // the current kind. Selections of the other kinds stay.
  switch (settings.pickMode) {
    case PickMode::None: break;
    case PickMode::Vertex: mesh->selectedVertex = selection = inside(mesh->vertexCount); break;
    case PickMode::Edge: mesh->selectedEdge = selection = inside(mesh->halfEdgeCount); break;
    case PickMode::Face: mesh->selectedFace = selection = inside(mesh->faceCount); break;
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

void MeshRenderer::WheelZoom(double steps, int x, int y) {
  if (viewportWidth <= 0 || viewportHeight <= 0 || steps == 0) return;
  // The middle of the pixel is mapped to -1 ... 1 with y upwards: in a width of 800, x = 0 gives
  // -0.99875 and x = 799 gives 0.99875.
  const double nx = 2 * (x + 0.5) / viewportWidth - 1, ny = 1 - 2 * (y + 0.5) / viewportHeight;
  double point[3];
  camera.PointOnCentrePlane(nx, ny, double(viewportWidth) / viewportHeight, point);
  // As a power, equal steps forth and back multiply to 1, and fractional steps of fine wheels work
  // too.
  camera.ZoomAbout(std::pow(kWheelZoomStep, steps), point);
  NotifyCameraChanged();
}

bool MeshRenderer::FitCamera() {
  double c[3], r;
  // Without a sphere the camera stays as it is and no change is reported.
  if (!SceneSphere(c, r)) return false;
  // Before the first Resize there may be no usable size, so a square view is assumed.
  const double aspect = viewportWidth > 0 && viewportHeight > 0 ? double(viewportWidth) / viewportHeight : 1.0;
  // A single point still gets a view of a unit's size around it.
  camera.Frame(c, r > 0 ? r : 1, aspect);
  NotifyCameraChanged();
  return true;
}

void MeshRenderer::SetStandardView(StandardView view) {
  double dir[3], up[3];
  StandardViewAxes(view, dir, up);
  camera.LookAlong(dir, up);
  // FitCamera reports the change itself when it succeeds. The turn made by LookAlong still has to
  // be reported when there is nothing to fit, and this way it is reported once in both cases.
  if (!FitCamera()) NotifyCameraChanged();
}

void MeshRenderer::SetOrthographic(bool on) {
  camera.orthographic = on;
  NotifyCameraChanged();
}

void MeshRenderer::ResetCamera() {
  camera = m_home;
  NotifyCameraChanged();
}

void MeshRenderer::SetCameraChangedHandler(std::function<void()> handler) {
  // Replaces the handler for all renderers; an empty function turns the reports off.
  CameraChangedHandler() = std::move(handler);
}

void MeshRenderer::NotifyCameraChanged() {
  if (CameraChangedHandler()) CameraChangedHandler()();
}
