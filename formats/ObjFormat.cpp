// Wavefront OBJ: positions, normals and faces with 1-based (or negative, relative)
// references; texture coordinates are read past. Lines are tokenized with NextToken.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Parallel.h"
#include "Progress.h"
#include "TextPieces.h"
#include "TextScan.h"

namespace {

// One face corner as the file gives it; 0 means absent, negative values are relative.
struct ObjRef {
  int v = 0, t = 0, n = 0;
};

inline bool IsWordChar(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// The keyword a line starts with, as NextToken would read it: 'v' for "v", 'n' for "vn",
// 'f' for "f", 0 for anything else.
inline char LineKeyword(const char* p, const char* end) {
  while (p < end && (unsigned char)*p >= 1 && (unsigned char)*p <= 32 && *p != '\n') ++p;
  if (end - p < 1) return 0;
  const char c = *p;
  if (c != 'v' && c != 'f') return 0;
  if (end - p >= 2 && IsWordChar((unsigned char)p[1])) {
    if (c == 'v' && p[1] == 'n' && (end - p < 3 || !IsWordChar((unsigned char)p[2]))) return 'n';
    return 0;
  }
  return c;
}

inline bool IsNumberToken(const TokenView& t) { return t.kind == TK_INT || t.kind == TK_REAL; }
inline double NumberOf(const TokenView& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }

// Reads `count` numbers from the rest of a line.
bool ReadNumbers(const char** c, TokenView* t, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!NextToken(c, t) || !IsNumberToken(*t)) return false;
    out[i] = NumberOf(*t);
  }
  return true;
}

std::string Describe(const TokenView& t) {
  if (t.kind == TK_END) return "the line end";
  if (t.kind == TK_IDENT) return "\"" + std::string(t.text, std::size_t(t.length)) + "\"";
  if (t.kind == TK_REAL) return fmt::format("the number {} (not a whole number)", t.realValue);
  if (t.kind == TK_INT) return fmt::format("{}", t.intValue);
  if (t.kind >= 33 && t.kind < 127) return fmt::format("\"{}\"", char(t.kind));
  return fmt::format("the byte {}", t.kind);
}

enum class FaceParse { Ok, TooFew, Bad };

// The face references of the rest of an "f" line: v, v/t, v/t/n or v//n, blanks allowed
// between the parts; "#" ends the line. On Bad, `why` tells what was found.
FaceParse ParseFaceRefs(const char* c, TokenView& t, std::vector<ObjRef>& refs, std::string& why) {
  refs.clear();
  bool have = NextToken(&c, &t);
  while (have && t.kind != '#') {
    ObjRef r;
    int slot = 0;
    while (have && t.kind == '/') {
      ++slot;
      have = NextToken(&c, &t);
    }
    if (!have || t.kind != TK_INT) {
      why = "expected a vertex index, found " + Describe(t);
      return FaceParse::Bad;
    }
    while (true) {
      if (slot == 0) r.v = t.intValue;
      else if (slot == 1) r.t = t.intValue;
      else if (slot == 2) r.n = t.intValue;
      have = NextToken(&c, &t);
      if (!have || t.kind != '/') break;
      while (have && t.kind == '/') {
        ++slot;
        have = NextToken(&c, &t);
      }
      if (!have || t.kind != TK_INT || slot > 2) {
        why = slot > 2 ? std::string("a reference has more than three parts") : "expected an index after \"/\", found " + Describe(t);
        return FaceParse::Bad;
      }
    }
    if (r.v == 0) {
      why = "a reference without a vertex index (indices start at 1)";
      return FaceParse::Bad;
    }
    refs.push_back(r);
    if (have && t.kind != TK_INT && t.kind != '#') {
      why = "expected a vertex index, found " + Describe(t);
      return FaceParse::Bad;
    }
  }
  return refs.size() < 3 ? FaceParse::TooFew : FaceParse::Ok;
}

// The counts of one piece of the file: its line ends and its "v", "vn" and "f" lines.
struct ObjCounts {
  long long lineEnds = 0, v = 0, vn = 0, f = 0;
};

ObjCounts CountObjLines(const char* p, const char* end) {
  ObjCounts c;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    switch (LineKeyword(p, lineEnd)) {
      case 'v': ++c.v; break;
      case 'n': ++c.vn; break;
      case 'f': ++c.f; break;
      default: break;
    }
    if (!nl) break;
    ++c.lineEnds;
    p = nl + 1;
  }
  return c;
}

// What one piece starts from (the counts of the pieces before it) and what it found.
struct ObjPiece {
  long firstLine = 1;           // number of the piece's first line
  long long vBefore = 0, vnBefore = 0, fBefore = 0;
  // Results
  int faces = 0;                // faces read (fewer than the "f" lines when some are dropped)
  long long corners = 0;
  std::vector<int> cornerNormal;  // per corner of the piece; empty while no corner names a normal
  long long maxForward = 0;     // largest vertex index beyond the vertices read so far
  long maxForwardLine = 0;
  bool failed = false;
  FileError code = FileError::None;
  long line = 0;
  std::string what;
};

struct ObjShared {
  Mesh& mesh;
  std::vector<double>& normals;  // 3 per "vn" line, in file order
  SharedCorners& corners;
};

// Reads the lines of [p, end) into the mesh from the piece's start state; stops at the
// first failure, which it records.
void ReadObjPiece(char* p, char* end, ObjPiece& piece, ObjShared& shared, OrderedProgress& progress,
                  std::size_t index, PieceCorners cornerStore) {
  Mesh& mesh = shared.mesh;
  long long positions = piece.vBefore;
  long long normalCount = piece.vnBefore;
  long long fLine = piece.fBefore;  // where the next face is stored
  std::vector<ObjRef> refs;
  std::string why;
  TokenView t;
  long lineNo = piece.firstLine - 1;
  long handled = 0;
  auto fail = [&](FileError code, const std::string& what) {
    piece.failed = true;
    piece.code = code;
    piece.line = lineNo;
    piece.what = what;
    progress.Finish(index, handled, false);
  };
  while (p < end) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', std::size_t(end - p)));
    char* lineEnd = nl ? nl : end;
    *lineEnd = '\0';  // the buffer keeps a terminating zero after its last byte
    ++lineNo;
    const char* c = p;
    if (NextToken(&c, &t) && t.kind == TK_IDENT) {
      if (t.Is("v")) {
        double xyz[3];
        if (!ReadNumbers(&c, &t, xyz, 3))
          return fail(FileError::BadNumber, "a vertex needs three coordinates, found " + Describe(t));
        if (!IsFinite3(xyz)) return fail(FileError::BadValue, "vertex coordinate is not a finite number");
        if (positions >= mesh.vertexCount) return fail(FileError::BadValue, "more vertex lines than counted");
        double* pos = mesh.vertices[std::ptrdiff_t(positions++)].pos;
        pos[0] = xyz[0];
        pos[1] = xyz[1];
        pos[2] = xyz[2];
      } else if (t.Is("vn")) {
        double n[3];
        if (!ReadNumbers(&c, &t, n, 3))
          return fail(FileError::BadNumber, "a normal needs three numbers, found " + Describe(t));
        if (!IsFinite3(n)) return fail(FileError::BadValue, "normal component is not a finite number");
        std::copy(n, n + 3, shared.normals.begin() + std::ptrdiff_t(normalCount) * 3);
        ++normalCount;
      } else if (t.Is("f")) {
        const FaceParse r = ParseFaceRefs(c, t, refs, why);
        if (r == FaceParse::Bad) return fail(FileError::BadNumber, "cannot read the face: " + why);
        if (r == FaceParse::Ok) {
          if (refs.size() > std::size_t(kMaxFaceCorners))
            return fail(FileError::TooLarge,
                        fmt::format("a face has {} corners; a face can have at most {}", refs.size(), kMaxFaceCorners));
          int* storage = cornerStore.Take(shared.corners, int(refs.size()));
          if (fLine >= mesh.faceCount || !storage) return fail(FileError::OutOfMemory, "not enough memory for the faces");
          const int face = int(piece.fBefore) + piece.faces;
          mesh.SetFaceCorners(face, int(refs.size()), storage);
          int* verts = storage;
          for (std::size_t k = 0; k < refs.size(); ++k) {
            const ObjRef& ref = refs[k];
            long long v = ref.v > 0 ? (long long)ref.v - 1 : positions + ref.v;
            if (v < 0)
              return fail(FileError::IndexOutOfRange,
                          fmt::format("relative vertex index {} reaches before the first vertex ({} read so far)", ref.v,
                                      positions));
            if (v >= positions && v + 1 > piece.maxForward) {
              piece.maxForward = v + 1;
              piece.maxForwardLine = lineNo;
            }
            verts[k] = int(v);
            if (ref.n != 0) {
              if (piece.cornerNormal.empty()) piece.cornerNormal.assign(std::size_t(piece.corners) + k, -1);
              long long n = ref.n > 0 ? (long long)ref.n - 1 : normalCount + ref.n;
              piece.cornerNormal.push_back(n >= 0 ? int(n) : -1);
            } else if (!piece.cornerNormal.empty()) {
              piece.cornerNormal.push_back(-1);
            }
          }
          piece.corners += (long long)refs.size();
          ++piece.faces;
        }
        ++fLine;
      }
    }
    ++handled;
    if ((handled & 1023) == 0) progress.Report(index, handled);
    if (!nl) break;
    p = nl + 1;
  }
  progress.Finish(index, handled, true);
}

long ObjSteps(long lines) { return lines / 50; }

}  // namespace

int ReadObj(Mesh& mesh, const char* path, FileReport* report) {
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;

  // The file is read in pieces that start at line starts (one piece without threads).
  // First the number of lines (for the progress range) and of "v", "vn" and "f" lines per
  // piece, so that the vertex and face arrays are allocated once with their final size
  // and every piece knows where its vertices, normals and faces go.
  const std::size_t pieces = TextPieceCount(data.size());
  const std::vector<std::size_t> at = SplitAtLines(data.data(), data.size(), pieces);
  std::vector<ObjCounts> counts(pieces);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) counts[p] = CountObjLines(data.data() + at[p], data.data() + at[p + 1]);
  });
  std::vector<ObjPiece> piece(pieces);
  ObjCounts total;
  std::vector<long long> faceWeights(pieces + 1, 0);
  for (std::size_t p = 0; p < pieces; ++p) {
    piece[p].firstLine = long(total.lineEnds + 1);
    piece[p].vBefore = total.v;
    piece[p].vnBefore = total.vn;
    piece[p].fBefore = total.f;
    total.lineEnds += counts[p].lineEnds;
    total.v += counts[p].v;
    total.vn += counts[p].vn;
    total.f += counts[p].f;
    faceWeights[p + 1] = total.f;
  }
  const long lineReads = long(total.lineEnds + 1);
  ProgressBar bar("Loading...", 40, lineReads / 50, true, 0);
  if (total.v > 0x7fffffffLL || total.f > 0x7fffffffLL)
    return Fail(report, FileError::TooLarge, path, 0, "the file has more vertices or faces than a mesh can hold");
  SharedCorners corners(mesh);
  std::vector<double> normals;
  try {
    normals.resize(std::size_t(total.vn) * 3);
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  }
  if (!mesh.CreateVertices(int(total.v)) || !mesh.CreateFaces(int(total.f)) ||
      !corners.Reserve(std::size_t(std::min<long long>(total.f * 3, (long long)data.size())) * 2))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");

  ObjShared shared{mesh, normals, corners};
  OrderedProgress progress(bar, pieces, ObjSteps);
  RunPieces(pieces, progress, [&](std::size_t p) {
    PieceCorners store;
    corners.Share(faceWeights, p, &store.next, &store.end);
    ReadObjPiece(data.data() + at[p], data.data() + at[p + 1], piece[p], shared, progress, p, store);
  });
  for (const ObjPiece& r : piece)
    if (r.failed) return FailClear(mesh, report, r.code, path, r.line, r.what);
  if (pieces > 1) CountFileReadInPieces();
  data.Free();

  // Faces of dropped lines leave gaps at the ends of their pieces' ranges.
  int facesRead = 0;
  long long maxForward = 0;
  long maxForwardLine = 0;
  for (const ObjPiece& r : piece) {
    if (facesRead != int(r.fBefore))
      std::memmove(&mesh.faces[facesRead], &mesh.faces[std::ptrdiff_t(r.fBefore)], std::size_t(r.faces) * sizeof(MeshFace));
    facesRead += r.faces;
    if (r.maxForward > maxForward) {
      maxForward = r.maxForward;
      maxForwardLine = r.maxForwardLine;
    }
  }
  mesh.faceCount = facesRead;
  const long long positions = total.v;
  if (maxForward > positions)
    return FailClear(mesh, report, FileError::IndexOutOfRange, path, maxForwardLine,
                     fmt::format("a face names vertex {}, but the file has only {} vertices", maxForward, positions));

  mesh.Normalize();

  // Vertex normals: the mean of all normals referenced with each vertex, kept only when
  // every vertex has at least one.
  mesh.normalsGiven = normals.empty() ? 0 : 1;
  if (mesh.normalsGiven) {
    std::vector<int> uses(std::size_t(mesh.vertexCount), 0);
    const long long normalCount = (long long)normals.size() / 3;
    int f = 0;
    for (const ObjPiece& r : piece) {
      const int pieceEnd = f + r.faces;
      if (r.cornerNormal.empty()) {
        f = pieceEnd;
        continue;
      }
      std::size_t k = 0;
      for (; f < pieceEnd; ++f) {
        const MeshFace& face = mesh.faces[f];
        for (int l = 0; l < face.count; ++l, ++k) {
          const int n = r.cornerNormal[k];
          if (n < 0 || n >= normalCount) continue;
          double* vn = mesh.vertices[face.verts[l]].normal;
          const double* src = normals.data() + 3 * std::size_t(n);
          vn[0] += src[0];
          vn[1] += src[1];
          vn[2] += src[2];
          ++uses[std::size_t(face.verts[l])];
        }
      }
    }
    for (int v = 0; v < mesh.vertexCount; ++v)
      if (uses[std::size_t(v)] == 0) mesh.normalsGiven = 0;
    for (int v = 0; v < mesh.vertexCount; ++v) {
      double* vn = mesh.vertices[v].normal;
      for (int k = 0; k < 3; ++k) vn[k] = mesh.normalsGiven ? vn[k] / uses[std::size_t(v)] : 0.0;
    }
  }
  return FinishMesh(mesh, path, report);
}

int WriteObj(Mesh& mesh, const char* path, FileReport* report) {
  if (!mesh.vertices.exists() || !mesh.faces.exists())
    return Fail(report, FileError::BadValue, path, 0, "there is no mesh to save");
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  out.Write("# Written by tavo, the mesh viewer\r\n");
  out.Print("# {} {}\r\n\r\n", mesh.vertexCount, mesh.faceCount);
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].pos;
    out.Print("v {:.12f} {:.12f} {:.12f}\r\n", p[0], p[1], p[2]);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    const MeshFace& face = mesh.faces[f];
    if (face.count < 3) continue;
    const int* v = face.verts;
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
    out.Write("f", 1);
    for (int l = 0; l < face.count; ++l) out.Print(" {}", v[l] + 1);
    out.Write("\r\n", 2);
  }
  return out.Commit(report);
}
