#include "BatchPieces.h"

#include <algorithm>

#include "Parallel.h"

namespace {

// Pieces filled at once: enough to keep the threads busy, few enough to keep the buffers small.
constexpr int kGroupPieces = 8;

}  // namespace

const BatchPieces::Slot* BatchPieces::Held(const std::shared_ptr<const BatchSource>& source, std::size_t piece) const {
  for (const Group& g : m_groups)
    if (g.count > 0 && piece >= g.first && piece < g.first + g.count && g.source.lock() == source)
      return &g.buffers[piece - g.first];
  return nullptr;
}

void BatchPieces::Prepare(Group& group, const GeometryBatch& batch, std::size_t piece, std::size_t end) {
  const BatchSource& source = *batch.source;
  const std::size_t n = std::min<std::size_t>(std::size_t(std::clamp(ThreadCount(), 1, kGroupPieces)), end - piece);
  if (group.buffers.size() < n) group.buffers.resize(n);
  const std::size_t stride = std::size_t(batch.Stride());
  for (std::size_t j = 0; j < n; ++j) {
    // Left unwritten beyond what the piece uses: untouched memory costs nothing.
    Slot& s = group.buffers[j];
    const std::size_t vertices = source.PieceVertexLimit(piece + j) * stride;
    const std::size_t indices = source.PieceFirstIndex(piece + j + 1) - source.PieceFirstIndex(piece + j);
    if (s.vertexCapacity < vertices) {
      s.vertices.reset();
      s.vertices.reset(new float[vertices]);
      s.vertexCapacity = vertices;
    }
    if (s.indexCapacity < indices) {
      s.indices.reset();
      s.indices.reset(new std::uint32_t[indices]);
      s.indexCapacity = indices;
    }
  }
  group.source = batch.source;
  group.first = piece;
  group.count = n;
}

void BatchPieces::Draw(const GeometryBatch& batch, std::size_t first, std::size_t count, const DrawArrays& draw) {
  if (!batch.source || count == 0) return;
  const BatchSource& source = *batch.source;
  const std::size_t pieces = source.PieceCount(), end = first + count;
  if (pieces == 0 || end > source.PieceFirstIndex(pieces)) return;
  // The pieces [k, last) hold the range: k the last one that starts at or before `first`.
  std::size_t k = 0, hi = pieces;
  while (hi - k > 1) {
    const std::size_t mid = (k + hi) / 2;
    (source.PieceFirstIndex(mid) <= first ? k : hi) = mid;
  }
  std::size_t last = k;
  while (last < pieces && source.PieceFirstIndex(last) < end) ++last;
  auto drawPiece = [&](const Slot& s, std::size_t piece) {
    const std::size_t at = source.PieceFirstIndex(piece), next = source.PieceFirstIndex(piece + 1);
    const std::size_t from = std::max(first, at), to = std::min(end, next);
    if (from < to) draw(s.vertices.get(), s.indices.get(), from - at, to - from);
  };
  // Pieces held from the last call first; then each group is filled on the pool's threads
  // while this thread draws the group before it.
  while (k < last) {
    const Slot* held = Held(batch.source, k);
    if (!held) break;
    drawPiece(*held, k++);
  }
  if (k == last) return;
  Group* drawing = nullptr;
  while (k < last || drawing) {
    Group* filling = nullptr;
    if (k < last) {
      filling = &m_groups[drawing == &m_groups[0] ? 1 : 0];
      filling->count = 0;
      Prepare(*filling, batch, k, last);
      k += filling->count;
    }
    std::size_t next = 0;  // of `drawing`'s pieces, the next to draw
    auto drawOne = [&] {
      if (drawing && next < drawing->count) {
        drawPiece(drawing->buffers[next], drawing->first + next);
        ++next;
      }
    };
    if (filling) {
      Group& g = *filling;
      m_piecesFilled += g.count;
      RunParallel(
          g.count, ThreadCount(),
          [&](std::size_t j) { source.FillPiece(g.first + j, g.buffers[j].vertices.get(), g.buffers[j].indices.get()); },
          drawOne);
    }
    while (drawing && next < drawing->count) drawOne();
    drawing = filling;
  }
}

void BatchPieces::Clear() {
  for (Group& g : m_groups) g = Group();
}
