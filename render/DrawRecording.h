// A frame's drawing as DrawRecorder (DrawRecorder.h) records it: its steps in order, the
// batches of points, lines or triangles that its draw steps name, and the primitives it
// keeps as they were sent. ReplayRecording (Replay.h) sends it again.
#pragma once

#include <cstddef>
#include <cstdint>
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
    kColorMaterialOn, kColorMaterialOff,
    kOptionalBegin, kOptionalEnd,  // what lies between may be left out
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
  std::size_t VertexCount() const {
    std::size_t n = 0;
    for (const GeometryBatch& b : batches) n += b.vertexCount;
    for (const ImmediatePrimitive& p : immediates) n += p.vertices.size();
    return n;
  }
};
