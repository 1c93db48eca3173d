// Object File Format: a keyword, the counts, the vertices, and one face per line as a
// corner count and 0-based vertex indices. Comments ("#" to the line end) and blank lines
// may stand anywhere; keyword variants with per-vertex extras are read for the positions.
// A file in the layout nearly every file has is read in pieces on several threads; every
// other file, and every damaged one, by one reader from its start, which tells the first
// problem. Both read their records with the same functions.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "Parallel.h"
#include "TextOut.h"
#include "TextPieces.h"
#include "TextScan.h"

namespace {

// What the keyword announces beyond the positions: each of its vertex lines then carries
// extra values (texture coordinates, a colour, a normal), which are skipped.
struct OffKeyword {
  bool extras = false;
};

// The file's header as read.
struct OffHeader {
  OffKeyword keyword;
  long long vertices = 0, faces = 0;
  long long cornerRoom = 0;  // corners to reserve: as many as the faces may need and the file can hold
};

// Reads the keyword at the cursor: [ST][C][N]OFF, anything after "OFF" in the same word
// being ignored. 0 with the reason for anything else, or for the variants not read here.
int ReadKeyword(TextCursor& c, OffKeyword& kw, const char* name, FileReport* report) {
  const char* w = c.p;
  while (c.p < c.end && (unsigned char)*c.p > 32 && *c.p != '#') ++c.p;
  const std::string word(w, c.p);
  std::size_t i = 0;
  if (word.compare(0, 2, "ST") == 0) i += 2;
  if (i < word.size() && word[i] == 'C') ++i;
  if (i < word.size() && word[i] == 'N') ++i;
  kw.extras = i > 0;
  if (i < word.size() && (word[i] == '4' || word[i] == 'n') && word.compare(i + 1, 3, "OFF") == 0)
    return Fail(report, FileError::Unsupported, name, c.line,
                "\"" + word + "\": OFF files with four or n-dimensional vertices are not supported");
  if (word.compare(i, 3, "OFF") != 0)
    return Fail(report, FileError::BadHeader, name, c.line,
                word.empty() ? std::string("the file does not begin with the keyword OFF")
                             : "the file begins with \"" + word.substr(0, 24) + "\", not with the keyword OFF");
  c.SkipBlanks();
  if (c.end - c.p >= 6 && std::string(c.p, 6) == "BINARY")
    return Fail(report, FileError::Unsupported, name, c.line, "binary OFF files are not supported");
  return 1;
}

// The keyword and the counts: on the keyword line or after it; the edge count, when
// present, on the line of the face count. The counts must fit the file.
int ReadHeader(TextCursor& c, OffHeader& h, std::size_t fileSize, const char* name, FileReport* report) {
  c.SkipByteOrderMark();
  c.SkipSpace('#');
  if (!ReadKeyword(c, h.keyword, name, report)) return 0;
  long long nv = 0, nf = 0, ne = 0;
  c.SkipSpace('#');
  if (!c.ReadInt(&nv))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, name, c.line,
                "expected the vertex count, found " + c.Word());
  c.SkipSpace('#');
  if (!c.ReadInt(&nf))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, name, c.line,
                "expected the face count, found " + c.Word());
  if (!c.RestOfLineEmpty('#') && !c.ReadInt(&ne))
    return Fail(report, FileError::BadNumber, name, c.line, "expected the edge count, found " + c.Word());
  if (nv < 0 || nf < 0)
    return Fail(report, FileError::BadValue, name, c.line, fmt::format("negative count ({} vertices, {} faces)", nv, nf));
  // Every vertex takes at least 6 bytes ("0 0 0\n"), every face at least 2 ("0\n").
  if (nv > 0x7fffffffLL || nf > 0x7fffffffLL || nv * 6 + nf * 2 > c.BytesLeft() + 8)
    return Fail(report, FileError::TooLarge, name, c.line,
                fmt::format("the header announces {} vertices and {} faces, more than the file's {} bytes can hold", nv,
                            nf, fileSize));
  h.vertices = nv;
  h.faces = nf;
  h.cornerRoom = std::min<long long>(nf * 3, c.BytesLeft() / 2 + 1);
  return 1;
}

// ---------------------------------------------------------------------------------------
// The records, read by both readers

// Why a record cannot be read. The reasons are worded apart from the reading, which
// calls them only on failure, with the cursor where the record went wrong.
enum class OffFault { End, NotANumber, OutOfRange };

[[gnu::cold]] int VertexFault(OffFault fault, const TextCursor& c, int i, long long n, const char* name, FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line, fmt::format("the file ends at vertex {} of {}", i + 1, n));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read a coordinate of vertex {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, FileError::BadValue, name, c.line, fmt::format("vertex {} has a coordinate that is not a finite number", i + 1));
}

[[gnu::cold]] int CornerCountFault(OffFault fault, const TextCursor& c, long long k, int i, long long n, const char* name,
                                   FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line, fmt::format("the file ends at face {} of {}", i + 1, n));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read the corner count of face {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, k < 0 ? FileError::BadValue : FileError::TooLarge, name, c.line,
              fmt::format("face {} has {} corners; a face has 0 to {}", i + 1, k, kMaxFaceCorners));
}

[[gnu::cold]] int CornerFault(OffFault fault, const TextCursor& c, long long v, int k, int count, int i, long long nv,
                              const char* name, FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line,
                  fmt::format("face {} has {} of its {} vertex indices on its line", i + 1, k, count));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read a vertex index of face {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, FileError::IndexOutOfRange, name, c.line,
              fmt::format("face {} names vertex {}, but the vertices are numbered 0 to {}", i + 1, v, nv - 1));
}

// Vertex i (0-based) of n: three coordinates after white space and comments, all finite.
inline int ReadVertex(TextCursor& c, double* pos, int i, long long n, const char* name, FileReport* report) {
  for (int k = 0; k < 3; ++k) {
    c.SkipSpace('#');
    if (c.AtEnd()) return VertexFault(OffFault::End, c, i, n, name, report);
    if (!c.ReadReal(&pos[k])) return VertexFault(OffFault::NotANumber, c, i, n, name, report);
  }
  if (!IsFinite3(pos)) return VertexFault(OffFault::OutOfRange, c, i, n, name, report);
  return 1;
}

// The corner count of face i (0-based) of n, after white space and comments.
inline int ReadCornerCount(TextCursor& c, int* count, int i, long long n, const char* name, FileReport* report) {
  c.SkipSpace('#');
  long long k = 0;
  if (c.AtEnd()) return CornerCountFault(OffFault::End, c, k, i, n, name, report);
  if (!c.ReadInt(&k)) return CornerCountFault(OffFault::NotANumber, c, k, i, n, name, report);
  if (k < 0 || k > kMaxFaceCorners) return CornerCountFault(OffFault::OutOfRange, c, k, i, n, name, report);
  *count = int(k);
  return 1;
}

// The `count` vertex indices of face i, on the line of its corner count, each naming one of
// the nv vertices. What follows them on the line (a colour) is not used.
inline int ReadCorners(TextCursor& c, int* verts, int count, int i, long long nv, const char* name, FileReport* report) {
  for (int k = 0; k < count; ++k) {
    long long v = 0;
    c.SkipBlanks();  // a face is one line: its indices may not run on to the next
    if (c.AtEnd() || *c.p == '\n' || *c.p == '#') return CornerFault(OffFault::End, c, v, k, count, i, nv, name, report);
    if (!c.ReadInt(&v)) return CornerFault(OffFault::NotANumber, c, v, k, count, i, nv, name, report);
    if (v < 0 || v >= nv) return CornerFault(OffFault::OutOfRange, c, v, k, count, i, nv, name, report);
    verts[k] = int(v);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// The reader in pieces

// A line of the data that holds something: after blanks, neither its end nor a comment.
inline bool IsRecordLine(const char* p, const char* lineEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  return p < lineEnd && *p != '#';
}

// Record r of the data, alone on its line [c.p, c.end): vertex r, or face r - nv.
bool ReadRecordLine(TextCursor& c, long long r, const OffHeader& h, Mesh& mesh, SharedCorners& corners,
                    PieceCorners& store) {
  const long long nv = h.vertices;
  if (r < nv) {
    double* pos = mesh.vertices[std::ptrdiff_t(r)].pos;
    return ReadVertex(c, pos, int(r), nv, "", nullptr) && (h.keyword.extras || c.RestOfLineEmpty('#'));
  }
  int n = 0;
  if (!ReadCornerCount(c, &n, int(r - nv), h.faces, "", nullptr)) return false;
  int* verts = store.Take(corners, n);
  if (!verts) return false;
  mesh.SetFaceCorners(int(r - nv), n, verts);
  return ReadCorners(c, verts, n, int(r - nv), nv, "", nullptr);
}

// The file read on several threads, for the layout nearly every file has: one vertex per
// line (its three coordinates, then only a comment, or the extras of the keyword), one face
// per line, blank and comment lines anywhere. The lines that hold something are counted
// per piece; record r of the data is then vertex r, and record nv + f is face f. Returns
// false, having read nothing that counts, when the file does not have that layout or has
// any fault: the reader then goes through the file from its start and reports the first
// fault as always.
bool ReadOffInPieces(Mesh& mesh, const char* text, std::size_t bytes, const OffHeader& h) {
  const std::size_t pieces = TextPieceCount(bytes);
  if (pieces <= 1) return false;
  const long long records = h.vertices + h.faces;
  const std::vector<std::size_t> at = SplitAtLines(text, bytes, pieces);
  const std::vector<long long> before = RecordsBeforePieces(text, at, IsRecordLine);
  if (before[pieces] < records) return false;  // truncated: the reader tells where
  // Face records per piece, for the shares of the corner storage.
  const std::vector<long long> faceWeights = FacesBeforePieces(before, h.vertices, h.faces);
  SharedCorners corners(mesh);
  if (!mesh.CreateVertices(int(h.vertices)) || !mesh.CreateFaces(int(h.faces)) ||
      !corners.Reserve(std::size_t(h.cornerRoom) * 2))
    return false;
  std::atomic<bool> ok{true};
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
      PieceCorners store;
      corners.Share(faceWeights, p, &store.next, &store.end);
      long long r = before[p];
      const char* q = text + at[p];
      const char* pieceEnd = text + at[p + 1];
      while (q < pieceEnd && r < records) {
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(pieceEnd - q)));
        const char* lineEnd = nl ? nl : pieceEnd;
        if (IsRecordLine(q, lineEnd)) {
          TextCursor line(q, lineEnd);
          if (!ReadRecordLine(line, r++, h, mesh, corners, store)) return ok.store(false);
        }
        q = lineEnd + 1;
      }
    }
  });
  return ok;
}

// ---------------------------------------------------------------------------------------
// The reader from the start

int ReadFromStart(TextCursor& c, const OffHeader& h, Mesh& mesh, const char* name, FileReport* report) {
  if (!mesh.CreateVertices(int(h.vertices)) || !mesh.CreateFaces(int(h.faces)) || !mesh.ReserveCorners(h.cornerRoom))
    return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  for (int i = 0; i < int(h.vertices); ++i) {
    if (!ReadVertex(c, mesh.vertices[i].pos, i, h.vertices, name, report)) return 0;
    if (h.keyword.extras) c.SkipToLineEnd();
  }
  for (int i = 0; i < int(h.faces); ++i) {
    int n = 0;
    if (!ReadCornerCount(c, &n, i, h.faces, name, report)) return 0;
    if (!mesh.SetFaceSize(i, n)) return Fail(report, FileError::OutOfMemory, name, c.line, "not enough memory for the faces");
    if (!ReadCorners(c, mesh.faces[i].verts, n, i, h.vertices, name, report)) return 0;
    c.SkipToLineEnd();  // a colour after the indices is not used
  }
  return 1;
}

}  // namespace

int ReadOff(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  TextCursor c(data.data(), data.end());
  OffHeader h;
  if (!ReadHeader(c, h, data.size(), name, report)) return 0;
  // The pieces start after the line of the counts, when nothing else stands on it.
  TextCursor after = c;
  if (after.RestOfLineEmpty('#')) {
    after.SkipToLineEnd();
    const std::size_t begin = std::min(data.size(), std::size_t(after.p - data.data()) + 1);
    if (ReadOffInPieces(mesh, data.data() + begin, data.size() - begin, h)) {
      data.Free();
      mesh.Normalize();
      if (report) report->readInPieces = true;
      return FinishMesh(mesh, name, report);
    }
    mesh.Clear();
  }
  if (!ReadFromStart(c, h, mesh, name, report)) return Abandon(mesh);
  data.Free();
  mesh.Normalize();
  return FinishMesh(mesh, name, report);
}

int WriteOff(Mesh& mesh, const char* path, FileReport* report) {
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  text.Print("OFF\n{} {} 0\n", mesh.vertexCount, mesh.faceCount);
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].pos;
    text.Print("{:.6f} {:.6f} {:.6f} \n", p[0], p[1], p[2]);
    text.Flush(out);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    text.PutCountedList(mesh.faces[f].count, mesh.faces[f].verts);
    text.Flush(out);
  }
  text.Flush(out, true);
  return out.Commit(report);
}
