// A view's scene: its display settings, orbit camera, the document's mesh (not owned) and
// the GL context wrapper. Paint draws one frame; Drag moves the camera; Pick selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "BatchPieces.h"
#include "Camera.h"
#include "DrawRecording.h"
#include "Drawing.h"
#include "GLScene.h"
#include "RenderModes.h"

class Mesh;
class ContextHost;

/// Mouse flags of a drag step.
enum DragFlag : unsigned { kDragLeft = 1, kDragShift = 2, kDragCtrl = 4, kDragAlt = 8 };

/// The zoom factor of one step of the mouse wheel (a notch away from the user zooms in).
constexpr double kWheelZoomStep = 0.85;

/// A premultiplied RGBA image, rows bottom-up, drawn in a corner of the view.
struct OverlayImage {
  std::vector<unsigned char> rgba;
  int width = 0;
  int height = 0;
};

class MeshRenderer {
 public:
  MeshRenderer();
  virtual ~MeshRenderer();
  MeshRenderer(const MeshRenderer&) = delete;
  MeshRenderer& operator=(const MeshRenderer&) = delete;

  GLScene scene;
  Camera camera;
  DrawSettings settings;  // material, overlay switches, render and pick mode, checker
  bool meshAttached = false;
  Mesh* mesh = nullptr;
  int viewportWidth = 0;
  int viewportHeight = 0;
  /// True (the default): frames and picks are drawn from geometry recorded once per mesh
  /// and setting and kept in GPU-side buffers, recorded again when the mesh (its revision,
  /// counts or arrays) or a setting that changes the picture changes; a pick display draws
  /// its selection in place, so picking records nothing again. Code that changes a mesh's
  /// content in place (cut marks, positions, normals, face types) raises its revision
  /// (Mesh::NoteChanged) so that every renderer showing it records it again. False: every
  /// primitive is sent again each time, as the drawing code sends it. The environment
  /// variable TAVO_DRAW_IMMEDIATE (set, and not "0") makes false the default.
  bool cacheGeometry = true;
  /// True (the default): in the passes where no corner needs a decision of its own (see
  /// DrawRecorder.h), the recorded batches are built straight from the mesh, on the pool's
  /// threads, and filled straight into the GPU-side buffers when first drawn; false: every
  /// corner goes through the recorder. The pictures are the same.
  bool directBatches = true;
  /// A batch built straight from the mesh that takes more bytes than this is not kept in
  /// GPU-side buffers: each frame draws it in pieces, filled again from the mesh into a few
  /// small buffers (BatchPieces.h). The pictures are the same; memory stays bounded.
  /// TAVO_BATCH_MIB=N sets it to N MiB (48 when unset): with memory to spare, a larger
  /// value keeps big meshes in GPU-side buffers and their frames quicker.
  std::size_t residentBatchBytes = std::size_t(48) << 20;
  /// True (the default): Flat Shade (Line) leaves its outlines out while the mesh's edges
  /// are on average shorter than kDenseEdgePixels on screen, where the picture would be
  /// all lines, and draws them again when zoomed in.
  bool hideDenseLines = true;
  static constexpr double kDenseEdgePixels = 2;

  /// Sets up the GL context of `host`; false when it cannot be used.
  bool CreateContext(ContextHost* host);
  /// Frees the GL objects while the context still exists.
  void ReleaseContext();
  /// Ignored unless both sides are positive (client pixels).
  void Resize(int width, int height);
  /// Draws `mesh` from now on (null: draws nothing again). "Show File Colours" is switched
  /// on when the mesh has the file's colours, off otherwise.
  void AttachMesh(Mesh* mesh);
  void SetRenderMode(RenderMode mode) { settings.renderMode = mode; }
  void SetPickMode(PickMode mode) { settings.pickMode = mode; }

  /// The next Paint records the frame's drawing first (a new mesh, or a setting that
  /// changes the picture), which takes a while for a large mesh.
  bool FrameNeedsRecording();
  /// Records the frame's drawing now, without the GL context, calling `progress` with the
  /// part done (0 ... 1) now and then; the next Paint hands it to the GPU and draws it.
  void PrepareFrame(const std::function<void(double)>& progress);

  /// One frame: look-at, clear, cuts, the mesh or the pick display, axes, text panel.
  /// Draws nothing while no mesh is attached.
  void Paint();
  /// The drawing between clear and axes, into any sink (a pick display without its
  /// selection when not `showSelection`).
  void DrawFrameContents(PrimitiveSink& sink, bool showSelection = true);

  /// Camera control; dx, dy are previous minus current cursor position.
  void Drag(unsigned flags, int dx, int dy);
  /// Colour-coded pick at client point (x, y) in the current pick mode; writes the selection
  /// of that kind into the mesh. Returns the new selection, or -1 (also when nothing ran).
  /// Only the pixels read back are drawn.
  int Pick(int x, int y);

  void Zoom(int dx);
  void Pan(double a, double b);
  void Orbit(double a1, double a2);
  /// `steps` notches of the mouse wheel (positive: away from the user) zoom towards the
  /// point under client point (x, y), which stays where it is on the screen.
  void WheelZoom(double steps, int x, int y);

  /// Frames the whole model: looks at the centre of the scene's bounding sphere from where
  /// the sphere just fits into the view's aspect ratio, keeping the viewing direction.
  /// False (nothing changed) without vertices.
  bool FitCamera();
  /// Looks from a standard direction and frames the model.
  void SetStandardView(StandardView view);
  /// Switches between perspective and orthographic projection.
  void SetOrthographic(bool on);
  /// The camera Reset goes back to (by default the camera of a new renderer).
  void SetHomeCamera() { m_home = camera; }
  void ResetCamera();
  /// The projection the next frame uses: as set by the camera, with near and far planes
  /// that hold the scene (0.01 and 100 for a model in the unit cube seen from nearby).
  Projection CurrentProjection();

  /// Called after every camera step: asks every view of every document to update.
  static void SetCameraChangedHandler(std::function<void()> handler);
  static void NotifyCameraChanged();

  /// Produces the text panel image (the host draws text): the lines of "Show Text Info"
  /// when it is on, and the view's own lines (a measurement); false when there are none.
  using TextPanelPainter = std::function<bool(const MeshRenderer&, double dpr, OverlayImage&)>;
  void SetTextPanelPainter(TextPanelPainter painter) { m_textPanel = std::move(painter); }
  double DevicePixelRatio() const;
  /// Draws over each frame after the selection markers and before the axes and the text
  /// panel (the view's overlays of its own), with the frame's context current.
  using OverlayPainter = std::function<void(MeshRenderer&)>;
  void SetOverlayPainter(OverlayPainter painter) { m_overlay = std::move(painter); }

  /// The fit that places the mesh's positions in the scene (Mesh::ViewFitOf), found again
  /// when the mesh changes; identity without a mesh.
  const ViewFit& Fit();
  /// The scene's bounding sphere: the centre of the placed positions' bounding box and the
  /// largest distance of a vertex from it. False without vertices.
  bool SceneSphere(double center[3], double& radius);

  /// The mean length of the mesh's edges on screen at the camera's centre, in client
  /// pixels (0 without edges or a viewport).
  double EdgePixels();
  /// The outlines of Flat Shade (Line) are drawn in the next frame.
  bool OutlinesShown();
  /// The view is in Texture mode but the mesh has no texture coordinates: it shows smooth
  /// shading instead.
  bool TextureFallback() const;

  /// How many drawings (frames or pick displays) have been recorded so far.
  int RecordingsMade() const { return m_recordings; }
  /// The recording the last cached frame was drawn from (empty before the first).
  const DrawRecording& FrameRecording() const { return m_frame.recording; }

 private:
  // What a recorded drawing depends on besides the camera.
  struct DrawKey {
    const Mesh* mesh = nullptr;
    std::uint64_t revision = 0;
    int counts[4] = {0, 0, 0, 0};
    double fit[4] = {0, 0, 0, 1};
    const void* arrays[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    float clearColor[3] = {0, 0, 0};
    int materialIndex = 0;
    bool showFaceTypes = false, showCuts = false, identify = false, showFileColors = false;
    RenderMode renderMode = RenderMode::FlatShadeWithLines;
    PickMode pickMode = PickMode::None;
    int checkerBlock = 0, checkerRepeats = 0;
    unsigned char checkerColors[6] = {0, 0, 0, 0, 0, 0};
    bool operator==(const DrawKey& o) const;
  };
  struct CachedDrawing {
    bool valid = false;
    DrawKey key;
    DrawRecording recording;
    std::vector<unsigned> handles;  // per batch; 0 when it is drawn from memory
    bool uploadPending = false;     // recorded without the context: upload at the next frame
    // A pick display recorded without its selection: the draw of its elements (points, or
    // lines for half-edges), one element each `corners` indices; -1 when there is none.
    int elementOp = -1;
    int corners = 1;
    bool elementsFound = true;
  };
  // How the batches of one replay are drawn.
  struct BatchPass {
    PickMode pickDisplay = PickMode::None;  // a pick display whose selection is drawn in place
    int selected = -1;                      // that element, or -1
    const double* nearPick = nullptr;       // the pick block whose primitives alone are drawn
    double clip[16] = {};
    double viewport[4] = {};
  };

  // What the renderer knows of the scene, for one state of one mesh.
  struct SceneInfo {
    const Mesh* mesh = nullptr;
    std::uint64_t revision = 0;
    int vertexCount = -1;
    const void* vertices = nullptr;
    ViewFit fit;
    bool sphereKnown = false;
    bool hasSphere = false;
    double center[3] = {0, 0, 0};
    double radius = 0;
    double meanEdge = -1;  // in the scene; -1 until asked
  };

  // Makes m_scene describe the attached mesh as it is now; sets settings.fit.
  void UpdateScene();
  DrawKey KeyOf(bool identify) const;
  void DrawSelectionMarkers();
  // Records the drawing when the cache does not hold it for `key`, then draws the cache:
  // uploaded batches from their buffers; when `nearPick`, batches kept in memory and only
  // the primitives that may reach that pick block; for a `pickDisplay`, the recording is
  // that display without its selection, which is drawn in its place. False when the cache
  // cannot draw it.
  bool DrawCached(CachedDrawing& cache, const DrawKey& key, const std::function<void(PrimitiveSink&)>& draw,
                  const double* nearPick = nullptr, PickMode pickDisplay = PickMode::None,
                  bool leaveOutOptional = false);
  void Record(CachedDrawing& cache, const DrawKey& key, const std::function<void(PrimitiveSink&)>& draw, bool upload,
              PickMode pickDisplay, const std::function<void(std::size_t)>& progress = nullptr);
  void Upload(CachedDrawing& cache);
  // About how many primitives the frame's drawing sends (for its progress).
  std::size_t ExpectedPrimitives() const;
  void FindElements(CachedDrawing& cache, PickMode pickDisplay);
  int SelectedElement(const CachedDrawing& cache, PickMode pickDisplay) const;
  void DrawRecordedBatch(CachedDrawing& cache, const DrawOp& op, const BatchPass& pass);
  void DrawBatchRange(CachedDrawing& cache, const DrawOp& op, std::size_t first, std::size_t count);
  void DropCached(CachedDrawing& cache, bool freeBuffers);

  ContextHost* m_host = nullptr;
  TextPanelPainter m_textPanel;
  OverlayPainter m_overlay;
  SceneInfo m_scene;
  Camera m_home;
  CachedDrawing m_frame;
  CachedDrawing m_pick;
  int m_recordings = 0;
  BatchPieces m_pieces;                 // the batches drawn in pieces
  std::vector<float> m_projected;       // scratch of the pick pass
  std::vector<std::uint32_t> m_nearPick;
};
