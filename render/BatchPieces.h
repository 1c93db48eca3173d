// A big batch built straight from the mesh, drawn in pieces of bounded size instead of
// being kept whole in GPU-side buffers: at every frame its pieces are filled again, a few
// at a time on the pool's threads, into buffers of memory that the next pieces reuse, and
// drawn from there. The memory held stays a few pieces' worth whatever the mesh's size,
// and so do the software renderer's per-draw temporaries; the picture is the same, as
// each piece draws the batch's primitives in order from vertices of the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "DrawRecording.h"

class BatchPieces {
 public:
  /// Draws indices first ... first + count - 1 of `batch` (one with a source) piece by
  /// piece: draw(vertices, indices, first, count) with a piece's arrays and the range of
  /// its indices that falls in theirs. Pieces still held from the last call (the next
  /// material's run) are not filled again.
  using DrawArrays = std::function<void(const float*, const std::uint32_t*, std::size_t, std::size_t)>;
  void Draw(const GeometryBatch& batch, std::size_t first, std::size_t count, const DrawArrays& draw);
  /// Frees the buffers.
  void Clear();
  /// Pieces filled so far (for the tests).
  std::size_t PiecesFilled() const { return m_piecesFilled; }

 private:
  struct Slot {
    std::unique_ptr<float[]> vertices;
    std::unique_ptr<std::uint32_t[]> indices;
    std::size_t vertexCapacity = 0, indexCapacity = 0;
  };
  // Pieces first ... first + count - 1 of a source, in slots.
  struct Group {
    std::weak_ptr<const BatchSource> source;
    std::size_t first = 0, count = 0;
    std::vector<Slot> buffers;  // (not "slots": a macro of Qt)
  };

  const Slot* Held(const std::shared_ptr<const BatchSource>& source, std::size_t piece) const;
  // Makes `group` ready for the pieces from `piece` on, before `end`.
  void Prepare(Group& group, const GeometryBatch& batch, std::size_t piece, std::size_t end);

  Group m_groups[2];  // one drawn while the other is filled
  std::size_t m_piecesFilled = 0;
};
