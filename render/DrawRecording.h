// A frame's drawing recorded once and drawn again from GPU-side buffers.
//
// DrawRecorder is a PrimitiveSink: the drawing code runs into it unchanged and it keeps what
// OpenGL would have drawn, gathering the primitives of many faces into a few indexed batches
// of points, lines or triangles. It keeps the picture as it was on Mesa's software renderer:
// - every triangle keeps its corners in the order sent; a polygon is kept as the triangles
//   the renderer makes of it, (V(k-1), Vk, V0) for k = 2 ... n-1, and a polygon drawn in
//   outline mode as its edges Vk -> V(k+1), each in its direction;
// - with flat shading only the corner whose colour the renderer uses (the last of a triangle
//   or line, V0 of a polygon) keeps its normal and colour; the others share any vertex at
//   their position (found through the key it was sent with, else by its position);
// - primitives stay in the order sent, and materials change between draws in that order;
// - the current normal, colour, texture coordinate and material after the recording are
//   what the drawing code left.
// What it cannot gather (quadrilaterals, triangles in outline mode, primitives met before
// the polygon mode is known, a material change within a primitive, an attribute set for
// some corners only) it keeps as immediate primitives, drawn as they were sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "PrimitiveSink.h"

struct Material;

/// Attributes a batch vertex carries after its position, in this order.
enum BatchAttribute : unsigned { kBatchNormal = 1, kBatchColor = 2, kBatchTexCoord = 4 };

/// Vertices and indices drawn as independent points, lines or triangles in index order.
struct GeometryBatch {
  int primitive = kPrimTriangles;  // kPrimPoints, kPrimLines or kPrimTriangles
  unsigned attributes = 0;         // BatchAttribute bits
  std::vector<float> vertices;     // position (3), normal (3), colour (3), texture coordinate (2) as present
  std::vector<std::uint32_t> indices;
  std::size_t vertexCount = 0;  // also after the arrays were handed to the GPU and freed
  std::size_t indexCount = 0;

  /// Floats per vertex.
  int Stride() const { return 3 + (attributes & kBatchNormal ? 3 : 0) + (attributes & kBatchColor ? 3 : 0) + (attributes & kBatchTexCoord ? 2 : 0); }
};

/// A vertex of an immediate primitive with the attributes in force when it was sent.
struct ImmediateVertex {
  float pos[3];
  float normal[3];
  float color[3];
  float tex[2];
  unsigned char known;         // BatchAttribute bits of the attributes set before it
  const Material* material;    // null when none was set before it
};

struct ImmediatePrimitive {
  int kind = 0;
  const Material* material = nullptr;  // in force at its start
  std::vector<ImmediateVertex> vertices;
};

/// One step of a recording.
struct DrawOp {
  enum Code : unsigned char {
    kWireState, kFillOn, kFillOff, kFlatLit, kFlatLitOffset, kSmoothLit,  // the draw-state presets
    kColor, kNormal, kTexCoord, kMaterial, kPointSize, kLineWidth,
    kCheckerOn, kCheckerOff,
    kDrawBatch,   // indices first ... first + count - 1 of batch `index`
    kImmediate,   // immediate primitive `index`
  };
  Code code = kWireState;
  int index = 0;
  std::size_t first = 0;
  std::size_t count = 0;
  float value[3] = {0, 0, 0};
  const Material* material = nullptr;
};

struct DrawRecording {
  std::vector<DrawOp> ops;
  std::vector<GeometryBatch> batches;
  std::vector<ImmediatePrimitive> immediates;
  std::vector<std::vector<unsigned char>> checkerImages;  // blue, green, red bytes
  std::vector<int> checkerSides;

  /// Vertices held (for the benchmark's report).
  std::size_t VertexCount() const;
};

/// Sends the recording's steps to `sink` in order; batch draws go to `drawBatch`.
void ReplayRecording(const DrawRecording& recording, PrimitiveSink& sink,
                     const std::function<void(const DrawOp&)>& drawBatch);

/// Of indices first ... first + count - 1 of a batch, the primitives that may draw into the
/// window rectangle `rect` (x0, y0, x1, y1 in framebuffer pixels, origin bottom left),
/// appended to `out` in their order: their corners projected by `clip` (column-major, object
/// to clip coordinates) and `viewport` (x, y, width, height) have a bounding box within
/// `margin` pixels of it, or a corner lies near or behind the eye. `scratch` is reused.
void PrimitivesNear(const GeometryBatch& batch, std::size_t first, std::size_t count, const double clip[16],
                    const double viewport[4], const double rect[4], double margin, std::vector<float>& scratch,
                    std::vector<std::uint32_t>& out);

/// Sends indices first ... first + count - 1 of a batch as one immediate primitive, each
/// vertex with the attributes the batch carries.
void SendBatchImmediate(const GeometryBatch& batch, std::size_t first, std::size_t count, PrimitiveSink& sink);

class DrawRecorder final : public PrimitiveSink {
 public:
  /// `clearColor` is the colour the background-fill state sets.
  explicit DrawRecorder(const float clearColor[3]);
  ~DrawRecorder() override;
  DrawRecorder(const DrawRecorder&) = delete;
  DrawRecorder& operator=(const DrawRecorder&) = delete;

  /// Ends the recording and hands it over.
  DrawRecording Finish();

  void BeginPrimitive(int kind) override;
  void EndPrimitive() override;
  void EmitVertex(double x, double y, double z) override;
  void EmitKeyedVertex(long long key, double x, double y, double z) override;
  void EmitNormal(double x, double y, double z) override;
  void EmitTexCoord(float u, float v) override;
  void SetColor3d(double r, double g, double b) override;
  void SetColor3ub(unsigned char r, unsigned char g, unsigned char b) override;
  void SetMaterial(const Material& material) override;
  void WireState() override;
  void BackgroundFillState(bool on) override;
  void FlatLitState(bool withOffset) override;
  void SmoothLitState() override;
  void SetPointSize(float pixels) override;
  void SetLineWidth(float pixels) override;
  void BeginCheckerTexture(const unsigned char* bgr, int side) override;
  void EndCheckerTexture() override;

 private:
  struct Impl;
  Impl* m;
};
