/*
 * Turns a recorded drawing back into calls on a sink. One loop walks the steps in order: a state
 * change becomes one sink call, an immediate primitive is sent vertex by vertex, and a batch goes
 * to the caller's callback. SendBatchImmediate is the way to draw such a batch without GPU
 * buffers, reading its interleaved floats through the indices.
 */
#include "Replay.h"

#include "PrimitiveSink.h"

namespace {

void SendImmediate(const ImmediatePrimitive& p, PrimitiveSink& sink) {
  sink.BeginPrimitive(p.kind);
  // Starting from the primitive's own material keeps the first vertex from sending it again. Later
  // vertices send one only when the pointer changes: A, A, B after a start in A gives one
  // SetMaterial.
  const Material* material = p.material;  // in force at the start, set before
  for (const ImmediateVertex& v : p.vertices) {
    if (v.material && v.material != material) {
      sink.SetMaterial(*v.material);
      material = v.material;
    }
    if (v.known & kBatchNormal) sink.EmitNormal(v.normal[0], v.normal[1], v.normal[2]);
    if (v.known & kBatchColor) sink.SetColor3d(v.color[0], v.color[1], v.color[2]);
    if (v.known & kBatchTexCoord) sink.EmitTexCoord(v.tex[0], v.tex[1]);
    sink.EmitVertex(v.pos[0], v.pos[1], v.pos[2]);
  }
  sink.EndPrimitive();
}

}  // namespace

void ReplayRecording(const DrawRecording& r, PrimitiveSink& sink, const std::function<void(const DrawOp&)>& drawBatch,
                     bool leaveOutOptional) {
  bool leftOut = false;
  for (const DrawOp& op : r.ops) {
    const float* v = op.value;
    // Every step inside a left-out part is skipped, state changes included, so what follows the
    // part must not count on a state set in it.
    if (leftOut && op.code != DrawOp::kOptionalEnd) continue;
    switch (op.code) {
      case DrawOp::kWireState: sink.WireState(); break;
      case DrawOp::kFillOn: sink.BackgroundFillState(true); break;
      case DrawOp::kFillOff: sink.BackgroundFillState(false); break;
      case DrawOp::kFlatLit: sink.FlatLitState(false); break;
      case DrawOp::kFlatLitOffset: sink.FlatLitState(true); break;
      case DrawOp::kSmoothLit: sink.SmoothLitState(); break;
      case DrawOp::kColor: sink.SetColor3d(v[0], v[1], v[2]); break;
      case DrawOp::kNormal: sink.EmitNormal(v[0], v[1], v[2]); break;
      case DrawOp::kTexCoord: sink.EmitTexCoord(v[0], v[1]); break;
      case DrawOp::kMaterial: sink.SetMaterial(*op.material); break;
      case DrawOp::kPointSize: sink.SetPointSize(v[0]); break;
      case DrawOp::kLineWidth: sink.SetLineWidth(v[0]); break;
      case DrawOp::kCheckerOn:
        sink.BeginCheckerTexture(r.checkerImages[std::size_t(op.index)].data(), r.checkerSides[std::size_t(op.index)]);
        break;
      case DrawOp::kCheckerOff: sink.EndCheckerTexture(); break;
      case DrawOp::kColorMaterialOn: sink.SetColorMaterial(true); break;
      case DrawOp::kColorMaterialOff: sink.SetColorMaterial(false); break;
      case DrawOp::kOptionalBegin:
        if (leaveOutOptional)
          leftOut = true;
        else
          sink.BeginOptionalLines();
        break;
      case DrawOp::kOptionalEnd:
        // A begin that was withheld has its end withheld too, so the sink sees them in pairs.
        if (leftOut)
          leftOut = false;
        else
          sink.EndOptionalLines();
        break;
      case DrawOp::kDrawBatch: drawBatch(op); break;
      case DrawOp::kImmediate: SendImmediate(r.immediates[std::size_t(op.index)], sink); break;
    }
  }
}

void SendBatchImmediate(const GeometryBatch& b, std::size_t first, std::size_t count, PrimitiveSink& sink) {
  const int stride = b.Stride();
  sink.BeginPrimitive(b.primitive);
  // The second bound cuts a range that runs past the batch: with 10 indices, first 8 and count 6
  // send only indices 8 and 9.
  for (std::size_t i = first; i < first + count && i < b.indices.size(); ++i) {
    const float* v = b.vertices.data() + std::size_t(b.indices[i]) * std::size_t(stride);
    // Attributes follow the three position floats in a fixed order, and an absent one takes no
    // room: with colour and texture coordinates only, they start at floats 3 and 6.
    const float* a = v + 3;
    if (b.attributes & kBatchNormal) {
      sink.EmitNormal(a[0], a[1], a[2]);
      a += 3;
    }
    if (b.attributes & kBatchColor) {
      sink.SetColor3d(a[0], a[1], a[2]);
      a += 3;
    }
    if (b.attributes & kBatchTexCoord) sink.EmitTexCoord(a[0], a[1]);
    sink.EmitVertex(v[0], v[1], v[2]);
  }
  sink.EndPrimitive();
}
