#include "DrawRecorder.h"

#include <cstring>
#include <utility>

#include "Drawing.h"
#include "FaceBatches.h"
#include "Materials.h"

namespace {

constexpr long long kMaxKey = 1LL << 27;  // keys index a table

}  // namespace

bool DrawRecorder::Value::Same(const Value& o) const {
  return known == o.known && (!known || std::memcmp(v, o.v, sizeof v) == 0);
}

DrawRecorder::DrawRecorder(const float clearColor[3], bool facesWhole) : m_facesWhole(facesWhole) {
  for (int i = 0; i < 3; ++i) m_clear[i] = clearColor[i];
}

DrawRecording DrawRecorder::Finish() {
  if (m_inPrimitive) EndPrimitive();
  CloseBatch();
  for (int a = 0; a < kAttrCount; ++a) ReplayAttribute(a, m_current[a]);
  ReplayMaterial(m_material);
  return std::move(m_out);
}

// --- steps of the recording ---

void DrawRecorder::AddOp(DrawOp::Code code, float a, float b, float c) {
  DrawOp op;
  op.code = code;
  op.value[0] = a;
  op.value[1] = b;
  op.value[2] = c;
  m_out.ops.push_back(op);
}

// Makes the replay hold `v` for attribute a.
void DrawRecorder::ReplayAttribute(int a, const Value& v) {
  if (!v.known || m_replayed[a].Same(v)) return;
  static const DrawOp::Code kCodes[kAttrCount] = {DrawOp::kNormal, DrawOp::kColor, DrawOp::kTexCoord};
  AddOp(kCodes[a], v.v[0], v.v[1], v.v[2]);
  m_replayed[a] = v;
}

void DrawRecorder::ReplayMaterial(const Material* material) {
  if (!material || material == m_replayedMaterial) return;
  DrawOp op;
  op.code = DrawOp::kMaterial;
  op.material = material;
  m_out.ops.push_back(op);
  m_replayedMaterial = material;
}

// A step that ends the open batch.
void DrawRecorder::StateOp(DrawOp::Code code, float a) {
  CloseBatch();
  AddOp(code, a);
}

inline void DrawRecorder::SetAttribute(int a, float x, float y, float z) {
  Value& v = m_current[a];
  v.v[0] = x;
  v.v[1] = y;
  v.v[2] = z;
  v.known = true;
}

// --- the primitive being sent ---
//
// These run for every vertex or primitive and are used in this file only: inline, so that
// they are compiled into the calls of the drawing code.

inline void DrawRecorder::AddVertex(const float pos[3], long long source) {
  SentVertex s;
  s.source = source;
  for (int i = 0; i < 3; ++i) s.pos[i] = pos[i];
  s.known = 0;
  for (int a = 0; a < kAttrCount; ++a) {
    std::memcpy(s.attr[a], m_current[a].v, sizeof s.attr[a]);
    if (m_current[a].known) s.known |= (unsigned char)AttributeBit(a);
  }
  s.material = m_material;
  m_primitive.push_back(s);
  if (m_primitive.size() == m_corners) EndOfPrimitive();
}

void DrawRecorder::CountPrimitives(std::size_t n) {
  m_ended += n;
  if (m_report && m_ended >= m_nextReport) {
    m_nextReport = (m_ended / m_every + 1) * m_every;
    m_report(m_ended);
  }
}

// Ends the primitive, or the point, line or triangle just completed.
void DrawRecorder::EndOfPrimitive() {
  CountPrimitives(1);
  const std::size_t n = m_primitive.size();
  if (n == 0 || (m_corners != 0 && n < m_corners)) {  // an unfinished point, line or triangle draws nothing
    m_primitive.clear();
    return;
  }
  bool asSent = false;
  const int drawnKind = DrawnKind(asSent);
  // A primitive too short to draw anything leaves only its attributes, which are tracked.
  if (drawnKind != 0 || m_kind == kPrimQuads) {
    if (!asSent && !Gather(drawnKind)) asSent = true;
    if (asSent) KeepAsSent();
  }
  m_primitive.clear();
}

// What the renderer draws of the primitive (points, lines, triangles, or 0 for nothing);
// `keepAsSent` when the recording cannot say so and keeps it as it was sent.
inline int DrawRecorder::DrawnKind(bool& keepAsSent) const {
  const std::size_t n = m_primitive.size();
  for (const SentVertex& v : m_primitive) keepAsSent = keepAsSent || v.material != m_primitive.front().material;
  switch (m_kind) {
    case kPrimPoints: return n >= 1 ? kPrimPoints : 0;
    case kPrimLines: return n >= 2 ? kPrimLines : 0;
    case kPrimTriangles:
      keepAsSent = keepAsSent || m_outline != kOff;
      return n >= 3 ? kPrimTriangles : 0;
    case kPrimPolygon:
      if (m_outline == kUnknown || (m_outline == kOn && m_lighting != kOff)) keepAsSent = true;
      return n < 3 ? 0 : m_outline == kOn ? kPrimLines : kPrimTriangles;
    default:
      keepAsSent = true;
      return 0;
  }
}

// The mask of attributes that decide the colour of a vertex in the current state.
inline unsigned DrawRecorder::FullMask() const {
  unsigned mask = 0;
  if (m_lighting != kOff) mask |= AttributeBit(kAttrNormal);
  if (m_lighting != kOn || m_colorMaterial != kOff) mask |= AttributeBit(kAttrColor);
  if (m_texturing != kOff) mask |= AttributeBit(kAttrTexCoord);
  return mask;
}

// Adds the primitive to a batch of `drawnKind`; false when its attributes are known for
// some of its vertices only.
bool DrawRecorder::Gather(int drawnKind) {
  const unsigned mask = FullMask();
  unsigned unknown = 0;
  for (int a = 0; a < kAttrCount; ++a) {
    if (!(mask & AttributeBit(a))) continue;
    std::size_t known = 0;
    for (const SentVertex& s : m_primitive) known += (s.known & AttributeBit(a)) != 0;
    if (known != 0 && known != m_primitive.size()) return false;
    if (known == 0) unknown |= AttributeBit(a);
  }
  if (!m_batch.Accepts(drawnKind, mask, unknown)) OpenBatch(drawnKind);
  m_batch.BeginPrimitive(m_primitive.front().material);
  SendCorners(drawnKind);
  m_batch.EndPrimitive();
  return true;
}

// The corners of the primitive as the renderer draws them, each with its role under flat
// shading.
void DrawRecorder::SendCorners(int drawnKind) {
  const bool flatRoles = m_flat == kOn;
  const std::size_t n = m_primitive.size();
  const std::vector<SentVertex>& p = m_primitive;
  switch (m_kind) {
    case kPrimPoints:
      for (std::size_t i = 0; i < n; ++i) m_batch.AddCorner(p[i], p[i], true);
      break;
    case kPrimLines:
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        m_batch.AddCorner(p[i], p[i], !flatRoles);
        m_batch.AddCorner(p[i + 1], p[i + 1], true);
      }
      break;
    case kPrimTriangles:
      for (std::size_t i = 0; i + 2 < n; i += 3) {
        m_batch.AddCorner(p[i], p[i], !flatRoles);
        m_batch.AddCorner(p[i + 1], p[i + 1], !flatRoles);
        m_batch.AddCorner(p[i + 2], p[i + 2], true);
      }
      break;
    case kPrimPolygon:
      if (drawnKind == kPrimTriangles) {
        for (std::size_t k = 2; k < n; ++k) {
          m_batch.AddCorner(p[k - 1], p[k - 1], !flatRoles);
          m_batch.AddCorner(p[k], p[k], !flatRoles);
          m_batch.AddCorner(p[0], p[0], true);
        }
      } else {
        // Outline edges; under flat shading each takes the polygon's colour, that of V0.
        for (std::size_t k = 0; k < n; ++k) {
          const SentVertex& to = p[(k + 1) % n];
          m_batch.AddCorner(p[k], p[k], !flatRoles);
          m_batch.AddCorner(to, flatRoles ? p[0] : to, true);
        }
      }
      break;
    default:
      break;
  }
}

void DrawRecorder::KeepAsSent() {
  CloseBatch();
  // The replay sets each known attribute before every vertex, and the material where it
  // changes; the one at the first vertex is set before.
  ReplayMaterial(m_primitive.front().material);
  ImmediatePrimitive ip;
  ip.kind = m_kind;
  ip.material = m_primitive.front().material;
  ip.vertices.reserve(m_primitive.size());
  for (const SentVertex& s : m_primitive) {
    ImmediateVertex v;
    std::memcpy(v.pos, s.pos, sizeof v.pos);
    std::memcpy(v.normal, s.attr[kAttrNormal], sizeof v.normal);
    std::memcpy(v.color, s.attr[kAttrColor], sizeof v.color);
    std::memcpy(v.tex, s.attr[kAttrTexCoord], sizeof v.tex);
    v.known = s.known;
    v.material = s.material;
    ip.vertices.push_back(v);
  }
  DrawOp op;
  op.code = DrawOp::kImmediate;
  op.index = int(m_out.immediates.size());
  m_out.ops.push_back(op);
  m_out.immediates.push_back(std::move(ip));
  // The replay sets each known attribute before every vertex: afterwards it holds the
  // last vertex's.
  const SentVertex& last = m_primitive.back();
  for (int a = 0; a < kAttrCount; ++a)
    if (last.known & AttributeBit(a)) {
      Value v;
      std::memcpy(v.v, last.attr[a], sizeof v.v);
      v.known = true;
      m_replayed[a] = v;
    }
  if (last.material) m_replayedMaterial = last.material;
}

// --- the batch being built ---

void DrawRecorder::OpenBatch(int drawnKind) {
  CloseBatch();
  m_batch.Open(drawnKind, FullMask(), m_texturing != kOff ? AttributeBit(kAttrTexCoord) : 0, m_lighting != kOff,
               m_material);
}

// Hands the open batch over with the steps that draw it: the attributes it does not carry
// but that are current at its draws, and one draw per material.
void DrawRecorder::CloseBatch() {
  if (!m_batch.IsOpen()) return;
  FinishedBatch f;
  if (!m_batch.Close(f)) return;
  for (int a = 0; a < kAttrCount; ++a)
    if (f.uniform[a]) {
      Value v;
      std::memcpy(v.v, f.value[a], sizeof v.v);
      v.known = true;
      ReplayAttribute(a, v);  // one value for the whole batch: the current one at the draw
    }
  AddBatch(std::move(f.batch), f.runs, f.lit);
}

// The draws of a batch, one per run (each with its material when lit), and the batch.
void DrawRecorder::AddBatch(GeometryBatch&& batch, const std::vector<MaterialRun>& runs, bool lit) {
  const int index = int(m_out.batches.size());
  for (const MaterialRun& r : runs) {
    if (r.count == 0) continue;
    if (lit) ReplayMaterial(r.material);
    DrawOp op;
    op.code = DrawOp::kDrawBatch;
    op.index = index;
    op.first = r.first;
    op.count = r.count;
    m_out.ops.push_back(op);
  }
  for (int a = 0; a < kAttrCount; ++a)
    if (batch.attributes & AttributeBit(a)) m_replayed[a].known = false;  // undefined after an array draw
  m_out.batches.push_back(std::move(batch));
}

// --- PrimitiveSink ---
//
// OpenGL refuses state changes, sizes and textures inside a primitive and they change
// nothing there, so they are recorded only outside one.

void DrawRecorder::BeginPrimitive(int kind) {
  if (kind < kPrimPoints || kind > kPrimPolygon || m_inPrimitive) return;
  m_inPrimitive = true;
  m_kind = kind;
  m_corners = kind == kPrimPoints ? 1 : kind == kPrimLines ? 2 : kind == kPrimTriangles ? 3 : 0;
  m_primitive.clear();
}

void DrawRecorder::EndPrimitive() {
  if (!m_inPrimitive) return;
  m_inPrimitive = false;
  EndOfPrimitive();
}

void DrawRecorder::EmitVertex(double x, double y, double z) { EmitKeyedVertex(-1, x, y, z); }

void DrawRecorder::EmitKeyedVertex(long long key, double x, double y, double z) {
  if (!m_inPrimitive) return;  // a vertex outside a primitive draws nothing
  const float p[3] = {float(x), float(y), float(z)};
  AddVertex(p, key >= 0 && key < kMaxKey ? key : -1);  // other keys (and none) are found by position
}

void DrawRecorder::EmitNormal(double x, double y, double z) { SetAttribute(kAttrNormal, float(x), float(y), float(z)); }
void DrawRecorder::EmitTexCoord(float u, float v) { SetAttribute(kAttrTexCoord, u, v, 0); }
void DrawRecorder::SetColor3d(double r, double g, double b) { SetAttribute(kAttrColor, float(r), float(g), float(b)); }
void DrawRecorder::SetColor3ub(unsigned char r, unsigned char g, unsigned char b) {
  SetAttribute(kAttrColor, float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f);
}

void DrawRecorder::SetMaterial(const Material& material) { m_material = &material; }

void DrawRecorder::WireState() {
  if (m_inPrimitive) return;
  StateOp(DrawOp::kWireState);
  m_flat = kOn;
  m_lighting = kOff;
  m_outline = kOn;
}

void DrawRecorder::BackgroundFillState(bool on) {
  if (m_inPrimitive) {
    // Of the preset only the colour is accepted there.
    if (on) SetAttribute(kAttrColor, m_clear[0], m_clear[1], m_clear[2]);
    return;
  }
  StateOp(on ? DrawOp::kFillOn : DrawOp::kFillOff);
  m_lighting = kOff;
  m_outline = on ? kOff : kOn;
  if (on) {
    m_flat = kOn;
    // The preset sets the background colour, in the replay as in the drawing as sent.
    SetAttribute(kAttrColor, m_clear[0], m_clear[1], m_clear[2]);
    m_replayed[kAttrColor] = m_current[kAttrColor];
  }
}

void DrawRecorder::FlatLitState(bool withOffset) {
  if (m_inPrimitive) return;
  StateOp(withOffset ? DrawOp::kFlatLitOffset : DrawOp::kFlatLit);
  m_flat = kOn;
  m_lighting = kOn;
  m_outline = kOff;
}

void DrawRecorder::SmoothLitState() {
  if (m_inPrimitive) return;
  StateOp(DrawOp::kSmoothLit);
  m_flat = kOff;
  m_lighting = kOn;
  m_outline = kOff;
}

void DrawRecorder::SetColorMaterial(bool on) {
  if (m_inPrimitive) return;
  StateOp(on ? DrawOp::kColorMaterialOn : DrawOp::kColorMaterialOff);
  m_colorMaterial = on ? kOn : kOff;
  m_replayedMaterial = nullptr;  // the colours overwrite the material in force
}

void DrawRecorder::BeginOptionalLines() {
  if (m_inPrimitive) return;
  StateOp(DrawOp::kOptionalBegin);
}

void DrawRecorder::EndOptionalLines() {
  if (m_inPrimitive) return;
  StateOp(DrawOp::kOptionalEnd);
  // After it the replay holds what the part left or what came before it: nothing is known.
  for (Value& v : m_replayed) v.known = false;
  m_replayedMaterial = nullptr;
  m_lighting = m_flat = m_outline = m_texturing = kUnknown;
}

void DrawRecorder::SetPointSize(float pixels) {
  if (!m_inPrimitive) StateOp(DrawOp::kPointSize, pixels);
}

void DrawRecorder::SetLineWidth(float pixels) {
  if (!m_inPrimitive) StateOp(DrawOp::kLineWidth, pixels);
}

void DrawRecorder::BeginCheckerTexture(const unsigned char* bgr, int side) {
  if (m_inPrimitive || side < 1) return;
  CloseBatch();
  DrawOp op;
  op.code = DrawOp::kCheckerOn;
  op.index = int(m_out.checkerImages.size());
  m_out.ops.push_back(op);
  m_out.checkerImages.emplace_back(bgr, bgr + 3 * side * side);
  m_out.checkerSides.push_back(side);
  m_texturing = kOn;
  m_flat = kOff;
}

void DrawRecorder::EndCheckerTexture() {
  if (m_inPrimitive) return;
  StateOp(DrawOp::kCheckerOff);
  m_texturing = kOff;
}

bool DrawRecorder::SendFaces(Mesh& mesh, bool flat, bool triangulate, const DrawSettings& s, bool fileColors,
                             bool& turned) {
  turned = false;
  if (!m_facesWhole || m_inPrimitive || m_texturing == kOn || m_colorMaterial != kOff) return false;
  if (m_lighting == kUnknown || m_flat == kUnknown || m_outline == kUnknown) return false;
  const bool byType = s.showFaceTypes && mesh.faceTypes.exists();
  if (fileColors && !byType && HasFileColors(mesh)) return false;  // a colour per face or corner
  const bool lit = m_lighting == kOn;
  FacePass pass;
  pass.fit = s.fit;
  if (triangulate) {
    if (m_outline != kOff) return false;  // triangles in outline mode are kept as sent
    pass.shape = FaceShape::Fan;
    if (!lit)
      pass.data = CornerData::Position;
    else if (!flat)
      pass.data = CornerData::VertexNormal;  // also under flat shading: the last corner's
    else if (m_flat == kOn)
      pass.data = CornerData::FaceNormal;
    else
      return false;  // the fan normal at every corner
  } else if (m_outline == kOn) {
    if (lit) return false;  // lit polygons in outline mode are kept as sent
    pass.shape = FaceShape::Edges;
    pass.data = CornerData::Position;
  } else {
    pass.shape = FaceShape::Polygon;
    if (!lit)
      pass.data = CornerData::Position;
    else if (!flat)
      pass.data = CornerData::VertexNormal;
    else
      return false;  // the face normal at V0 of each polygon
  }

  CloseBatch();
  const auto faces = std::make_shared<const FaceBatch>(mesh, pass);
  const Material* base = &MaterialAt(s.materialIndex);
  std::vector<MaterialRun> runs;
  faces->MaterialRuns(base, byType && lit, runs);
  float last[3];
  const bool leavesNormal = faces->LastNormal(flat, last);  // as sent, before any normal is turned
  GeometryBatch batch = faces->Batch(faces);
  if (faces->Turns()) {
    // Filled now from the fans as they are sent; the stored normals turn after.
    MaterializeBatch(batch);
    turned = FaceBatch::TurnFaceNormals(mesh, s.fit);
  }
  if (batch.indexCount > 0) {
    // The corners share the current colour (unlit) and texture coordinate (when texturing
    // may be on).
    if (!lit) ReplayAttribute(kAttrColor, m_current[kAttrColor]);
    if (m_texturing != kOff) ReplayAttribute(kAttrTexCoord, m_current[kAttrTexCoord]);
    AddBatch(std::move(batch), runs, lit);
  }
  // What the faces sent one by one would have left current.
  m_material = faces->LastMaterial(base, byType);
  if (leavesNormal) SetAttribute(kAttrNormal, last[0], last[1], last[2]);
  CountPrimitives(faces->Primitives());
  return true;
}
