/*
 * Gathers the corners of many primitives into shared vertices and one index list, then packs the
 * vertices into a float array. Open resets the state, AddCorner appends one index per call, naming
 * a matching vertex or a new one, and Close moves the result out. Corners sent with a key are
 * matched through the chains in m_bySource and m_older, the others through m_full and m_reduced.
 * m_older has one entry per vertex, so it must grow together with m_vertices.
 */
#include "BatchBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

void BatchBuilder::Open(int primitive, unsigned fullMask, unsigned reducedMask, bool lit, const Material* material) {
  m_open = true;
  m_primitive = primitive;
  m_fullMask = fullMask;
  m_reducedMask = reducedMask;
  m_lit = lit;
  m_full.Reset(fullMask);
  m_reduced.Reset(reducedMask);
  // Entries from the last batch would name vertices that are gone. The table keeps its size
  // between batches, so it is cleared only when that batch used keys.
  if (m_sourcesUsed) std::fill(m_bySource.begin(), m_bySource.end(), 0u);
  m_sourcesUsed = false;
  m_older.clear();
  for (AttributeUse& u : m_use) u = AttributeUse();
  m_runs.clear();
  StartRun(material);
}

void BatchBuilder::StartRun(const Material* material) {
  // An empty last run just takes the new material; its `first` still holds, as no index was added
  // since.
  if (!m_runs.empty() && m_runs.back().count == 0) {
    m_runs.back().material = material;
    return;
  }
  m_runs.push_back({m_indices.size(), 0, material});
}

bool BatchBuilder::Close(FinishedBatch& out) {
  if (!m_open) return false;
  m_open = false;
  if (m_indices.empty()) {
    m_vertices.clear();
    return false;
  }
  // An attribute that varies goes into the batch; one with a single value is set once.
  unsigned attributes = 0;
  for (int a = 0; a < kAttrCount; ++a) {
    const AttributeUse& u = m_use[a];
    out.uniform[a] = false;
    // Left out altogether: outside the mask, used by no corner, or not set at some corner.
    if (!(m_fullMask & AttributeBit(a)) || !u.any || u.unknown) continue;
    if (u.varies) {
      attributes |= AttributeBit(a);
    } else {
      out.uniform[a] = true;
      std::copy(u.first, u.first + 3, out.value[a]);
    }
  }
  out.lit = m_lit;
  out.runs = std::move(m_runs);
  m_runs.clear();

  GeometryBatch& b = out.batch;
  b.primitive = m_primitive;
  b.attributes = attributes;
  const int stride = b.Stride();
  b.vertices.resize(m_vertices.size() * std::size_t(stride));
  // The loop must write exactly Stride() floats per vertex: the position, then the carried
  // attributes in index order.
  float* o = b.vertices.data();
  for (const BatchVertex& v : m_vertices) {
    for (int i = 0; i < 3; ++i) *o++ = v.pos[i];
    for (int a = 0; a < kAttrCount; ++a)
      if (attributes & AttributeBit(a))
        for (int i = 0; i < kAttributeSize[a]; ++i) *o++ = v.attr[a][i];
  }
  b.indices = std::move(m_indices);
  b.vertexCount = m_vertices.size();
  b.indexCount = b.indices.size();
  m_indices = std::vector<std::uint32_t>();
  m_vertices = std::vector<BatchVertex>();
  m_older = std::vector<std::uint32_t>();
  return true;
}

void BatchBuilder::AddCorner(const SentVertex& at, const SentVertex& from, bool decides) {
  BatchVertex v;
  std::memcpy(v.pos, at.pos, sizeof v.pos);
  std::memcpy(v.attr[kAttrNormal], from.attr[kAttrNormal], sizeof v.attr[kAttrNormal]);
  std::memcpy(v.attr[kAttrColor], from.attr[kAttrColor], sizeof v.attr[kAttrColor]);
  std::memcpy(v.attr[kAttrTexCoord], at.attr[kAttrTexCoord], sizeof v.attr[kAttrTexCoord]);
  // A corner that does not decide is matched by the reduced mask alone, so it may share a vertex
  // whose other attributes differ.
  const unsigned mask = decides ? m_fullMask : m_reducedMask;
  for (int a = 0; a < kAttrCount; ++a) {  // how the corners that use each attribute carry it
    if (!(mask & AttributeBit(a))) continue;
    const SentVertex& source = a == kAttrTexCoord ? at : from;
    AttributeUse& u = m_use[a];
    if (!(source.known & AttributeBit(a))) {
      u.any = u.unknown = true;
      continue;
    }
    if (!u.any) {
      u.any = true;
      std::memcpy(u.first, v.attr[a], sizeof u.first);
    } else if (!u.varies && !SameBits(u.first, v.attr[a], kAttributeSize[a])) {
      u.varies = true;
    }
  }
  if (at.source >= 0) {
    // At the position that key `source` names: the newest batch vertex made for it whose
    // attributes in `mask` match, or a new one.
    const std::size_t source = std::size_t(at.source);
    if (source >= m_bySource.size()) m_bySource.resize(std::max(source + 1, 2 * m_bySource.size()), 0u);
    m_sourcesUsed = true;
    // Links hold id + 1, so 0 ends a chain. If key 7 made vertices 2 and then 5, m_bySource[7] is
    // 6, m_older[5] is 3 and m_older[2] is 0.
    std::uint32_t c = m_bySource[source];
    for (int walked = 0; c != 0 && walked < kSourceWalk; ++walked, c = m_older[c - 1])
      if (SameKey(m_vertices[c - 1], v, mask)) {
        m_indices.push_back(c - 1);
        return;
      }
    const std::uint32_t id = std::uint32_t(m_vertices.size());
    m_vertices.push_back(v);
    // Must come before the next line, or the new vertex would link to itself.
    m_older.push_back(m_bySource[source]);
    m_bySource[source] = id + 1;
    m_indices.push_back(id);
    return;
  }
  // Sent without a key: the table of the corners of its role finds it.
  std::uint32_t& slot = (decides ? m_full : m_reduced).Slot(v, m_vertices);
  if (slot != 0) {
    m_indices.push_back(slot - 1);
    return;
  }
  const std::uint32_t id = std::uint32_t(m_vertices.size());
  m_vertices.push_back(v);
  // This vertex is in no chain, but the entry keeps m_older aligned with m_vertices.
  m_older.push_back(0);
  // Entered in both tables, so that a later corner of either role can find it.
  if (decides) {
    m_full.Fill(slot, id);
    m_reduced.Fill(m_reduced.Slot(v, m_vertices), id);
  } else {
    m_reduced.Fill(slot, id);  // a new position: nothing with the same full key exists either
    m_full.Fill(m_full.Slot(v, m_vertices), id);
  }
  m_indices.push_back(id);
}
