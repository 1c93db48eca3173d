#include "BatchBuilder.h"

#include <algorithm>
#include <utility>

bool BatchBuilder::Accepts(int primitive, unsigned mask, unsigned unknown) const {
  if (!m_open || m_primitive != primitive) return false;
  for (int a = 0; a < kAttrCount; ++a)
    if ((mask & AttributeBit(a)) && m_use[a].any && m_use[a].unknown != ((unknown & AttributeBit(a)) != 0))
      return false;
  return true;
}

void BatchBuilder::Open(int primitive, unsigned fullMask, unsigned reducedMask, bool lit, const Material* material) {
  m_open = true;
  m_primitive = primitive;
  m_fullMask = fullMask;
  m_reducedMask = reducedMask;
  m_lit = lit;
  m_full.Reset(fullMask);
  m_reduced.Reset(reducedMask);
  if (m_sourcesUsed) std::fill(m_bySource.begin(), m_bySource.end(), 0u);
  m_sourcesUsed = false;
  m_older.clear();
  for (AttributeUse& u : m_use) u = AttributeUse();
  m_runs.clear();
  StartRun(material);
}

void BatchBuilder::StartRun(const Material* material) {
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
