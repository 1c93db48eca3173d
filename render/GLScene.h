// A view's OpenGL context wrapper: fixed lights and materials, projection, frame begin and
// end, the axis frame, the draw-state presets and primitives, and the pick pass. This and
// the off-screen context are the only places that call GL.
#pragma once

#include <string>
#include <vector>

#include "DrawRecording.h"
#include "PickColors.h"
#include "PrimitiveSink.h"

class ContextHost;

/// How the scene is projected onto the view: in perspective 40 degrees high, or in
/// parallel with the given half height, between the near and far planes.
struct Projection {
  bool orthographic = false;
  double halfHeight = 1;
  double nearPlane = double(0.01f);
  double farPlane = 100;
  bool operator==(const Projection& o) const {
    return orthographic == o.orthographic && halfHeight == o.halfHeight && nearPlane == o.nearPlane &&
           farPlane == o.farPlane;
  }
};

class GLScene : public PrimitiveSink {
 public:
  GLScene() = default;
  virtual ~GLScene();
  GLScene(const GLScene&) = delete;
  GLScene& operator=(const GLScene&) = delete;

  /// Sets up the context of `host`: depth test, polygon offset, default materials, the two
  /// lights, two-sided lighting, and the axis display list. False when the context cannot
  /// be made current.
  bool Init(ContextHost* host);
  /// Frees the display list and texture while the context still exists; afterwards the
  /// scene draws nothing until Init runs again.
  void Release();
  bool HasContext() const { return m_host != nullptr; }

  /// Viewport and projection (by default 40 degrees, near 0.01, far 100); ignored unless
  /// both sides are positive. Sizes are in client pixels.
  void Resize(int width, int height);
  /// The projection of the frames and pick passes from now on.
  void SetProjection(const Projection& projection);
  const Projection& GetProjection() const { return m_projection; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  void SetLookAt(const double eye[3], const double center[3], const double up[3]);
  /// Makes the context current, clears to the background, loads the look-at.
  bool BeginFrame();
  /// Flushes, presents and releases the context.
  void EndFrame();
  /// Waits until every GL command sent so far has finished (for timing).
  void Finish();
  /// Fills the view with the background colour and nothing else.
  void ClearOnly();
  /// The axis frame at the origin, scaled by |eye| / 30, over everything else.
  void DrawAxes();
  /// Selection markers over everything, of fixed sizes in client pixels: a red ring with a
  /// white rim of `radius` around a scene point, and red lines with a white rim of `width`
  /// through scene points (`closed`: back to the first). Call while drawing a frame.
  void DrawMarkerRing(const double point[3], double radius);
  void DrawMarkerLines(const double* points, int count, bool closed, double width);
  /// Draws a premultiplied RGBA image (rows bottom-up) with its top-left corner `margin`
  /// framebuffer pixels from the view's top-left corner.
  void DrawOverlayImage(const unsigned char* rgba, int width, int height, int margin);

  /// Clears to black, loads the last look-at and switches lighting off for the
  /// identification display; drawing reaches only the block that ReadPickColors(x, y) reads.
  bool BeginPickPass(int x, int y);
  /// Reads the 4 x 4 block around client point (x, y), collects its identification colours
  /// in scan order and releases the context. Returns their number (0 outside the view).
  int ReadPickColors(int x, int y);
  /// The block ReadPickColors(x, y) reads, in framebuffer pixels with the origin at the
  /// bottom left: x0, y0, x1, y1 (exclusive).
  void PickBlock(int x, int y, double rect[4]) const;
  /// The current object-to-clip-coordinates matrix (column-major) and the viewport (x, y,
  /// width, height in framebuffer pixels); call while drawing.
  void ClipTransform(double clip[16], double viewport[4]) const;
  const unsigned* PickColors() const { return m_pickColors; }
  int PickColorCount() const { return m_pickCount; }

  /// Copies a batch into GPU-side buffers (call while drawing a frame or a pick pass); a
  /// batch with a source is filled straight into them. Returns its handle, or 0 when the
  /// buffers cannot be made.
  unsigned UploadBatch(const GeometryBatch& batch);
  /// Draws indices first ... first + count - 1 of an uploaded batch.
  void DrawUploadedBatch(unsigned handle, std::size_t first, std::size_t count);
  /// Draws them from the batch in memory (when it could not be uploaded).
  void DrawBatch(const GeometryBatch& batch, std::size_t first, std::size_t count);
  /// Draws indices first ... first + count - 1 of arrays in memory, laid out as those of a
  /// batch of `primitive` with `attributes`, and flushes. GL reads the arrays during the
  /// call: they may be written again right after.
  void DrawArraysInMemory(int primitive, unsigned attributes, const float* vertices, const std::uint32_t* indices,
                          std::size_t first, std::size_t count);
  /// Keeps the current colour, normal and texture coordinate, until RestoreCurrent.
  void SaveCurrent();
  void RestoreCurrent();
  /// Draws the given indices of a batch in memory.
  void DrawBatchIndices(const GeometryBatch& batch, const std::vector<std::uint32_t>& indices);
  /// Frees uploaded batches; makes the context current for it when no frame is being drawn.
  void FreeBatches(const std::vector<unsigned>& handles);

  /// Reads the whole framebuffer as RGBA rows, top row first; false without a context.
  bool ReadFrame(std::vector<unsigned char>& rgba, int& width, int& height);
  /// The renderer and version strings of the context ("" without one).
  std::string RendererInfo();
  /// The first GL error seen at the end of the last frame or pick pass (0 for none).
  unsigned LastError() const { return m_lastError; }

  float clearColor[3] = {1, 1, 1};

  // PrimitiveSink
  void BeginPrimitive(int kind) override;
  void EndPrimitive() override;
  void EmitVertex(double x, double y, double z) override;
  void EmitNormal(double x, double y, double z) override;
  void EmitTexCoord(float u, float v) override;
  void SetColor3d(double r, double g, double b) override;
  void SetColor3ub(unsigned char r, unsigned char g, unsigned char b) override;
  void SetMaterial(const Material& material) override;
  void WireState() override;
  void BackgroundFillState(bool on) override;
  void FlatLitState(bool withOffset) override;
  void SmoothLitState() override;
  void SetColorMaterial(bool on) override;
  void SetPointSize(float pixels) override;
  void SetLineWidth(float pixels) override;
  void BeginCheckerTexture(const unsigned char* bgr, int side) override;
  void EndCheckerTexture() override;

 private:
  int DeviceWidth() const;
  int DeviceHeight() const;
  double Dpr() const;
  void CompileAxisList();
  void ApplyProjection();
  void NoteError();
  void DrawArrays(int primitive, unsigned attributes, int stride, const float* base, const std::uint32_t* indices,
                  std::size_t first, std::size_t count);

  struct Uploaded {
    unsigned buffers[2] = {0, 0};  // vertices, indices
    int primitive = 0;
    unsigned attributes = 0;
    int stride = 0;
  };

  ContextHost* m_host = nullptr;
  double m_eye[3] = {0, 0, 3};
  double m_center[3] = {0, 0, 0};
  double m_up[3] = {0, 1, 0};
  int m_width = 0;
  int m_height = 0;
  Projection m_projection;
  bool m_projectionApplied = false;  // the context holds m_projection
  unsigned m_axisList = 0;
  unsigned m_texture = 0;
  unsigned m_pickColors[kMaxPickColors] = {};
  int m_pickCount = 0;
  unsigned char m_pickPixels[kPickBlock * kPickBlock * 4] = {};
  unsigned m_lastError = 0;
  bool m_inPrimitive = false;
  bool m_drawing = false;           // between BeginFrame or BeginPickPass and their end
  std::vector<Uploaded> m_uploaded;  // handle h is entry h - 1; freed entries have no buffers
};
