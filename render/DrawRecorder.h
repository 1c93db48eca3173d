// Recording a frame's drawing once, to draw it again from GPU-side buffers.
//
// DrawRecorder is a PrimitiveSink: the drawing code runs into it unchanged and it keeps what
// OpenGL would have drawn, gathering the primitives of many faces into a few indexed batches
// of points, lines or triangles (BatchBuilder.h). It keeps the picture as it was on Mesa's
// software renderer:
// - every triangle keeps its corners in the order sent; a polygon is kept as the triangles
//   the renderer makes of it, (V(k-1), Vk, V0) for k = 2 ... n-1, and a polygon drawn in
//   outline mode as its edges Vk -> V(k+1), each in its direction;
// - with flat shading only the corner whose colour the renderer uses (the last of a triangle
//   or line, V0 of a polygon) keeps its normal and colour; the others share any vertex at
//   their position (found through the key it was sent with, else by its position);
// - primitives stay in the order sent, and materials change between draws in that order;
// - the current normal, colour, texture coordinate and material after the recording are
//   what the drawing code left.
// - a part marked optional is closed off from what comes before and after it, so that the
//   replay may leave it out;
// What it cannot gather (quadrilaterals, triangles in outline mode, primitives met before
// the polygon mode is known, a material change within a primitive, an attribute set for
// some corners only) it keeps as immediate primitives, drawn as they were sent.
//
// The faces of a mesh sent whole (SendFaces) in a state where no corner needs a decision
// of its own (lit fans and filled polygons with the vertex normals, flat-shaded fans, and
// unlit fans, fills and outlines, none of them in the file's colours or textured) become
// one batch built straight from the mesh (FaceBatches.h), filled only when it is drawn.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "BatchBuilder.h"
#include "DrawRecording.h"
#include "PrimitiveSink.h"

class DrawRecorder final : public PrimitiveSink {
 public:
  /// `clearColor` is the colour the background-fill state sets. Unless `facesWhole`, faces
  /// sent whole are taken primitive by primitive like everything else.
  explicit DrawRecorder(const float clearColor[3], bool facesWhole = true);
  DrawRecorder(const DrawRecorder&) = delete;
  DrawRecorder& operator=(const DrawRecorder&) = delete;

  /// Ends the recording and hands it over.
  DrawRecording Finish();
  /// Calls `report` with the number of primitives recorded so far after every `every` of them.
  void SetProgress(std::function<void(std::size_t)> report, std::size_t every) {
    m_report = std::move(report);
    m_every = every > 0 ? every : 1;
    m_nextReport = m_every;
  }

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
  void SetColorMaterial(bool on) override;
  void BeginOptionalLines() override;
  void EndOptionalLines() override;
  void SetPointSize(float pixels) override;
  void SetLineWidth(float pixels) override;
  void BeginCheckerTexture(const unsigned char* bgr, int side) override;
  void EndCheckerTexture() override;
  bool SendFaces(Mesh& mesh, bool flat, bool triangulate, const DrawSettings& s, bool fileColors,
                 bool& turned) override;

 private:
  // A switch of the GL state as far as the recording knows it.
  enum Tri : signed char { kUnknown = -1, kOff = 0, kOn = 1 };

  // An attribute as OpenGL holds it (single precision), or not known.
  struct Value {
    float v[3] = {0, 0, 0};
    bool known = false;
    bool Same(const Value& o) const;
  };

  // Steps of the recording, and what the replay holds after them.
  void AddOp(DrawOp::Code code, float a = 0, float b = 0, float c = 0);
  void ReplayAttribute(int a, const Value& v);
  void ReplayMaterial(const Material* material);
  void StateOp(DrawOp::Code code, float a = 0);
  void SetAttribute(int a, float x, float y, float z);

  // The primitive being sent, and what becomes of it.
  void AddVertex(const float pos[3], long long source);
  void EndOfPrimitive();
  int DrawnKind(bool& keepAsSent) const;
  unsigned FullMask() const;
  bool Gather(int drawnKind);
  void SendCorners(int drawnKind);
  void KeepAsSent();

  // The batch being built.
  void OpenBatch(int drawnKind);
  void CloseBatch();
  void AddBatch(GeometryBatch&& batch, const std::vector<MaterialRun>& runs, bool lit);

  void CountPrimitives(std::size_t n);

  float m_clear[3];
  bool m_facesWhole = true;
  DrawRecording m_out;

  // What OpenGL holds in the drawing as sent, and at this point of the replay.
  Value m_current[kAttrCount];
  Value m_replayed[kAttrCount];
  const Material* m_material = nullptr;
  const Material* m_replayedMaterial = nullptr;
  Tri m_lighting = kUnknown, m_flat = kUnknown, m_outline = kUnknown, m_texturing = kUnknown;
  Tri m_colorMaterial = kOff;  // the drawing code leaves it off after each use

  // The primitive being sent: of points, lines and triangles each one as soon as its
  // vertices are there (drawing them one by one draws the same), of others the whole.
  bool m_inPrimitive = false;
  int m_kind = 0;
  std::size_t m_corners = 0;  // 1, 2 or 3 for points, lines and triangles, else 0
  std::vector<SentVertex> m_primitive;

  BatchBuilder m_batch;

  std::function<void(std::size_t)> m_report;
  std::size_t m_every = 0, m_nextReport = 0, m_ended = 0;
};
