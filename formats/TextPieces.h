// Reading large text files on several threads: the text is cut into pieces that begin at
// line starts, each piece is parsed on its own from the state that the counts of the
// pieces before it give, and the results are joined in text order. The progress bar's
// steps are made on the calling thread, in text order, as the pieces advance.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Parallel.h"
#include "Progress.h"

class Mesh;

/// The number of pieces a text of `bytes` bytes is read in: 1 without threads
/// (TAVO_THREADS=1) or for a small text, else several per thread.
std::size_t TextPieceCount(std::size_t bytes);

/// Splits [0, size) into `pieces` ranges whose starts (but the first) follow a '\n'.
/// Returns pieces + 1 offsets; a range may be empty.
std::vector<std::size_t> SplitAtLines(const char* text, std::size_t size, std::size_t pieces);

/// count(pieceBegin, pieceEnd) for every piece of a text cut at `at` (pieces + 1 offsets
/// from SplitAtLines), the pieces counted in parallel.
template <class Count>
auto CountPieces(const char* text, const std::vector<std::size_t>& at, Count count) {
  std::vector<decltype(count(text, text))> counts(at.size() - 1);
  ParallelRanges(counts.size(), 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) counts[p] = count(text + at[p], text + at[p + 1]);
  });
  return counts;
}

/// For a text cut at `at`, how many of its lines hold a record before each piece: entry p
/// for piece p, the last entry for the whole text. isRecord(lineBegin, lineEnd) tells
/// whether a line (without its '\n') holds one.
template <class IsRecord>
std::vector<long long> RecordsBeforePieces(const char* text, const std::vector<std::size_t>& at, IsRecord isRecord) {
  const std::vector<long long> inPiece = CountPieces(text, at, [&](const char* q, const char* end) {
    long long n = 0;
    while (q < end) {
      const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(end - q)));
      const char* lineEnd = nl ? nl : end;
      n += isRecord(q, lineEnd);
      q = lineEnd + 1;
    }
    return n;
  });
  std::vector<long long> records(inPiece.size() + 1, 0);
  for (std::size_t p = 0; p < inPiece.size(); ++p) records[p + 1] = records[p] + inPiece[p];
  return records;
}

/// Of the records counted by RecordsBeforePieces in a text whose first nv records are
/// vertices and whose next nf are faces: the faces before each piece.
inline std::vector<long long> FacesBeforePieces(const std::vector<long long>& records, long long nv, long long nf) {
  std::vector<long long> faces(records.size(), 0);
  for (std::size_t p = 0; p < records.size(); ++p) faces[p] = std::clamp(records[p] - nv, 0LL, nf);
  return faces;
}

/// Runs piece(i) for every piece on up to ThreadCount() threads. When the progress bar is
/// shown and threads run, the calling thread calls progress.Emit() meanwhile.
class OrderedProgress;
void RunPieces(std::size_t pieces, OrderedProgress& progress, const std::function<void(std::size_t)>& piece);

/// Progress of pieces parsed in parallel, turned into the steps one reader going through
/// the text from its start would make. A piece reports how many units (lines, or the
/// lines that count) it has handled; the bar is stepped, on the calling thread only, for
/// the units handled in text order: all of every finished piece before the first
/// unfinished one, and what that one has handled. A piece that stops at an error ends the
/// count there.
class OrderedProgress {
 public:
  /// `stepsFor(units)`: the steps made after the first `units` units.
  OrderedProgress(ProgressBar& bar, std::size_t pieces, long (*stepsFor)(long units));
  bool Shown() const { return m_bar.Shown(); }
  /// From the piece's thread: `units` handled so far.
  void Report(std::size_t piece, long units) {
    m_slots[piece].units.store(units, std::memory_order_relaxed);
    if (m_inline) Emit();
  }
  /// From the piece's thread: the piece has ended after `units` units, at its end when
  /// `complete`, else at an error.
  void Finish(std::size_t piece, long units, bool complete) {
    m_slots[piece].units.store(units, std::memory_order_relaxed);
    m_slots[piece].state.store(complete ? 1 : 2, std::memory_order_release);
    if (m_inline) Emit();
  }
  /// On the calling thread: makes the steps due so far.
  void Emit();
  /// Whether piece calls come from the calling thread (set by RunPieces).
  void SetInline(bool isInline) { m_inline = isInline; }

 private:
  struct alignas(64) Slot {
    std::atomic<long> units{0};
    std::atomic<int> state{0};  // 0 running, 1 complete, 2 stopped at an error
  };
  ProgressBar& m_bar;
  std::unique_ptr<Slot[]> m_slots;
  std::size_t m_pieces;
  long (*m_stepsFor)(long);
  std::size_t m_next = 0;  // first piece not known to be complete
  long m_before = 0;       // units of the pieces before m_next
  long m_steps = 0;        // made so far
  bool m_inline = true;
};

/// Corner storage for faces laid out by several pieces at once: each piece draws from its
/// own share of one block and, when that runs out, from further blocks of the mesh taken
/// under a lock.
class SharedCorners {
 public:
  explicit SharedCorners(Mesh& mesh) : m_mesh(mesh) {}
  /// Takes `ints` ints from the mesh in one block; false when memory runs out.
  bool Reserve(std::size_t ints);
  /// The share of piece `piece` when the block is divided in proportion to weights given
  /// as running sums: piece p gets the part [cumulative[p], cumulative[p + 1]) of
  /// cumulative.back().
  void Share(const std::vector<long long>& cumulative, std::size_t piece, int** begin, int** end) const;
  /// The reserved block.
  int* Block() const { return m_block; }
  /// More storage for a piece: at least `ints` ints; null when memory runs out.
  int* More(std::size_t ints, std::size_t* got);

 private:
  Mesh& m_mesh;
  int* m_block = nullptr;
  std::size_t m_ints = 0;
  std::mutex m_lock;
};

/// One piece's corner storage.
struct PieceCorners {
  int* next = nullptr;
  int* end = nullptr;
  /// n ints for a face of n corners (`perCorner` n with room for more per corner); null
  /// when memory runs out.
  int* Take(SharedCorners& shared, int n, std::size_t perCorner = 1) {
    const std::size_t need = std::size_t(n) * perCorner;
    if (std::size_t(end - next) < need) {
      std::size_t got = 0;
      next = shared.More(need, &got);
      if (!next) {
        end = nullptr;
        return nullptr;
      }
      end = next + got;
    }
    int* p = next;
    next += need;
    return p;
  }
};
