// The ".m" row of Mesh::Load. A file without Corner lines is read straight into the mesh,
// in pieces on several threads, through the same record layer as ReadMFile: the same mesh,
// the same progress calls and the same failures as ReadMFile and ConvertMFile give. Files
// with corners go through the records; so do files whose records do not fit together,
// read a second time for the reason.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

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
};

long MSteps(long lines) { return lines; }

char* LineEnd(char* from, char* end) {
  char* nl = static_cast<char*>(std::memchr(from, '\n', std::size_t(end - from)));
  return nl ? nl : end;
}

// The file cut into pieces, with the Vertex and Face records before each piece (pieces + 1
// entries: the last for the whole file) and the counts of the whole file.
struct MPlan {
  std::size_t pieces = 1;
  std::vector<std::size_t> at;
  std::vector<long long> verticesBefore, facesBefore;
  MLineCounts total;
};

MPlan PlanPieces(const char* text, std::size_t size) {
  MPlan plan;
  plan.pieces = TextPieceCount(size);
  plan.at = SplitAtLines(text, size, plan.pieces);
  const std::vector<MLineCounts> counts = CountPieces(text, plan.at, CountMLines);
  plan.verticesBefore.assign(plan.pieces + 1, 0);
  plan.facesBefore.assign(plan.pieces + 1, 0);
  for (std::size_t p = 0; p < plan.pieces; ++p) {
    plan.verticesBefore[p] = plan.total.vertices;
    plan.facesBefore[p] = plan.total.faces;
    plan.total.Add(counts[p]);
  }
  plan.verticesBefore[plan.pieces] = plan.total.vertices;
  plan.facesBefore[plan.pieces] = plan.total.faces;
  return plan;
}

// What one piece found.
struct PieceFindings {
  bool tagged = false, allNormals = true, faulty = false, scattered = false, unmatched = false, colored = false;
};

// The records of every piece stored into the mesh. Faces are given vertex ids. The writers
// number the vertices from some first id up by one, so the id of the first vertex record
// is taken beforehand and an id is turned into its record's index as it is read; the ids
// themselves are kept after the faces' corners, in room taken for them, for files
// numbered otherwise.
class MPieceReader {
 public:
  MPieceReader(Mesh& mesh, char* text, std::size_t size, const MPlan& plan)
      : m_mesh(mesh), m_text(text), m_end(text + size), m_plan(plan), m_corners(mesh),
        m_nv(int(plan.total.vertices)), m_nf(int(plan.total.faces)) {}

  // The mesh's arrays and the readers' own; false when memory runs out.
  bool Allocate() {
    return m_mesh.CreateVertices(m_nv) && m_mesh.CreateFaces(m_nf) && m_mesh.CreateWedges(m_nv) &&
           m_ids.AllocateUninitialized(std::size_t(m_nv)) && m_types.AllocateUninitialized(std::size_t(m_nf)) &&
           m_corners.Reserve(std::size_t(m_nf) * 6);
  }
  void FindFirstId();
  void ReadPiece(std::size_t p, OrderedProgress& progress);
  // After every piece: whether the records fit together, the faces' corners named by the
  // vertices' indices.
  bool RecordsFit();
  bool Tagged() const { return m_tagged; }
  bool Colored() const { return m_colored; }
  /// Keeps the vertices' ids in the mesh when they are not 1 ... n in order.
  void KeepIds() {
    if (!m_consecutive || (m_firstId != 1 && m_nv > 0)) m_mesh.fileVertexIds = std::move(m_ids);
  }
  bool AllNormals() const { return m_allNormals; }
  MeshArray<unsigned char>& Types() { return m_types; }

 private:
  void PutVertex(const MFileVertex& r, int vi, PieceFindings& found);
  void PutFace(const MFileFace& r, int fi, PieceCorners& store, PieceFindings& found);
  void Join(const PieceFindings& found);

  Mesh& m_mesh;
  char* m_text;
  char* m_end;
  const MPlan& m_plan;
  SharedCorners m_corners;
  const int m_nv, m_nf;
  int m_firstId = 0;
  MeshArray<int> m_ids;
  MeshArray<unsigned char> m_types;
  std::atomic<bool> m_faulty{false}, m_tagged{false}, m_allNormals{true}, m_consecutive{true}, m_unmatched{false},
      m_colored{false};
};

void MPieceReader::FindFirstId() {
  for (char* q = m_text; m_nv > 0 && q < m_end;) {
    bool hasToken = false;
    if (KindOfMLine(q, m_end, &hasToken) == MLineKind::Vertex) {
      MFileVertex first;
      ReadVertexRecord(q, m_end, first);
      m_firstId = first.id;
      return;
    }
    q = LineEnd(q, m_end) + 1;
  }
}

void MPieceReader::PutVertex(const MFileVertex& r, int vi, PieceFindings& found) {
  if (!StoreVertexRecord(r, m_mesh, vi)) found.allNormals = false;
  m_ids[vi] = r.id;
  if (r.id < 0 || r.nonFinite || !IsFinite3(r.pos)) found.faulty = true;
  if ((long long)r.id != (long long)m_firstId + vi) found.scattered = true;
}

void MPieceReader::PutFace(const MFileFace& r, int fi, PieceCorners& store, PieceFindings& found) {
  const std::size_t n = r.vertexIds.size();
  int* storage = n <= std::size_t(kMaxFaceCorners) ? store.Take(m_corners, int(n), 2) : nullptr;
  if (!storage || r.badVertexId) {
    found.faulty = true;  // too many corners, a bad id, or out of memory
    m_mesh.SetFaceCorners(fi, 0, nullptr);
  } else {
    m_mesh.SetFaceCorners(fi, int(n), storage);
    for (std::size_t j = 0; j < n; ++j) {
      const long long id = r.vertexIds[j];
      storage[n + j] = int(id);
      const bool known = id >= m_firstId && id - m_firstId < m_nv;
      storage[j] = known ? int(id - m_firstId) : -1;
      found.unmatched = found.unmatched || !known;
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
  if (!found.allNormals) m_allNormals = false;
}

void MPieceReader::ReadPiece(std::size_t p, OrderedProgress& progress) {
  PieceCorners store;
  m_corners.Share(m_plan.facesBefore, p, &store.next, &store.end);
  MFileVertex vr;
  MFileFace fr;
  int vi = int(m_plan.verticesBefore[p]), fi = int(m_plan.facesBefore[p]);
  const int vEnd = int(m_plan.verticesBefore[p + 1]), fEnd = int(m_plan.facesBefore[p + 1]);
  char* q = m_text + m_plan.at[p];
  char* end = m_text + m_plan.at[p + 1];
  long steps = 0;
  PieceFindings found;
  while (q < end) {
    bool hasToken = false;
    const MLineKind kind = KindOfMLine(q, end, &hasToken);
    char* lineEnd = nullptr;
    if ((kind == MLineKind::Vertex && vi >= vEnd) || (kind == MLineKind::Face && fi >= fEnd)) {
      found.faulty = true;  // not as counted: cannot happen, but never write past the piece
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
  Join(found);
  progress.Finish(p, steps, true);
}

bool MPieceReader::RecordsFit() {
  if (m_nv == 0 && m_nf == 0 && m_plan.total.others > 0) return false;  // not an M file
  // Ids first, first + 1, ...: every id that is not among them names no vertex.
  if (m_consecutive) return !m_faulty && !m_unmatched;
  if (m_faulty) return false;
  const IdIndex table(std::vector<int>(m_ids.data(), m_ids.data() + m_nv));
  ParallelRanges(std::size_t(m_nf), std::size_t(1) << 15, [&](std::size_t f0, std::size_t f1) {
    for (std::size_t f = f0; f < f1; ++f) {
      const int n = m_mesh.FaceSize(int(f));
      int* verts = m_mesh.FaceCorners(int(f));
      for (int j = 0; j < n; ++j) {
        const int index = table.Find(verts[n + j]);
        if (index < 0) m_faulty = true;
        verts[j] = index;
      }
    }
  });
  return !m_faulty;
}

// The records read on several threads straight into the mesh, which is then connected.
PiecesResult ReadMInPieces(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  const MPlan plan = PlanPieces(data.data(), data.size());
  // Corners give vertices new records (SplitByCorners): that goes through the records.
  if (plan.total.corners > 0 || plan.total.vertices > 0x7fffffffLL || plan.total.faces > 0x7fffffffLL)
    return PiecesResult::NotTaken;
  MPieceReader reader(mesh, data.data(), data.size(), plan);
  if (!reader.Allocate()) {
    mesh.Clear();
    return PiecesResult::NotTaken;
  }
  reader.FindFirstId();
  {
    ProgressBar bar("Loading...", 40, long(plan.total.lineEnds + 1), false, 0);
    OrderedProgress progress(bar, plan.pieces, MSteps);
    RunPieces(plan.pieces, progress, [&](std::size_t p) { reader.ReadPiece(p, progress); });
    if (!reader.RecordsFit()) {
      mesh.Clear();
      return PiecesResult::Misfit;
    }
    if (reader.Colored()) {
      mesh.Clear();
      return PiecesResult::Colored;
    }
  }
  data.Free();
  ProgressBar converting("Converting...", 0, 0, false, 0);
  mesh.normalsGiven = reader.AllNormals() ? 1 : 0;
  mesh.fitRule = FitRule::UnitCube;
  if (reader.Tagged()) mesh.faceTypes = std::move(reader.Types());
  reader.KeepIds();
  mesh.DropPlainWedges();
  if (!mesh.BuildConnectivity()) {
    mesh.Clear();
    Fail(report, FileError::OutOfMemory, name, 0, "the mesh could not be built (out of memory)");
    return PiecesResult::Failed;
  }
  if (report && plan.pieces > 1) report->readInPieces = true;
  return PiecesResult::Read;
}

}  // namespace

int ReadM(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  const PiecesResult direct = ReadMInPieces(mesh, data, name, report);
  if (direct == PiecesResult::Read) return 1;
  if (direct == PiecesResult::Failed) return 0;
  MFile file;
  if (direct == PiecesResult::Misfit || direct == PiecesResult::Colored) {
    // The progress has been shown once: the records are read again without it, for the
    // reason.
    ProgressSink* shown = SetProgressSink(nullptr);
    const int read = ReadMRecords(data.data(), data.size(), name, file, report);
    SetProgressSink(shown);
    if (!read) return 0;
  } else if (!ReadMRecords(data.data(), data.size(), name, file, report)) {
    return 0;
  }
  data.Free();
  if (!ConvertMFile(file, mesh, false))
    return Fail(report, FileError::OutOfMemory, name, 0, "the mesh could not be built (out of memory)");
  mesh.fitRule = FitRule::UnitCube;
  return 1;
}
