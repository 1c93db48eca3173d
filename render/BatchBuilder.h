// One batch of a recording while it is built: the corners of many primitives gathered into
// shared vertices and one index list, the runs of one material each, and per attribute
// whether the corners that use it carry one value or several.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DrawRecording.h"
#include "VertexTable.h"

/// A vertex as sent: its position and every attribute in force, which of them had been
/// set, the material in force and the key it was sent with (-1 for none).
struct SentVertex {
  float pos[3];
  float attr[kAttrCount][3];
  unsigned char known;  // AttributeBit bits
  const Material* material;
  long long source;
};

/// Indices first ... first + count - 1 of a batch, drawn with `material`.
struct MaterialRun {
  std::size_t first;
  std::size_t count;
  const Material* material;
};

/// A batch as it is handed over, with what its draws need.
struct FinishedBatch {
  GeometryBatch batch;
  std::vector<MaterialRun> runs;  // in index order; some may be empty
  bool lit = true;                // materials matter: each run sets its own
  /// Attributes that the renderer takes from the corners but that have one value at all of
  /// them: the batch does not carry them, and `value` is current at its draws.
  bool uniform[kAttrCount] = {false, false, false};
  float value[kAttrCount][3] = {};
};

class BatchBuilder {
 public:
  bool IsOpen() const { return m_open; }
  /// True when a primitive of kind `primitive` can join the open batch: of the attributes in
  /// `mask`, it lacks (`unknown`) the ones its corners lacked so far.
  bool Accepts(int primitive, unsigned mask, unsigned unknown) const;
  /// Starts a batch of `primitive` (points, lines or triangles). A corner whose colour the
  /// renderer takes is told apart by the attributes in `fullMask`, the others by those in
  /// `reducedMask`. Unless `lit` materials do not matter, and `material` is the first run's.
  void Open(int primitive, unsigned fullMask, unsigned reducedMask, bool lit, const Material* material);
  /// The corners that follow, up to EndPrimitive, belong to a primitive drawn with `material`.
  void BeginPrimitive(const Material* material) {
    if (m_lit && (m_runs.empty() || m_runs.back().material != material)) StartRun(material);
  }
  /// Adds one corner: position and texture coordinate from `at`, normal and colour from
  /// `from`; `decides` when the renderer takes this corner's colour.
  void AddCorner(const SentVertex& at, const SentVertex& from, bool decides);
  void EndPrimitive() { m_runs.back().count = m_indices.size() - m_runs.back().first; }
  /// Ends the open batch into `out`; false when it had no corners (then nothing is drawn).
  bool Close(FinishedBatch& out);

 private:
  // How the corners that use one attribute carry it.
  struct AttributeUse {
    bool any = false;      // some corner uses it
    bool unknown = false;  // at some corner it had not been set
    bool varies = false;   // two corners carry different values
    float first[3] = {0, 0, 0};
  };

  void StartRun(const Material* material);
  void NoteUse(int a, const SentVertex& source, const float value[3]);
  void AddKeyedCorner(const BatchVertex& vertex, std::size_t source, unsigned mask);

  // Corners sent with a key are found by walking the batch vertices made for that key,
  // newest first, at most this far; beyond, a new one is made. Under flat shading each face
  // brings its own normal, so the deciding corners rarely match further back.
  static constexpr int kSourceWalk = 4;

  bool m_open = false;
  int m_primitive = 0;
  unsigned m_fullMask = 0;
  unsigned m_reducedMask = 0;
  bool m_lit = true;
  std::vector<BatchVertex> m_vertices;
  std::vector<std::uint32_t> m_indices;
  VertexTable m_full, m_reduced;          // vertices of corners sent without a key
  std::vector<std::uint32_t> m_bySource;  // per key: its newest batch vertex + 1
  std::vector<std::uint32_t> m_older;     // per batch vertex: the one made before it for the same key + 1
  bool m_sourcesUsed = false;
  AttributeUse m_use[kAttrCount];
  std::vector<MaterialRun> m_runs;
};

// Called for every corner of a recording: kept here so that it is inlined into the recorder.

inline void BatchBuilder::NoteUse(int a, const SentVertex& source, const float value[3]) {
  AttributeUse& u = m_use[a];
  if (!(source.known & AttributeBit(a))) {
    u.any = u.unknown = true;
    return;
  }
  if (!u.any) {
    u.any = true;
    std::memcpy(u.first, value, sizeof u.first);
  } else if (!u.varies && !SameBits(u.first, value, kAttributeSize[a])) {
    u.varies = true;
  }
}

inline void BatchBuilder::AddCorner(const SentVertex& at, const SentVertex& from, bool decides) {
  BatchVertex v;
  std::memcpy(v.pos, at.pos, sizeof v.pos);
  std::memcpy(v.attr[kAttrNormal], from.attr[kAttrNormal], sizeof v.attr[kAttrNormal]);
  std::memcpy(v.attr[kAttrColor], from.attr[kAttrColor], sizeof v.attr[kAttrColor]);
  std::memcpy(v.attr[kAttrTexCoord], at.attr[kAttrTexCoord], sizeof v.attr[kAttrTexCoord]);
  const unsigned mask = decides ? m_fullMask : m_reducedMask;
  for (int a = 0; a < kAttrCount; ++a)
    if (mask & AttributeBit(a)) NoteUse(a, a == kAttrTexCoord ? at : from, v.attr[a]);
  if (at.source >= 0) {
    AddKeyedCorner(v, std::size_t(at.source), mask);
    return;
  }
  std::uint32_t& slot = (decides ? m_full : m_reduced).Slot(v, m_vertices);
  if (slot != 0) {
    m_indices.push_back(slot - 1);
    return;
  }
  const std::uint32_t id = std::uint32_t(m_vertices.size());
  m_vertices.push_back(v);
  m_older.push_back(0);
  if (decides) {
    m_full.Fill(slot, id);
    m_reduced.Fill(m_reduced.Slot(v, m_vertices), id);
  } else {
    m_reduced.Fill(slot, id);  // a new position: nothing with the same full key exists either
    m_full.Fill(m_full.Slot(v, m_vertices), id);
  }
  m_indices.push_back(id);
}

// A corner at the position that key `source` names: the newest batch vertex made for it
// whose attributes in `mask` match, or a new one.
inline void BatchBuilder::AddKeyedCorner(const BatchVertex& v, std::size_t source, unsigned mask) {
  if (source >= m_bySource.size()) m_bySource.resize(std::max(source + 1, 2 * m_bySource.size()), 0u);
  m_sourcesUsed = true;
  std::uint32_t c = m_bySource[source];
  for (int walked = 0; c != 0 && walked < kSourceWalk; ++walked, c = m_older[c - 1])
    if (SameKey(m_vertices[c - 1], v, mask)) {
      m_indices.push_back(c - 1);
      return;
    }
  const std::uint32_t id = std::uint32_t(m_vertices.size());
  m_vertices.push_back(v);
  m_older.push_back(m_bySource[source]);
  m_bySource[source] = id + 1;
  m_indices.push_back(id);
}
