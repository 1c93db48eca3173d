#include "TextPieces.h"

#include <algorithm>
#include <cstring>

#include "Mesh.h"
#include "Parallel.h"

namespace {
constexpr std::size_t kMinPieceBytes = std::size_t(64) << 10;
}  // namespace

std::size_t TextPieceCount(std::size_t bytes) {
  const std::size_t threads = std::size_t(ThreadCount());
  if (threads <= 1) return 1;
  return std::max<std::size_t>(1, std::min(bytes / kMinPieceBytes, threads * 8));
}

std::vector<std::size_t> SplitAtLines(const char* text, std::size_t size, std::size_t pieces) {
  std::vector<std::size_t> at(pieces + 1, size);
  at[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    // After the first line end at or after the byte before the even split (so that a piece
    // may start right at the split), and never before the previous piece's start.
    std::size_t b = std::max(at[p - 1], size * p / pieces);
    if (b > 0 && b < size) {
      const void* nl = std::memchr(text + b - 1, '\n', size - (b - 1));
      b = nl ? std::size_t(static_cast<const char*>(nl) - text) + 1 : size;
    }
    at[p] = b;
  }
  return at;
}

void RunPieces(std::size_t pieces, OrderedProgress& progress, const std::function<void(std::size_t)>& piece) {
  const int threads = ThreadCount();
  const bool threaded = threads > 1 && pieces > 1;
  progress.SetInline(!threaded);
  std::function<void()> poll;
  if (threaded && progress.Shown()) poll = [&progress] { progress.Emit(); };
  ParallelTasks(pieces, threads, piece, poll);
  progress.SetInline(true);
  progress.Emit();
}

OrderedProgress::OrderedProgress(ProgressBar& bar, std::size_t pieces, long (*stepsFor)(long))
    : m_bar(bar), m_slots(new Slot[pieces ? pieces : 1]), m_pieces(pieces), m_stepsFor(stepsFor) {}

void OrderedProgress::Emit() {
  if (!m_bar.Shown()) return;
  // Whole pieces while they are complete; then what the first other one has handled (a
  // piece stopped at an error is never complete, so the count ends there).
  long units = m_before;
  while (m_next < m_pieces) {
    const int state = m_slots[m_next].state.load(std::memory_order_acquire);
    const long done = m_slots[m_next].units.load(std::memory_order_relaxed);
    if (state != 1) {
      units = m_before + done;
      break;
    }
    m_before += done;
    units = m_before;
    ++m_next;
  }
  for (const long due = m_stepsFor(units); m_steps < due; ++m_steps) m_bar.Step();
}

bool SharedCorners::Reserve(std::size_t ints) {
  m_ints = ints;
  m_block = ints > 0 ? m_mesh.TakeCorners(ints) : nullptr;
  return ints == 0 || m_block != nullptr;
}

void SharedCorners::Share(const std::vector<long long>& cumulative, std::size_t piece, int** begin, int** end) const {
  const long long total = cumulative.back();
  if (total <= 0 || !m_block) {
    *begin = *end = nullptr;
    return;
  }
  auto at = [&](long long w) {
    return m_block + std::size_t((unsigned __int128)m_ints * (unsigned long long)w / (unsigned long long)total);
  };
  *begin = at(cumulative[piece]);
  *end = at(cumulative[piece + 1]);
}

int* SharedCorners::More(std::size_t ints, std::size_t* got) {
  const std::size_t size = std::max(ints, std::size_t(1) << 16);
  std::lock_guard<std::mutex> hold(m_lock);
  int* p = m_mesh.TakeCorners(size);
  *got = p ? size : 0;
  return p;
}
