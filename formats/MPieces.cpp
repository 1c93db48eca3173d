// The ".m" row of Mesh::Load. A file without Corner lines is read straight into the mesh,
// in pieces on several threads, through the same record layer as ReadMFile: the same mesh,
// the same progress calls and the same failures as ReadMFile and ConvertMFile give. Files
// with corners go through the records; so do files whose records do not fit together,
// read a second time for the reason. A file on disk is not held in memory whole: its
// pieces are read from it, once to count their lines and once to read their records.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "FileIo.h"
#include "Formats.h"
#include "IdIndex.h"
#include "MRecords.h"
#include "Mesh.h"
#include "Parallel.h"
#include "Progress.h"
#include "TextPieces.h"
#include "TextScan.h"

namespace {

enum class PiecesResult {
  Read,      // the mesh is complete
  Failed,    // the mesh could not be built; the report has the reason
  NotTaken,  // the file is left to the reader of records (before any progress was shown)
  Misfit,    // the records do not fit together: the reader of records gives the reason
  Colored,   // the faces have colours, which the records keep: the reader of records reads it
  Changed,   // the file changed while it was counted: it is read again, whole
};

long MSteps(long lines) { return lines; }

char* LineEnd(char* from, char* end) {
  char* nl = static_cast<char*>(std::memchr(from, '\n', std::size_t(end - from)));
  return nl ? nl : end;
}

// A file read from disk is read in pieces of about this size, each twice (to count its
// lines, then to read them), so that only the pieces being read are in memory at a time.
constexpr std::size_t kFilePieceBytes = std::size_t(512) << 10;

// A buffer of whole pages that goes back to the system when it is freed, so that the
// pieces' bytes leave nothing in memory once they are read.
class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer() { Free(); }
  PageBuffer(PageBuffer&& o) noexcept : m_data(std::exchange(o.m_data, nullptr)), m_bytes(std::exchange(o.m_bytes, 0)) {}
  PageBuffer& operator=(PageBuffer&& o) noexcept {
    if (this != &o) {
      Free();
      m_data = std::exchange(o.m_data, nullptr);
      m_bytes = std::exchange(o.m_bytes, 0);
    }
    return *this;
  }
  char* data() { return m_data; }
  bool Empty() const { return m_data == nullptr; }
  /// Room for at least `bytes` bytes (the contents are lost when it grows); false when
  /// memory runs out.
  bool Reserve(std::size_t bytes) {
    if (bytes <= m_bytes) return true;
    Free();
    const std::size_t size = (bytes + bytes / 8 + 4095) / 4096 * 4096;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    m_data = static_cast<char*>(p);
    m_bytes = size;
    return true;
  }
  void Free() {
    if (m_data) ::munmap(m_data, m_bytes);
    m_data = nullptr;
    m_bytes = 0;
  }

 private:
  char* m_data = nullptr;
  std::size_t m_bytes = 0;
};

// Where the pieces' bytes come from: the file's bytes in memory (followed by a zero byte),
// or the file itself, of which a piece is read into a buffer that serves one piece after
// another.
class MText {
 public:
  MText(char* text, std::size_t size) : m_text(text), m_size(size) {}
  explicit MText(const FileReader& file) : m_file(&file), m_size(file.Size()) {}
  MText(const MText&) = delete;
  MText& operator=(const MText&) = delete;

  std::size_t Size() const { return m_size; }
  std::size_t PieceCount() const {
    const std::size_t pieces = TextPieceCount(m_size);
    if (!m_file) return pieces;
    return std::max(pieces, (m_size + kFilePieceBytes - 1) / kFilePieceBytes);
  }
  /// The starts of the pieces (pieces + 1 offsets): every one but the first follows a
  /// line feed. False when the file could not be read as it was (see ReadFailed).
  bool Split(std::size_t pieces, std::vector<std::size_t>& at);

  /// A piece's bytes, followed by a zero byte or by a line feed that ends its last line.
  class Piece {
   public:
    explicit Piece(MText& text) : m_owner(text) {}
    ~Piece() { m_owner.GiveBack(std::move(m_buffer)); }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    char* begin = nullptr;
    char* end = nullptr;

   private:
    friend class MText;
    MText& m_owner;
    PageBuffer m_buffer;
  };
  /// Fills `piece` with the bytes [from, to); false when they could not be read.
  bool Get(std::size_t from, std::size_t to, Piece& piece);
  /// Whether the file has grown since it was opened; false when that could not be told.
  bool Grown();
  /// Frees the buffers kept for further pieces.
  void Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_spare.clear();
  }

  /// After a failed Split, Get or Grown: whether a read failed (rather than found the
  /// file shorter or longer than when it was opened), and 0 with its reason.
  bool ReadFailed() const { return m_error.load() != 0; }
  int Fail(FileReport* report) const { return m_file->Failed(m_error.load(), report); }

 private:
  void GiveBack(PageBuffer&& buffer) {
    if (buffer.Empty()) return;
    std::lock_guard<std::mutex> hold(m_lock);
    try {
      m_spare.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
    }
  }
  PageBuffer Spare() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_spare.empty()) return {};
    PageBuffer b = std::move(m_spare.back());
    m_spare.pop_back();
    return b;
  }
  bool ReadExactly(char* out, std::size_t size, std::size_t offset) {
    const long long got = m_file->ReadAt(out, size, offset);
    if (got < 0) m_error = errno ? errno : EIO;
    return got == (long long)size;
  }

  char* m_text = nullptr;
  const FileReader* m_file = nullptr;
  std::size_t m_size = 0;
  std::mutex m_lock;
  std::vector<PageBuffer> m_spare;
  std::atomic<int> m_error{0};
};

bool MText::Split(std::size_t pieces, std::vector<std::size_t>& at) {
  if (!m_file) {
    at = SplitAtLines(m_text, m_size, pieces);
    return true;
  }
  // Piece p starts after the first line feed from the byte before its even split on, up
  // to the byte before the next split; when there is none, where the next piece starts.
  constexpr std::size_t kNone = std::size_t(-1);
  at.assign(pieces + 1, m_size);
  at[0] = 0;
  std::atomic<bool> failed{false};
  ParallelRanges(pieces, 16, [&](std::size_t p0, std::size_t p1) {
    char window[4096];
    for (std::size_t p = std::max<std::size_t>(p0, 1); p < p1 && !failed; ++p) {
      const std::size_t split = m_size * p / pieces;
      const std::size_t limit = p + 1 < pieces ? m_size * (p + 1) / pieces - 1 : m_size;
      at[p] = split == 0 ? 0 : kNone;
      for (std::size_t from = split - 1; split > 0 && from < limit; from += sizeof window) {
        const std::size_t n = std::min(sizeof window, limit - from);
        if (!ReadExactly(window, n, from)) {
          failed = true;
          break;
        }
        if (const void* nl = std::memchr(window, '\n', n)) {
          at[p] = from + std::size_t(static_cast<const char*>(nl) - window) + 1;
          break;
        }
      }
    }
  });
  if (failed) return false;
  for (std::size_t p = pieces - 1; p >= 1; --p)
    if (at[p] == kNone) at[p] = at[p + 1];
  return true;
}

bool MText::Get(std::size_t from, std::size_t to, Piece& piece) {
  if (!m_file) {
    piece.begin = m_text + from;
    piece.end = m_text + to;
    return true;
  }
  PageBuffer& b = piece.m_buffer;
  if (b.Empty()) b = Spare();
  if (!b.Reserve(to - from + 1)) {
    m_error = ENOMEM;
    return false;
  }
  if (!ReadExactly(b.data(), to - from, from)) return false;
  b.data()[to - from] = '\0';
  piece.begin = b.data();
  piece.end = b.data() + (to - from);
  return true;
}

bool MText::Grown() {
  if (!m_file) return false;
  char extra;
  const long long more = m_file->ReadAt(&extra, 1, m_size);
  if (more < 0) m_error = errno ? errno : EIO;
  return more != 0;
}

// The file cut into pieces, with the Vertex and Face records before each piece (pieces + 1
// entries: the last for the whole file), the counts of the whole file and the id of its
// first Vertex record.
struct MPlan {
  std::size_t pieces = 1;
  std::vector<std::size_t> at;
  std::vector<long long> verticesBefore, facesBefore;
  MLineCounts total;
  int firstId = 0;
};

// The id of the first Vertex record in the text.
int FirstVertexId(char* q, char* end) {
  while (q < end) {
    bool hasToken = false;
    if (KindOfMLine(q, end, &hasToken) == MLineKind::Vertex) {
      MFileVertex first;
      ReadVertexRecord(q, end, first);
      return first.id;
    }
    q = LineEnd(q, end) + 1;
  }
  return 0;
}

// False when the text could not be read as it was.
bool PlanPieces(MText& text, MPlan& plan) {
  plan.pieces = text.PieceCount();
  if (!text.Split(plan.pieces, plan.at)) return false;
  std::vector<MLineCounts> counts(plan.pieces);
  std::vector<int> firstIds(plan.pieces, 0);
  std::atomic<bool> failed{false};
  ParallelRanges(plan.pieces, 1, [&](std::size_t p0, std::size_t p1) {
    MText::Piece piece(text);
    for (std::size_t p = p0; p < p1 && !failed; ++p) {
      if (!text.Get(plan.at[p], plan.at[p + 1], piece)) {
        failed = true;
        break;
      }
      counts[p] = CountMLines(piece.begin, piece.end);
      if (counts[p].vertices > 0) firstIds[p] = FirstVertexId(piece.begin, piece.end);
    }
  });
  if (failed || text.Grown()) return false;
  plan.verticesBefore.assign(plan.pieces + 1, 0);
  plan.facesBefore.assign(plan.pieces + 1, 0);
  bool firstFound = false;
  for (std::size_t p = 0; p < plan.pieces; ++p) {
    plan.verticesBefore[p] = plan.total.vertices;
    plan.facesBefore[p] = plan.total.faces;
    plan.total.Add(counts[p]);
    if (!firstFound && counts[p].vertices > 0) {
      plan.firstId = firstIds[p];
      firstFound = true;
    }
  }
  plan.verticesBefore[plan.pieces] = plan.total.vertices;
  plan.facesBefore[plan.pieces] = plan.total.faces;
  return true;
}

// What one piece found.
struct PieceFindings {
  bool tagged = false, allNormals = true, faulty = false, scattered = false, unmatched = false, colored = false,
       uv = false;
};

// The records of every piece stored into the mesh. Faces are given vertex ids. The writers
// number the vertices from some first id up by one, so an id is turned into its record's
// index as it is read by taking the first id off (modulo 2^32, so that the id can be
// recovered for files numbered otherwise). A vertex's wedge is written only when its
// record has a uv: the wedges stay untouched zero pages unless some record has one.
class MPieceReader {
 public:
  MPieceReader(Mesh& mesh, MText& text, const MPlan& plan)
      : m_mesh(mesh), m_text(text), m_plan(plan), m_corners(mesh), m_nv(int(plan.total.vertices)),
        m_nf(int(plan.total.faces)), m_firstId(plan.firstId) {}

  // The mesh's arrays and the readers' own; false when memory runs out.
  bool Allocate() {
    if (!m_mesh.CreateVertices(m_nv) || !m_mesh.CreateFaces(m_nf) ||
        !m_mesh.wedges.AllocateZeroed(std::size_t(m_nv) * 2))
      return false;
    m_mesh.wedgeCount = m_nv;
    m_mesh.wedgeCapacity = 2 * m_nv;
    return m_ids.AllocateUninitialized(std::size_t(m_nv)) && m_types.AllocateUninitialized(std::size_t(m_nf)) &&
           m_corners.Reserve(std::size_t(m_nf) * 3);
  }
  void ReadPiece(std::size_t p, OrderedProgress& progress);
  // After every piece: whether the records fit together, the faces' corners named by the
  // vertices' indices.
  bool RecordsFit();
  bool Colored() const { return m_colored; }
  /// Whether a piece could not be read as it was counted (a file that changed meanwhile).
  bool Unread() const { return m_unread; }
  /// Keeps the vertices' ids in the mesh when they are not 1 ... n in order.
  void KeepIds() {
    if (!m_consecutive || (m_firstId != 1 && m_nv > 0)) m_mesh.fileVertexIds = std::move(m_ids);
    m_ids.Free();
  }
  /// Gives the mesh the faces' types when some face has a tag.
  void KeepTypes() {
    if (m_tagged) m_mesh.faceTypes = std::move(m_types);
    m_types.Free();
  }
  /// The wedges of the vertices without a uv, when some vertex has one; else no wedges.
  void FinishWedges();
  bool AllNormals() const { return m_allNormals; }

 private:
  void PutVertex(const MFileVertex& r, int vi, PieceFindings& found);
  void PutFace(const MFileFace& r, int fi, PieceCorners& store, PieceFindings& found);
  void Join(const PieceFindings& found);

  Mesh& m_mesh;
  MText& m_text;
  const MPlan& m_plan;
  SharedCorners m_corners;
  const int m_nv, m_nf;
  const int m_firstId;
  MeshArray<int> m_ids;
  MeshArray<unsigned char> m_types;
  std::atomic<bool> m_faulty{false}, m_tagged{false}, m_allNormals{true}, m_consecutive{true}, m_unmatched{false},
      m_colored{false}, m_uv{false}, m_unread{false};
};

void MPieceReader::PutVertex(const MFileVertex& r, int vi, PieceFindings& found) {
  MeshVertex& v = m_mesh.vertices[vi];
  std::copy(r.pos, r.pos + 3, v.pos);
  if (r.hasNormal) std::copy(r.normal, r.normal + 3, v.normal);
  else found.allNormals = false;
  if (r.hasUV) {
    Wedge& w = m_mesh.wedges[vi];
    w.vertex = vi;
    w.uv[0] = r.uv[0];
    w.uv[1] = r.uv[1];
    w.hasUV = 1;
    found.uv = true;
  }
  m_ids[vi] = r.id;
  if (r.id < 0 || r.nonFinite || !IsFinite3(r.pos)) found.faulty = true;
  if ((long long)r.id != (long long)m_firstId + vi) found.scattered = true;
}

void MPieceReader::PutFace(const MFileFace& r, int fi, PieceCorners& store, PieceFindings& found) {
  const std::size_t n = r.vertexIds.size();
  int* storage = n <= std::size_t(kMaxFaceCorners) ? store.Take(m_corners, int(n)) : nullptr;
  if (!storage || r.badVertexId) {
    found.faulty = true;  // too many corners, a bad id, or out of memory
    m_mesh.SetFaceCorners(fi, 0, nullptr);
  } else {
    m_mesh.SetFaceCorners(fi, int(n), storage);
    for (std::size_t j = 0; j < n; ++j) {
      const int id = r.vertexIds[j];
      storage[j] = int(std::uint32_t(id) - std::uint32_t(m_firstId));
      found.unmatched = found.unmatched || id < m_firstId || (long long)id - m_firstId >= m_nv;
    }
  }
  m_types[fi] = FaceTypeOfTag(r.tag);
  found.tagged = found.tagged || r.tag >= 0;
  found.colored = found.colored || r.hasRgb;
}

void MPieceReader::Join(const PieceFindings& found) {
  if (found.faulty) m_faulty = true;
  if (found.scattered) m_consecutive = false;
  if (found.unmatched) m_unmatched = true;
  if (found.tagged) m_tagged = true;
  if (found.colored) m_colored = true;
  if (found.uv) m_uv = true;
  if (!found.allNormals) m_allNormals = false;
}

void MPieceReader::ReadPiece(std::size_t p, OrderedProgress& progress) {
  MText::Piece piece(m_text);
  if (!m_text.Get(m_plan.at[p], m_plan.at[p + 1], piece)) {
    m_unread = true;
    progress.Finish(p, 0, false);
    return;
  }
  PieceCorners store;
  m_corners.Share(m_plan.facesBefore, p, &store.next, &store.end);
  MFileVertex vr;
  MFileFace fr;
  int vi = int(m_plan.verticesBefore[p]), fi = int(m_plan.facesBefore[p]);
  const int vEnd = int(m_plan.verticesBefore[p + 1]), fEnd = int(m_plan.facesBefore[p + 1]);
  char* q = piece.begin;
  char* end = piece.end;
  long steps = 0;
  PieceFindings found;
  while (q < end) {
    bool hasToken = false;
    const MLineKind kind = KindOfMLine(q, end, &hasToken);
    char* lineEnd = nullptr;
    if ((kind == MLineKind::Vertex && vi >= vEnd) || (kind == MLineKind::Face && fi >= fEnd)) {
      found.faulty = true;  // not as counted (the file changed meanwhile): never write past the piece
      lineEnd = LineEnd(q, end);
    } else if (kind == MLineKind::Vertex) {
      lineEnd = ReadVertexRecord(q, end, vr);
      PutVertex(vr, vi++, found);
    } else if (kind == MLineKind::Face) {
      lineEnd = ReadFaceRecord(q, end, fr);
      PutFace(fr, fi++, store, found);
    } else {
      lineEnd = LineEnd(q, end);
    }
    if (kind != MLineKind::Comment && (++steps & 1023) == 0) progress.Report(p, steps);
    if (lineEnd >= end) break;
    q = lineEnd + 1;
  }
  if (vi != vEnd || fi != fEnd) m_unread = true;  // fewer records than counted
  Join(found);
  progress.Finish(p, steps, true);
}

bool MPieceReader::RecordsFit() {
  if (m_nv == 0 && m_nf == 0 && m_plan.total.others > 0) return false;  // not an M file
  // Ids first, first + 1, ...: every id that is not among them names no vertex.
  if (m_consecutive) return !m_faulty && !m_unmatched;
  if (m_faulty) return false;
  const IdIndex table(std::vector<int>(m_ids.data(), m_ids.data() + m_nv));
  const std::uint32_t first = std::uint32_t(m_firstId);
  ParallelRanges(std::size_t(m_nf), std::size_t(1) << 15, [&](std::size_t f0, std::size_t f1) {
    for (std::size_t f = f0; f < f1; ++f) {
      const int n = m_mesh.FaceSize(int(f));
      int* verts = m_mesh.FaceCorners(int(f));
      for (int j = 0; j < n; ++j) {
        const int index = table.Find(int(std::uint32_t(verts[j]) + first));
        if (index < 0) m_faulty = true;
        verts[j] = index;
      }
    }
  });
  return !m_faulty;
}

void MPieceReader::FinishWedges() {
  if (!m_uv) {
    m_mesh.wedges.Free();
    m_mesh.wedgeCapacity = 0;
    return;
  }
  ParallelRanges(std::size_t(m_nv), std::size_t(1) << 16, [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) m_mesh.wedges[std::ptrdiff_t(v)].vertex = int(v);
  });
}

// The records read on several threads straight into the mesh, which is then connected.
// `data`, when given, holds the text, and is freed once the records are read.
PiecesResult ReadMInPieces(Mesh& mesh, MText& text, FileBuffer* data, const char* name, FileReport* report) {
  MPlan plan;
  if (!PlanPieces(text, plan)) {
    if (!text.ReadFailed()) return PiecesResult::Changed;
    text.Fail(report);
    return PiecesResult::Failed;
  }
  // Corners give vertices new records (SplitByCorners): that goes through the records.
  if (plan.total.corners > 0 || plan.total.vertices > 0x7fffffffLL || plan.total.faces > 0x7fffffffLL)
    return PiecesResult::NotTaken;
  MPieceReader reader(mesh, text, plan);
  if (!reader.Allocate()) {
    mesh.Clear();
    return PiecesResult::NotTaken;
  }
  {
    ProgressBar bar("Loading...", 40, long(plan.total.lineEnds + 1), false, 0);
    OrderedProgress progress(bar, plan.pieces, MSteps);
    RunPieces(plan.pieces, progress, [&](std::size_t p) { reader.ReadPiece(p, progress); });
    if (text.ReadFailed()) {
      mesh.Clear();
      text.Fail(report);
      return PiecesResult::Failed;
    }
    if (reader.Unread() || !reader.RecordsFit()) {
      mesh.Clear();
      return PiecesResult::Misfit;
    }
    if (reader.Colored()) {
      mesh.Clear();
      return PiecesResult::Colored;
    }
  }
  if (data) data->Free();
  ProgressBar converting("Converting...", 0, 0, false, 0);
  mesh.normalsGiven = reader.AllNormals() ? 1 : 0;
  mesh.fitRule = FitRule::UnitCube;
  reader.KeepTypes();
  reader.KeepIds();
  reader.FinishWedges();
  text.Release();
  if (!mesh.BuildConnectivity()) {
    mesh.Clear();
    Fail(report, FileError::OutOfMemory, name, 0, "the mesh could not be built (out of memory)");
    return PiecesResult::Failed;
  }
  if (report && TextPieceCount(text.Size()) > 1 && plan.pieces > 1) report->readInPieces = true;
  return PiecesResult::Read;
}

// The reader of records, for what the reader in pieces left to it: after a misfit or a
// colour the progress has been shown once, and the records are read again without it,
// for the reason.
int ReadMThroughRecords(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report, bool shown) {
  MFile file;
  ProgressSink* sink = shown ? SetProgressSink(nullptr) : nullptr;
  const int read = ReadMRecords(data.data(), data.size(), name, file, report);
  if (shown) SetProgressSink(sink);
  if (!read) return 0;
  data.Free();
  if (!ConvertMFile(file, mesh, false))
    return Fail(report, FileError::OutOfMemory, name, 0, "the mesh could not be built (out of memory)");
  mesh.fitRule = FitRule::UnitCube;
  return 1;
}

}  // namespace

int ReadM(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  MText text(data.data(), data.size());
  const PiecesResult direct = ReadMInPieces(mesh, text, &data, name, report);
  if (direct == PiecesResult::Read) return 1;
  if (direct == PiecesResult::Failed) return 0;
  return ReadMThroughRecords(mesh, data, name, report, direct == PiecesResult::Misfit || direct == PiecesResult::Colored);
}

int ReadMPath(Mesh& mesh, const char* path, FileReport* report) {
  // A file of known size is read piece by piece; anything else, what the reader in pieces
  // leaves to the reader of records, and a file that changed meanwhile, whole.
  PiecesResult direct = PiecesResult::Changed;
  {
    FileReader file;
    if (!file.Open(path, report)) return 0;
    if (file.Regular() && file.Size() > 0) {
      MText text(file);
      direct = ReadMInPieces(mesh, text, nullptr, path, report);
      if (direct == PiecesResult::Read) return 1;
      if (direct == PiecesResult::Failed) return 0;
    }
  }
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  if (direct == PiecesResult::Changed) return ReadM(mesh, data, path, report);
  return ReadMThroughRecords(mesh, data, path, report, direct == PiecesResult::Misfit || direct == PiecesResult::Colored);
}
