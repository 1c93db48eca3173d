// One batch of a recording while it is built: the corners of many primitives gathered into
// shared vertices and one index list, the runs of one material each, and per attribute
// whether the corners that use it carry one value or several.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Called for every primitive of a recording: kept here so that it is inlined into the
// recorder.

inline bool BatchBuilder::Accepts(int primitive, unsigned mask, unsigned unknown) const {
  if (!m_open || m_primitive != primitive) return false;
  for (int a = 0; a < kAttrCount; ++a)
    if ((mask & AttributeBit(a)) && m_use[a].any && m_use[a].unknown != ((unknown & AttributeBit(a)) != 0))
      return false;
  return true;
}
