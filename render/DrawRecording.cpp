#include "DrawRecording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Materials.h"

namespace {

enum Attr { kNormal, kColor, kTex, kAttrCount };
constexpr unsigned Bit(int a) { return 1u << a; }  // equals the BatchAttribute bit of attribute a
constexpr int kAttrSize[kAttrCount] = {3, 3, 2};

enum Tri : signed char { kUnknown = -1, kOff = 0, kOn = 1 };

// An attribute as OpenGL holds it (single precision), or not known.
struct Value {
  float v[3] = {0, 0, 0};
  bool known = false;
  bool Same(const Value& o) const { return known == o.known && (!known || std::memcmp(v, o.v, sizeof v) == 0); }
};

// A vertex as sent: position and every attribute in force, with which of them were known,
// and the key it was sent with (-1 for none).
struct Sent {
  float pos[3];
  float attr[kAttrCount][3];
  unsigned char known;
  const Material* material;
  long long source;
};

// Batch vertices made for one key are found by walking its list, newest first, at most
// this far; beyond, a new one is made. Under flat shading each face brings its own normal,
// so the deciding corners rarely match further back.
constexpr int kSourceWalk = 4;
constexpr long long kMaxKey = 1LL << 27;  // keys index a table

// A batch vertex while the batch is built.
struct Built {
  float pos[3];
  float attr[kAttrCount][3];
};

std::uint64_t Mix(std::uint64_t h, const float* f, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t w;
    std::memcpy(&w, f + i, sizeof w);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

std::uint64_t KeyHash(const Built& v, unsigned mask) {
  std::uint64_t h = Mix(0xCBF29CE484222325ull, v.pos, 3);
  for (int a = 0; a < kAttrCount; ++a)
    if (mask & Bit(a)) h = Mix(h, v.attr[a], kAttrSize[a]);
  return h * 0x9E3779B97F4A7C15ull;
}

// Bit for bit, so that -0 and 0 (or two NaNs) stay apart.
inline bool SameBits(const float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t a, b;
    std::memcpy(&a, x + i, sizeof a);
    std::memcpy(&b, y + i, sizeof b);
    if (a != b) return false;
  }
  return true;
}

bool KeyEqual(const Built& x, const Built& y, unsigned mask) {
  if (!SameBits(x.pos, y.pos, 3)) return false;
  for (int a = 0; a < kAttrCount; ++a)
    if ((mask & Bit(a)) && !SameBits(x.attr[a], y.attr[a], kAttrSize[a])) return false;
  return true;
}

// Vertex ids by key (position and the attributes in `mask`), open addressing.
class VertexTable {
 public:
  void Reset(unsigned mask) {
    m_mask = mask;
    m_slots.assign(1024, 0);
    m_used = 0;
  }
  /// The slot holding the vertex whose key equals `key`'s, or the empty slot where it goes.
  /// Grows first, so the slot stays valid for one insertion.
  std::uint32_t& Slot(const Built& key, const std::vector<Built>& vertices) {
    if (2 * (m_used + 1) > m_slots.size()) Grow(vertices);
    const std::size_t wrap = m_slots.size() - 1;
    for (std::size_t i = std::size_t(KeyHash(key, m_mask)) & wrap;; i = (i + 1) & wrap) {
      std::uint32_t& s = m_slots[i];
      if (s == 0 || KeyEqual(vertices[s - 1], key, m_mask)) return s;
    }
  }
  void Fill(std::uint32_t& slot, std::uint32_t id) {
    if (slot == 0) ++m_used;
    slot = id + 1;
  }

 private:
  void Grow(const std::vector<Built>& vertices) {
    std::vector<std::uint32_t> old(m_slots.size() * 2, 0);
    old.swap(m_slots);
    const std::size_t wrap = m_slots.size() - 1;
    for (std::uint32_t s : old) {
      if (s == 0) continue;
      std::size_t i = std::size_t(KeyHash(vertices[s - 1], m_mask)) & wrap;
      while (m_slots[i] != 0) i = (i + 1) & wrap;
      m_slots[i] = s;
    }
  }

  std::vector<std::uint32_t> m_slots;
  std::size_t m_used = 0;
  unsigned m_mask = 0;
};

// How a batch uses one attribute among the vertices whose colour it decides.
struct Usage {
  bool any = false;
  bool unknown = false;
  bool varies = false;
  float first[3] = {0, 0, 0};
};

struct Range {
  std::size_t first;
  std::size_t count;
  const Material* material;
};

}  // namespace

struct DrawRecorder::Impl {
  float clear[3];
  DrawRecording out;

  // What OpenGL holds in the drawing as sent, and at this point of the replay.
  Value current[kAttrCount];
  Value replayed[kAttrCount];
  const Material* material = nullptr;
  const Material* replayedMaterial = nullptr;
  Tri lighting = kUnknown, flat = kUnknown, outline = kUnknown, texturing = kUnknown;

  // The primitive being sent: of points, lines and triangles each one as soon as its
  // vertices are there (drawing them one by one draws the same), of others the whole.
  bool inPrimitive = false;
  int kind = 0;
  std::size_t corners = 0;  // 1, 2 or 3 for points, lines and triangles, else 0
  std::vector<Sent> primitive;

  // The batch being built.
  bool open = false;
  int batchPrimitive = 0;
  unsigned fullMask = 0;     // attributes of a vertex whose colour is used
  unsigned reducedMask = 0;  // attributes of the other vertices under flat shading
  bool lit = true;           // materials matter (lighting on or not known)
  std::vector<Built> vertices;
  std::vector<std::uint32_t> indices;
  VertexTable full, reduced;           // vertices sent without a key
  std::vector<std::uint32_t> bySource;  // per key: its newest batch vertex + 1
  std::vector<std::uint32_t> older;     // per batch vertex: the one made before it for the same key + 1
  bool sourcesUsed = false;
  Usage usage[kAttrCount];
  std::vector<Range> ranges;

  explicit Impl(const float c[3]) {
    for (int i = 0; i < 3; ++i) clear[i] = c[i];
  }

  // --- state steps ---

  void Op(DrawOp::Code code, float a = 0, float b = 0, float c = 0) {
    DrawOp op;
    op.code = code;
    op.value[0] = a;
    op.value[1] = b;
    op.value[2] = c;
    out.ops.push_back(op);
  }

  void SetAttribute(int a, float x, float y, float z) {
    Value& v = current[a];
    v.v[0] = x;
    v.v[1] = y;
    v.v[2] = z;
    v.known = true;
  }

  // Makes the replay hold `v` for attribute a.
  void Replay(int a, const Value& v) {
    if (!v.known || replayed[a].Same(v)) return;
    static const DrawOp::Code kCodes[kAttrCount] = {DrawOp::kNormal, DrawOp::kColor, DrawOp::kTexCoord};
    Op(kCodes[a], v.v[0], v.v[1], v.v[2]);
    replayed[a] = v;
  }

  void ReplayMaterial(const Material* m) {
    if (!m || m == replayedMaterial) return;
    DrawOp op;
    op.code = DrawOp::kMaterial;
    op.material = m;
    out.ops.push_back(op);
    replayedMaterial = m;
  }

  // Brings the replay's attributes and material to those given.
  void Sync(const Value (&values)[kAttrCount], const Material* m) {
    for (int a = 0; a < kAttrCount; ++a) Replay(a, values[a]);
    ReplayMaterial(m);
  }

  // A step that ends the open batch.
  void StateOp(DrawOp::Code code, float a = 0) {
    CloseBatch();
    Op(code, a);
  }

  // --- primitives ---

  void AddVertex(const float pos[3], long long source) {
    Sent s;
    s.source = source;
    for (int i = 0; i < 3; ++i) s.pos[i] = pos[i];
    s.known = 0;
    for (int a = 0; a < kAttrCount; ++a) {
      std::memcpy(s.attr[a], current[a].v, sizeof s.attr[a]);
      if (current[a].known) s.known |= (unsigned char)Bit(a);
    }
    s.material = material;
    primitive.push_back(s);
    if (primitive.size() == corners) EndOfPrimitive();
  }

  // Ends the primitive, or the point, line or triangle just completed.
  void EndOfPrimitive() {
    const std::size_t n = primitive.size();
    if (n == 0 || (corners != 0 && n < corners)) {  // an unfinished point, line or triangle draws nothing
      primitive.clear();
      return;
    }
    int outKind = 0;
    bool asSent = false;
    for (const Sent& v : primitive) asSent = asSent || v.material != primitive.front().material;
    switch (kind) {
      case kPrimPoints:
        outKind = n >= 1 ? kPrimPoints : 0;
        break;
      case kPrimLines:
        outKind = n >= 2 ? kPrimLines : 0;
        break;
      case kPrimTriangles:
        outKind = n >= 3 ? kPrimTriangles : 0;
        asSent = asSent || outline != kOff;
        break;
      case kPrimPolygon:
        if (outline == kUnknown || (outline == kOn && lighting != kOff)) asSent = true;
        outKind = n < 3 ? 0 : outline == kOn ? kPrimLines : kPrimTriangles;
        break;
      default:
        asSent = true;
        break;
    }
    // A primitive too short to draw anything leaves only its attributes, which are tracked.
    if (outKind != 0 || kind == kPrimQuads) {
      if (!asSent && !Gather(outKind)) asSent = true;
      if (asSent) KeepAsSent();
    }
    primitive.clear();
  }

  // The mask of attributes that decide the colour of a vertex in the current state.
  unsigned FullMask() const {
    unsigned m = 0;
    if (lighting != kOff) m |= Bit(kNormal);
    if (lighting != kOn) m |= Bit(kColor);
    if (texturing != kOff) m |= Bit(kTex);
    return m;
  }

  // Adds the primitive to a batch of `outKind`; false when its attributes are known for some
  // of its vertices only.
  bool Gather(int outKind) {
    const unsigned mask = FullMask();
    unsigned unknown = 0;
    for (int a = 0; a < kAttrCount; ++a) {
      if (!(mask & Bit(a))) continue;
      std::size_t known = 0;
      for (const Sent& s : primitive) known += (s.known & Bit(a)) != 0;
      if (known != 0 && known != primitive.size()) return false;
      if (known == 0) unknown |= Bit(a);
    }
    bool fits = open && batchPrimitive == outKind;
    for (int a = 0; fits && a < kAttrCount; ++a)
      if ((mask & Bit(a)) && usage[a].any && usage[a].unknown != ((unknown & Bit(a)) != 0)) fits = false;
    if (!fits) OpenBatch(outKind);
    const Material* m = primitive.front().material;
    if (lit && (ranges.empty() || ranges.back().material != m)) StartRange(m);

    const bool flatRoles = flat == kOn;
    const std::size_t n = primitive.size();
    const std::vector<Sent>& p = primitive;
    switch (kind) {
      case kPrimPoints:
        for (std::size_t i = 0; i < n; ++i) Emit(p[i], p[i], true);
        break;
      case kPrimLines:
        for (std::size_t i = 0; i + 1 < n; i += 2) {
          Emit(p[i], p[i], !flatRoles);
          Emit(p[i + 1], p[i + 1], true);
        }
        break;
      case kPrimTriangles:
        for (std::size_t i = 0; i + 2 < n; i += 3) {
          Emit(p[i], p[i], !flatRoles);
          Emit(p[i + 1], p[i + 1], !flatRoles);
          Emit(p[i + 2], p[i + 2], true);
        }
        break;
      case kPrimPolygon:
        if (outKind == kPrimTriangles) {
          for (std::size_t k = 2; k < n; ++k) {
            Emit(p[k - 1], p[k - 1], !flatRoles);
            Emit(p[k], p[k], !flatRoles);
            Emit(p[0], p[0], true);
          }
        } else {
          // Outline edges; under flat shading each takes the polygon's colour, that of V0.
          for (std::size_t k = 0; k < n; ++k) {
            const Sent& to = p[(k + 1) % n];
            Emit(p[k], p[k], !flatRoles);
            Emit(to, flatRoles ? p[0] : to, true);
          }
        }
        break;
      default:
        break;
    }
    ranges.back().count = indices.size() - ranges.back().first;
    return true;
  }

  void OpenBatch(int outKind) {
    CloseBatch();
    open = true;
    batchPrimitive = outKind;
    fullMask = FullMask();
    reducedMask = texturing != kOff ? Bit(kTex) : 0;
    lit = lighting != kOff;
    full.Reset(fullMask);
    reduced.Reset(reducedMask);
    if (sourcesUsed) std::fill(bySource.begin(), bySource.end(), 0u);
    sourcesUsed = false;
    older.clear();
    for (Usage& u : usage) u = Usage();
    ranges.clear();
    StartRange(material);
  }

  void StartRange(const Material* m) {
    if (!ranges.empty() && ranges.back().count == 0) {
      ranges.back().material = m;
      return;
    }
    ranges.push_back({indices.size(), 0, m});
  }

  // Adds one batch corner: position and texture coordinate from `at`, normal and colour
  // from `from`; `decides` when the renderer takes this corner's colour.
  void Emit(const Sent& at, const Sent& from, bool decides) {
    Built key;
    std::memcpy(key.pos, at.pos, sizeof key.pos);
    std::memcpy(key.attr[kNormal], from.attr[kNormal], sizeof key.attr[kNormal]);
    std::memcpy(key.attr[kColor], from.attr[kColor], sizeof key.attr[kColor]);
    std::memcpy(key.attr[kTex], at.attr[kTex], sizeof key.attr[kTex]);
    const unsigned mask = decides ? fullMask : reducedMask;
    for (int a = 0; a < kAttrCount; ++a) {
      if (!(mask & Bit(a))) continue;
      const Sent& src = a == kTex ? at : from;
      Usage& u = usage[a];
      if (!(src.known & Bit(a))) {
        u.any = u.unknown = true;
        continue;
      }
      if (!u.any) {
        u.any = true;
        std::memcpy(u.first, key.attr[a], sizeof u.first);
      } else if (!u.varies && !SameBits(u.first, key.attr[a], kAttrSize[a])) {
        u.varies = true;
      }
    }
    if (at.source >= 0) {
      EmitFromSource(key, std::size_t(at.source), mask);
      return;
    }
    std::uint32_t& slot = (decides ? full : reduced).Slot(key, vertices);
    if (slot != 0) {
      indices.push_back(slot - 1);
      return;
    }
    const std::uint32_t id = std::uint32_t(vertices.size());
    vertices.push_back(key);
    older.push_back(0);
    if (decides) {
      full.Fill(slot, id);
      reduced.Fill(reduced.Slot(key, vertices), id);
    } else {
      reduced.Fill(slot, id);  // a new position: nothing with the same full key exists either
      full.Fill(full.Slot(key, vertices), id);
    }
    indices.push_back(id);
  }

  // A corner at the position that key `source` names: the newest batch vertex made for it
  // whose attributes in `mask` match, or a new one.
  void EmitFromSource(const Built& key, std::size_t source, unsigned mask) {
    if (source >= bySource.size()) bySource.resize(std::max(source + 1, 2 * bySource.size()), 0u);
    sourcesUsed = true;
    std::uint32_t c = bySource[source];
    for (int walked = 0; c != 0 && walked < kSourceWalk; ++walked, c = older[c - 1])
      if (KeyEqual(vertices[c - 1], key, mask)) {
        indices.push_back(c - 1);
        return;
      }
    const std::uint32_t id = std::uint32_t(vertices.size());
    vertices.push_back(key);
    older.push_back(bySource[source]);
    bySource[source] = id + 1;
    indices.push_back(id);
  }

  void CloseBatch() {
    if (!open) return;
    open = false;
    if (indices.empty()) {
      vertices.clear();
      return;
    }
    unsigned attributes = 0;
    for (int a = 0; a < kAttrCount; ++a) {
      const Usage& u = usage[a];
      if (!(fullMask & Bit(a)) || !u.any || u.unknown) continue;
      if (u.varies) {
        attributes |= Bit(a);
      } else {
        Value v;
        std::memcpy(v.v, u.first, sizeof v.v);
        v.known = true;
        Replay(a, v);  // one value for the whole batch: the current one at the draw
      }
    }
    const int batch = int(out.batches.size());
    for (const Range& r : ranges) {
      if (r.count == 0) continue;
      if (lit) ReplayMaterial(r.material);
      DrawOp op;
      op.code = DrawOp::kDrawBatch;
      op.index = batch;
      op.first = r.first;
      op.count = r.count;
      out.ops.push_back(op);
    }
    for (int a = 0; a < kAttrCount; ++a)
      if (attributes & Bit(a)) replayed[a].known = false;  // undefined after an array draw

    GeometryBatch b;
    b.primitive = batchPrimitive;
    b.attributes = attributes;
    const int stride = b.Stride();
    b.vertices.resize(vertices.size() * std::size_t(stride));
    float* o = b.vertices.data();
    for (const Built& v : vertices) {
      for (int i = 0; i < 3; ++i) *o++ = v.pos[i];
      for (int a = 0; a < kAttrCount; ++a)
        if (attributes & Bit(a))
          for (int i = 0; i < kAttrSize[a]; ++i) *o++ = v.attr[a][i];
    }
    b.indices = std::move(indices);
    b.vertexCount = vertices.size();
    b.indexCount = b.indices.size();
    out.batches.push_back(std::move(b));
    indices = std::vector<std::uint32_t>();
    vertices = std::vector<Built>();
    older = std::vector<std::uint32_t>();
    ranges.clear();
  }

  void KeepAsSent() {
    CloseBatch();
    // The replay sets each known attribute before every vertex, and the material where it
    // changes; the one at the first vertex is set before.
    ReplayMaterial(primitive.front().material);
    ImmediatePrimitive ip;
    ip.kind = kind;
    ip.material = primitive.front().material;
    ip.vertices.reserve(primitive.size());
    for (const Sent& s : primitive) {
      ImmediateVertex v;
      std::memcpy(v.pos, s.pos, sizeof v.pos);
      std::memcpy(v.normal, s.attr[kNormal], sizeof v.normal);
      std::memcpy(v.color, s.attr[kColor], sizeof v.color);
      std::memcpy(v.tex, s.attr[kTex], sizeof v.tex);
      v.known = s.known;
      v.material = s.material;
      ip.vertices.push_back(v);
    }
    DrawOp op;
    op.code = DrawOp::kImmediate;
    op.index = int(out.immediates.size());
    out.ops.push_back(op);
    out.immediates.push_back(std::move(ip));
    // The replay sets each known attribute before every vertex: afterwards it holds the
    // last vertex's.
    if (!primitive.empty()) {
      const Sent& last = primitive.back();
      for (int a = 0; a < kAttrCount; ++a)
        if (last.known & Bit(a)) {
          Value v;
          std::memcpy(v.v, last.attr[a], sizeof v.v);
          v.known = true;
          replayed[a] = v;
        }
      if (last.material) replayedMaterial = last.material;
    }
  }
};

DrawRecorder::DrawRecorder(const float clearColor[3]) : m(new Impl(clearColor)) {}
DrawRecorder::~DrawRecorder() { delete m; }

DrawRecording DrawRecorder::Finish() {
  if (m->inPrimitive) EndPrimitive();
  m->CloseBatch();
  m->Sync(m->current, m->material);
  return std::move(m->out);
}

// OpenGL refuses state changes, sizes and textures inside a primitive and they change
// nothing there, so they are recorded only outside one.

void DrawRecorder::BeginPrimitive(int kind) {
  if (kind < kPrimPoints || kind > kPrimPolygon || m->inPrimitive) return;
  m->inPrimitive = true;
  m->kind = kind;
  m->corners = kind == kPrimPoints ? 1 : kind == kPrimLines ? 2 : kind == kPrimTriangles ? 3 : 0;
  m->primitive.clear();
}

void DrawRecorder::EndPrimitive() {
  if (!m->inPrimitive) return;
  m->inPrimitive = false;
  m->EndOfPrimitive();
}

void DrawRecorder::EmitVertex(double x, double y, double z) {
  if (!m->inPrimitive) return;  // a vertex outside a primitive draws nothing
  const float p[3] = {float(x), float(y), float(z)};
  m->AddVertex(p, -1);
}

void DrawRecorder::EmitKeyedVertex(long long key, double x, double y, double z) {
  if (!m->inPrimitive) return;
  const float p[3] = {float(x), float(y), float(z)};
  m->AddVertex(p, key >= 0 && key < kMaxKey ? key : -1);  // other keys are found by position
}

void DrawRecorder::EmitNormal(double x, double y, double z) { m->SetAttribute(kNormal, float(x), float(y), float(z)); }
void DrawRecorder::EmitTexCoord(float u, float v) { m->SetAttribute(kTex, u, v, 0); }
void DrawRecorder::SetColor3d(double r, double g, double b) { m->SetAttribute(kColor, float(r), float(g), float(b)); }
void DrawRecorder::SetColor3ub(unsigned char r, unsigned char g, unsigned char b) {
  m->SetAttribute(kColor, float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f);
}

void DrawRecorder::SetMaterial(const Material& material) {
  m->material = &material;
}

void DrawRecorder::WireState() {
  if (m->inPrimitive) return;
  m->StateOp(DrawOp::kWireState);
  m->flat = kOn;
  m->lighting = kOff;
  m->outline = kOn;
}

void DrawRecorder::BackgroundFillState(bool on) {
  if (m->inPrimitive) {
    // Of the preset only the colour is accepted there.
    if (on) m->SetAttribute(kColor, m->clear[0], m->clear[1], m->clear[2]);
    return;
  }
  m->StateOp(on ? DrawOp::kFillOn : DrawOp::kFillOff);
  m->lighting = kOff;
  m->outline = on ? kOff : kOn;
  if (on) {
    m->flat = kOn;
    // The preset sets the background colour, in the replay as in the drawing as sent.
    m->SetAttribute(kColor, m->clear[0], m->clear[1], m->clear[2]);
    m->replayed[kColor] = m->current[kColor];
  }
}

void DrawRecorder::FlatLitState(bool withOffset) {
  if (m->inPrimitive) return;
  m->StateOp(withOffset ? DrawOp::kFlatLitOffset : DrawOp::kFlatLit);
  m->flat = kOn;
  m->lighting = kOn;
  m->outline = kOff;
}

void DrawRecorder::SmoothLitState() {
  if (m->inPrimitive) return;
  m->StateOp(DrawOp::kSmoothLit);
  m->flat = kOff;
  m->lighting = kOn;
  m->outline = kOff;
}

void DrawRecorder::SetPointSize(float pixels) {
  if (!m->inPrimitive) m->StateOp(DrawOp::kPointSize, pixels);
}

void DrawRecorder::SetLineWidth(float pixels) {
  if (!m->inPrimitive) m->StateOp(DrawOp::kLineWidth, pixels);
}

void DrawRecorder::BeginCheckerTexture(const unsigned char* bgr, int side) {
  if (m->inPrimitive || side < 1) return;
  m->CloseBatch();
  DrawOp op;
  op.code = DrawOp::kCheckerOn;
  op.index = int(m->out.checkerImages.size());
  m->out.ops.push_back(op);
  m->out.checkerImages.emplace_back(bgr, bgr + 3 * side * side);
  m->out.checkerSides.push_back(side);
  m->texturing = kOn;
  m->flat = kOff;
}

void DrawRecorder::EndCheckerTexture() {
  if (m->inPrimitive) return;
  m->StateOp(DrawOp::kCheckerOff);
  m->texturing = kOff;
}

std::size_t DrawRecording::VertexCount() const {
  std::size_t n = 0;
  for (const GeometryBatch& b : batches) n += b.vertexCount;
  for (const ImmediatePrimitive& p : immediates) n += p.vertices.size();
  return n;
}

namespace {

void SendImmediate(const ImmediatePrimitive& p, PrimitiveSink& sink) {
  sink.BeginPrimitive(p.kind);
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

void ReplayRecording(const DrawRecording& r, PrimitiveSink& sink, const std::function<void(const DrawOp&)>& drawBatch) {
  for (const DrawOp& op : r.ops) {
    const float* v = op.value;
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
      case DrawOp::kDrawBatch: drawBatch(op); break;
      case DrawOp::kImmediate: SendImmediate(r.immediates[std::size_t(op.index)], sink); break;
    }
  }
}

void SendBatchImmediate(const GeometryBatch& b, std::size_t first, std::size_t count, PrimitiveSink& sink) {
  const int stride = b.Stride();
  sink.BeginPrimitive(b.primitive);
  for (std::size_t i = first; i < first + count && i < b.indices.size(); ++i) {
    const float* v = b.vertices.data() + std::size_t(b.indices[i]) * std::size_t(stride);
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

void PrimitivesNear(const GeometryBatch& b, std::size_t first, std::size_t count, const double clip[16],
                    const double viewport[4], const double rect[4], double margin, std::vector<float>& scratch,
                    std::vector<std::uint32_t>& out) {
  const std::size_t stride = std::size_t(b.Stride());
  const std::size_t n = b.vertices.size() / stride;
  // Window x and y of every vertex; a vertex near or behind the eye gets NaN, which keeps
  // every primitive it is a corner of.
  scratch.resize(2 * n);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double x0 = rect[0] - margin, y0 = rect[1] - margin, x1 = rect[2] + margin, y1 = rect[3] + margin;
  for (std::size_t v = 0; v < n; ++v) {
    const float* p = b.vertices.data() + v * stride;
    const double x = p[0], y = p[1], z = p[2];
    const double cx = clip[0] * x + clip[4] * y + clip[8] * z + clip[12];
    const double cy = clip[1] * x + clip[5] * y + clip[9] * z + clip[13];
    const double cw = clip[3] * x + clip[7] * y + clip[11] * z + clip[15];
    if (!(cw > 1e-4)) {
      scratch[2 * v] = scratch[2 * v + 1] = nan;
      continue;
    }
    scratch[2 * v] = float(viewport[0] + (cx / cw + 1) * 0.5 * viewport[2]);
    scratch[2 * v + 1] = float(viewport[1] + (cy / cw + 1) * 0.5 * viewport[3]);
  }
  const std::size_t corners = b.primitive == kPrimPoints ? 1 : b.primitive == kPrimLines ? 2 : 3;
  const std::size_t end = std::min(first + count, b.indices.size());
  for (std::size_t i = first; i + corners <= end; i += corners) {
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    bool keep = false;
    for (std::size_t k = 0; k < corners; ++k) {
      const float* w = scratch.data() + 2 * std::size_t(b.indices[i + k]);
      if (std::isnan(w[0])) {
        keep = true;
        break;
      }
      lx = std::min(lx, double(w[0]));
      hx = std::max(hx, double(w[0]));
      ly = std::min(ly, double(w[1]));
      hy = std::max(hy, double(w[1]));
    }
    if (keep || (hx >= x0 && lx <= x1 && hy >= y0 && ly <= y1))
      out.insert(out.end(), b.indices.begin() + std::ptrdiff_t(i), b.indices.begin() + std::ptrdiff_t(i + corners));
  }
}
