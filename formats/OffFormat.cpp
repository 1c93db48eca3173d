// Object File Format: a keyword, the counts, the vertices, and one face per line as a
// corner count and 0-based vertex indices. Comments ("#" to the line end) and blank lines
// may stand anywhere; keyword variants with per-vertex extras are read for the positions.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "Parallel.h"
#include "TextPieces.h"
#include "TextScan.h"

namespace {

// What the keyword announces beyond the positions: each of its vertex lines then carries
// extra values (texture coordinates, a colour, a normal), which are skipped.
struct OffKeyword {
  bool extras = false;
};

// Reads the keyword at the cursor: [ST][C][N]OFF, anything after "OFF" in the same word
// being ignored. 0 with the reason for anything else, or for the variants not read here.
int ReadKeyword(TextCursor& c, OffKeyword& kw, const char* path, FileReport* report) {
  const char* w = c.p;
  while (c.p < c.end && (unsigned char)*c.p > 32 && *c.p != '#') ++c.p;
  const std::string word(w, c.p);
  std::size_t i = 0;
  if (word.compare(0, 2, "ST") == 0) i += 2;
  if (i < word.size() && word[i] == 'C') ++i;
  if (i < word.size() && word[i] == 'N') ++i;
  kw.extras = i > 0;
  if (i < word.size() && (word[i] == '4' || word[i] == 'n') && word.compare(i + 1, 3, "OFF") == 0)
    return Fail(report, FileError::Unsupported, path, c.line,
                "\"" + word + "\": OFF files with four or n-dimensional vertices are not supported");
  if (word.compare(i, 3, "OFF") != 0)
    return Fail(report, FileError::BadHeader, path, c.line,
                word.empty() ? std::string("the file does not begin with the keyword OFF")
                             : "the file begins with \"" + word.substr(0, 24) + "\", not with the keyword OFF");
  c.SkipBlanks();
  if (c.end - c.p >= 6 && std::string(c.p, 6) == "BINARY")
    return Fail(report, FileError::Unsupported, path, c.line, "binary OFF files are not supported");
  return 1;
}

// A line of the data that holds something: after blanks, neither its end nor a comment.
inline bool IsRecordLine(const char* p, const char* lineEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  return p < lineEnd && *p != '#';
}

// The file read on several threads, for the layout nearly every file has: one vertex per
// line (its three coordinates, then only a comment, or the extras of the keyword), one face
// per line, blank and comment lines anywhere. The lines that hold something are counted
// per piece; record r of the data is then vertex r, and record nv + f is face f. Returns
// false, having read nothing that counts, when the file does not have that layout or has
// any fault: the reader then goes through the file from its start and reports the first
// fault as always.
bool ReadOffInPieces(Mesh& mesh, const char* data, std::size_t begin, std::size_t size, const OffKeyword& kw,
                     long long nv, long long nf, long long cornerRoom) {
  const char* text = data + begin;
  const std::size_t bytes = size - begin;
  const std::size_t pieces = TextPieceCount(bytes);
  if (pieces <= 1) return false;
  const std::vector<std::size_t> at = SplitAtLines(text, bytes, pieces);
  const std::vector<long long> records = RecordsBeforePieces(text, at, IsRecordLine);
  if (records[pieces] < nv + nf) return false;  // truncated: the reader tells where
  // Face records per piece, for the shares of the corner storage.
  const std::vector<long long> faceWeights = FacesBeforePieces(records, nv, nf);
  SharedCorners corners(mesh);
  if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(nf)) || !corners.Reserve(std::size_t(cornerRoom) * 2))
    return false;
  std::atomic<bool> ok{true};
  const char* fileEnd = data + size;
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
      PieceCorners store;
      corners.Share(faceWeights, p, &store.next, &store.end);
      long long r = records[p];
      TextCursor c(text + at[p], fileEnd);
      const char* pieceEnd = text + at[p + 1];
      while (c.p < pieceEnd && r < nv + nf) {
        const char* nl = static_cast<const char*>(std::memchr(c.p, '\n', std::size_t(pieceEnd - c.p)));
        const char* lineEnd = nl ? nl : pieceEnd;
        c.SkipBlanks();
        if (c.p < lineEnd && *c.p != '#') {
          if (r < nv) {
            double* pos = mesh.vertices[std::ptrdiff_t(r)].pos;
            for (int k = 0; k < 3; ++k) {
              c.SkipBlanks();
              if (c.p >= lineEnd || *c.p == '#' || !c.ReadReal(&pos[k])) return ok.store(false);
            }
            if (!IsFinite3(pos) || (!kw.extras && !c.RestOfLineEmpty('#'))) return ok.store(false);
          } else {
            long long n = 0;
            if (!c.ReadInt(&n) || n < 0 || n > kMaxFaceCorners) return ok.store(false);
            int* verts = store.Take(corners, int(n));
            if (!verts) return ok.store(false);
            mesh.SetFaceCorners(int(r - nv), int(n), verts);
            for (int k = 0; k < int(n); ++k) {
              long long v = 0;
              c.SkipBlanks();
              if (c.p >= lineEnd || *c.p == '#' || !c.ReadInt(&v) || v < 0 || v >= nv) return ok.store(false);
              verts[k] = int(v);
            }
          }
          ++r;
        }
        c.p = lineEnd + 1;
      }
    }
  });
  return ok;
}

}  // namespace

int ReadOff(Mesh& mesh, const char* path, FileReport* report) {
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  TextCursor c(data.data(), data.data() + data.size());
  c.SkipByteOrderMark();
  c.SkipSpace('#');
  OffKeyword kw;
  if (!ReadKeyword(c, kw, path, report)) return 0;

  // Counts: on the keyword line or after it; the edge count, when present, on the line
  // of the face count.
  long long nv = 0, nf = 0, ne = 0;
  c.SkipSpace('#');
  if (!c.ReadInt(&nv))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, path, c.line,
                "expected the vertex count, found " + c.Word());
  c.SkipSpace('#');
  if (!c.ReadInt(&nf))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, path, c.line,
                "expected the face count, found " + c.Word());
  if (!c.RestOfLineEmpty('#') && !c.ReadInt(&ne))
    return Fail(report, FileError::BadNumber, path, c.line, "expected the edge count, found " + c.Word());
  if (nv < 0 || nf < 0)
    return Fail(report, FileError::BadValue, path, c.line, fmt::format("negative count ({} vertices, {} faces)", nv, nf));
  // Every vertex takes at least 6 bytes ("0 0 0\n"), every face at least 2 ("0\n").
  if (nv > 0x7fffffffLL || nf > 0x7fffffffLL || nv * 6 + nf * 2 > c.BytesLeft() + 8)
    return Fail(report, FileError::TooLarge, path, c.line,
                fmt::format("the header announces {} vertices and {} faces, more than the file's {} bytes can hold", nv,
                            nf, data.size()));
  const long long cornerRoom = std::min<long long>(nf * 3, c.BytesLeft() / 2 + 1);

  {
    // The pieces start after the line of the counts, when nothing else stands on it.
    TextCursor after = c;
    if (after.RestOfLineEmpty('#')) {
      after.SkipToLineEnd();
      const std::size_t begin = std::min(data.size(), std::size_t(after.p - data.data()) + 1);
      if (ReadOffInPieces(mesh, data.data(), begin, data.size(), kw, nv, nf, cornerRoom)) {
        CountFileReadInPieces();
        data.Free();
        mesh.Normalize();
        return FinishMesh(mesh, path, report);
      }
      mesh.Clear();
    }
  }

  if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(nf)) || !mesh.ReserveCorners(cornerRoom))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");

  for (int i = 0; i < int(nv); ++i) {
    double* pos = mesh.vertices[i].pos;
    for (int k = 0; k < 3; ++k) {
      c.SkipSpace('#');
      if (c.AtEnd())
        return FailClear(mesh, report, FileError::Truncated, path, c.line,
                         fmt::format("the file ends at vertex {} of {}", i + 1, nv));
      if (!c.ReadReal(&pos[k]))
        return FailClear(mesh, report, FileError::BadNumber, path, c.line,
                         fmt::format("cannot read a coordinate of vertex {}: found {}", i + 1, c.Word()));
    }
    if (!IsFinite3(pos))
      return FailClear(mesh, report, FileError::BadValue, path, c.line,
                       fmt::format("vertex {} has a coordinate that is not a finite number", i + 1));
    if (kw.extras) c.SkipToLineEnd();
  }

  for (int i = 0; i < int(nf); ++i) {
    c.SkipSpace('#');
    long long n = 0;
    if (c.AtEnd())
      return FailClear(mesh, report, FileError::Truncated, path, c.line, fmt::format("the file ends at face {} of {}", i + 1, nf));
    if (!c.ReadInt(&n))
      return FailClear(mesh, report, FileError::BadNumber, path, c.line,
                       fmt::format("cannot read the corner count of face {}: found {}", i + 1, c.Word()));
    if (n < 0 || n > kMaxFaceCorners)
      return FailClear(mesh, report, n < 0 ? FileError::BadValue : FileError::TooLarge, path, c.line,
                       fmt::format("face {} has {} corners; a face has 0 to {}", i + 1, n, kMaxFaceCorners));
    if (!mesh.SetFaceSize(i, int(n)))
      return FailClear(mesh, report, FileError::OutOfMemory, path, c.line, "not enough memory for the faces");
    int* verts = mesh.faces[i].verts;
    for (int k = 0; k < int(n); ++k) {
      long long v = 0;
      c.SkipBlanks();  // a face is one line: its indices may not run on to the next
      if (c.AtEnd() || *c.p == '\n' || *c.p == '#')
        return FailClear(mesh, report, FileError::Truncated, path, c.line,
                         fmt::format("face {} has {} of its {} vertex indices on its line", i + 1, k, n));
      if (!c.ReadInt(&v))
        return FailClear(mesh, report, FileError::BadNumber, path, c.line,
                         fmt::format("cannot read a vertex index of face {}: found {}", i + 1, c.Word()));
      if (v < 0 || v >= nv)
        return FailClear(mesh, report, FileError::IndexOutOfRange, path, c.line,
                         fmt::format("face {} names vertex {}, but the vertices are numbered 0 to {}", i + 1, v, nv - 1));
      verts[k] = int(v);
    }
    c.SkipToLineEnd();  // a colour after the indices is not used
  }

  data.Free();
  mesh.Normalize();
  return FinishMesh(mesh, path, report);
}

int WriteOff(Mesh& mesh, const char* path, FileReport* report) {
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  out.Print("OFF\n{} {} 0\n", mesh.vertexCount, mesh.faceCount);
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].pos;
    out.Print("{:.6f} {:.6f} {:.6f} \n", p[0], p[1], p[2]);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    const MeshFace& face = mesh.faces[f];
    out.Print("{} ", face.count);
    for (int l = 0; l < face.count; ++l) out.Print("{} ", face.verts[l]);
    out.Write("\n", 1);
  }
  return out.Commit(report);
}
