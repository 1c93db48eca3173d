// A frame's drawing as DrawRecorder (DrawRecorder.h) records it: its steps in order, the
// batches of points, lines or triangles that its draw steps name, and the primitives it
// keeps as they were sent. ReplayRecording (Replay.h) sends it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PrimitiveSink.h"

struct Material;

/// Attributes a batch vertex carries after its position, in this order.
enum BatchAttribute : unsigned { kBatchNormal = 1, kBatchColor = 2, kBatchTexCoord = 4 };

/// Writes the arrays of a batch: vertexCount vertices of Stride() floats and indexCount
/// indices. It may use the pool's threads, and calls no GL.
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  virtual void Fill(float* vertices, std::uint32_t* indices) const = 0;

  // The batch in pieces of bounded size, each with vertices of its own, for drawing a big
  // batch without holding all of it: the indices of piece k are the batch's indices
  // PieceFirstIndex(k) ... PieceFirstIndex(k + 1) - 1, drawing the same primitives from
  // vertices of the same values. Several pieces may be filled at once on different threads.
  virtual std::size_t PieceCount() const = 0;
  /// For k = 0 ... PieceCount(); PieceFirstIndex(PieceCount()) is the batch's index count.
  virtual std::size_t PieceFirstIndex(std::size_t k) const = 0;
  /// The most vertices piece k has.
  virtual std::size_t PieceVertexLimit(std::size_t k) const = 0;
  /// Writes piece k's vertices and indices (numbered from 0 in the piece); returns its
  /// number of vertices.
  virtual std::size_t FillPiece(std::size_t k, float* vertices, std::uint32_t* indices) const = 0;
};

/// Vertices and indices drawn as independent points, lines or triangles in index order.
struct GeometryBatch {
  int primitive = kPrimTriangles;  // kPrimPoints, kPrimLines or kPrimTriangles
  unsigned attributes = 0;         // BatchAttribute bits
  std::vector<float> vertices;     // position (3), normal (3), colour (3), texture coordinate (2) as present
  std::vector<std::uint32_t> indices;
  std::size_t vertexCount = 0;  // also after the arrays were handed to the GPU and freed
  std::size_t indexCount = 0;
  /// Built straight from the mesh (FaceBatches.h), not corner by corner.
  bool direct = false;
  /// When set, the arrays stay empty until they are needed: the source writes them
  /// straight into the GPU-side buffers, or into memory (MaterializeBatch).
  std::shared_ptr<const BatchSource> source;

  /// Floats per vertex.
  int Stride() const { return 3 + (attributes & kBatchNormal ? 3 : 0) + (attributes & kBatchColor ? 3 : 0) + (attributes & kBatchTexCoord ? 2 : 0); }
  /// Bytes of its vertices and indices.
  std::size_t Bytes() const { return vertexCount * std::size_t(Stride()) * sizeof(float) + indexCount * sizeof(std::uint32_t); }
};

/// Writes the arrays of a batch that has a source into memory and drops the source.
inline void MaterializeBatch(GeometryBatch& b) {
  if (!b.source) return;
  b.vertices.assign(b.vertexCount * std::size_t(b.Stride()), 0.0f);
  b.indices.assign(b.indexCount, 0u);
  b.source->Fill(b.vertices.data(), b.indices.data());
  b.source.reset();
}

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
  /// Bytes of the geometry held, in memory or GPU-side (for the benchmark's report); a
  /// batch not yet filled holds none.
  std::size_t GeometryBytes() const {
    std::size_t n = 0;
    for (const GeometryBatch& b : batches) n += b.source ? 0 : b.Bytes();
    for (const ImmediatePrimitive& p : immediates) n += p.vertices.size() * sizeof(ImmediateVertex);
    return n;
  }
};
