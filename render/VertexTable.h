// The vertices of a batch being built, and the table that finds among them the one equal
// to a new vertex in its position and a chosen set of attributes, bit for bit. The
// recorder shares a vertex between corners only where the renderer could not tell them
// apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DrawRecording.h"

/// The attributes a vertex carries after its position, in the order of a batch vertex.
enum VertexAttribute { kAttrNormal, kAttrColor, kAttrTexCoord, kAttrCount };

/// The mask bit of attribute a; it equals the attribute's BatchAttribute bit.
constexpr unsigned AttributeBit(int a) { return 1u << a; }
static_assert(AttributeBit(kAttrNormal) == kBatchNormal && AttributeBit(kAttrColor) == kBatchColor &&
              AttributeBit(kAttrTexCoord) == kBatchTexCoord);

/// Floats of each attribute.
constexpr int kAttributeSize[kAttrCount] = {3, 3, 2};

/// A batch vertex while its batch is built: the position and every attribute.
struct BatchVertex {
  float pos[3];
  float attr[kAttrCount][3];
};

/// Bit for bit, so that -0 and 0 (or two NaNs) stay apart.
inline bool SameBits(const float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t a, b;
    std::memcpy(&a, x + i, sizeof a);
    std::memcpy(&b, y + i, sizeof b);
    if (a != b) return false;
  }
  return true;
}

/// True when the positions and the attributes in `mask` are the same bit for bit.
inline bool SameKey(const BatchVertex& x, const BatchVertex& y, unsigned mask) {
  if (!SameBits(x.pos, y.pos, 3)) return false;
  for (int a = 0; a < kAttrCount; ++a)
    if ((mask & AttributeBit(a)) && !SameBits(x.attr[a], y.attr[a], kAttributeSize[a])) return false;
  return true;
}

/// A hash of the position and the attributes in `mask`, from their bits.
inline std::uint64_t KeyHash(const BatchVertex& v, unsigned mask) {
  auto mix = [](std::uint64_t h, const float* f, int n) {
    for (int i = 0; i < n; ++i) {
      std::uint32_t w;
      std::memcpy(&w, f + i, sizeof w);
      h = (h ^ w) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    return h;
  };
  std::uint64_t h = mix(0xCBF29CE484222325ull, v.pos, 3);
  for (int a = 0; a < kAttrCount; ++a)
    if (mask & AttributeBit(a)) h = mix(h, v.attr[a], kAttributeSize[a]);
  return h * 0x9E3779B97F4A7C15ull;
}

/// Ids of batch vertices by key (position and the attributes in the table's mask), by open
/// addressing. The vertices themselves stay with the caller, who passes them in.
class VertexTable {
 public:
  /// Empties the table and makes `mask` its key.
  void Reset(unsigned mask) {
    m_mask = mask;
    m_slots.assign(1024, 0);
    m_used = 0;
  }
  /// The slot holding the id of the vertex whose key equals `key`'s (id + 1), or the empty
  /// slot (0) where it goes. Grows first, so that the slot stays valid for one Fill.
  std::uint32_t& Slot(const BatchVertex& key, const std::vector<BatchVertex>& vertices) {
    if (2 * (m_used + 1) > m_slots.size()) Grow(vertices);
    const std::size_t wrap = m_slots.size() - 1;
    for (std::size_t i = std::size_t(KeyHash(key, m_mask)) & wrap;; i = (i + 1) & wrap) {
      std::uint32_t& s = m_slots[i];
      if (s == 0 || SameKey(vertices[s - 1], key, m_mask)) return s;
    }
  }
  /// Stores vertex `id` in a slot that Slot returned.
  void Fill(std::uint32_t& slot, std::uint32_t id) {
    if (slot == 0) ++m_used;
    slot = id + 1;
  }

 private:
  void Grow(const std::vector<BatchVertex>& vertices) {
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
