// Wavefront OBJ: positions, normals and faces with 1-based (or negative, relative)
// references; texture coordinates are read past. Lines are tokenized with NextToken.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "Parallel.h"
#include "Progress.h"
#include "TextPieces.h"
#include "TextOut.h"
#include "TextScan.h"
#include "Tokenizer.h"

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

// Reads `count` numbers from the rest of a line.
bool ReadNumbers(const char** c, TokenView* t, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!NextToken(c, t) || !IsNumber(*t)) return false;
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

// The file cut into pieces and what each starts from; the counts of the whole file.
struct ObjPlan {
  std::size_t pieces = 1;
  std::vector<std::size_t> at;
  std::vector<ObjPiece> piece;
  std::vector<long long> faceWeights;  // "f" lines before each piece, for the corner storage
  ObjCounts total;
};

// The number of lines (for the progress range) and of "v", "vn" and "f" lines per piece,
// so that the vertex and face arrays are allocated once with their final size and every
// piece knows where its vertices, normals and faces go.
ObjPlan PlanPieces(const char* text, std::size_t size) {
  ObjPlan plan;
  plan.pieces = TextPieceCount(size);
  plan.at = SplitAtLines(text, size, plan.pieces);
  const std::vector<ObjCounts> counts = CountPieces(text, plan.at, CountObjLines);
  plan.piece.resize(plan.pieces);
  plan.faceWeights.assign(plan.pieces + 1, 0);
  ObjCounts& total = plan.total;
  for (std::size_t p = 0; p < plan.pieces; ++p) {
    ObjPiece& piece = plan.piece[p];
    piece.firstLine = long(total.lineEnds + 1);
    piece.vBefore = total.v;
    piece.vnBefore = total.vn;
    piece.fBefore = total.f;
    total.lineEnds += counts[p].lineEnds;
    total.v += counts[p].v;
    total.vn += counts[p].vn;
    total.f += counts[p].f;
    plan.faceWeights[p + 1] = total.f;
  }
  return plan;
}

// Reads the lines of one piece into the mesh from the piece's start state; stops at the
// first failure, which it records.
class ObjPieceReader {
 public:
  ObjPieceReader(Mesh& mesh, std::vector<double>& normals, SharedCorners& corners, ObjPiece& piece)
      : m_mesh(mesh), m_normals(normals), m_corners(corners), m_piece(piece), m_positions(piece.vBefore),
        m_normalCount(piece.vnBefore), m_fLine(piece.fBefore), m_lineNo(piece.firstLine - 1) {}

  void Read(char* p, char* end, OrderedProgress& progress, std::size_t index, PieceCorners store);

 private:
  // Each reads the rest of its line after the keyword; false after recording a failure.
  bool Vertex(const char* c);
  bool Normal(const char* c);
  bool Face(const char* c, PieceCorners& store);
  bool Corners(int* verts);
  bool Fail(FileError code, const std::string& what) {
    m_piece.failed = true;
    m_piece.code = code;
    m_piece.line = m_lineNo;
    m_piece.what = what;
    return false;
  }

  Mesh& m_mesh;
  std::vector<double>& m_normals;  // 3 per "vn" line, in file order
  SharedCorners& m_corners;
  ObjPiece& m_piece;
  long long m_positions;    // vertices read before this line
  long long m_normalCount;  // normals read before this line
  long long m_fLine;        // "f" lines before this line
  long m_lineNo;
  TokenView m_t;
  std::vector<ObjRef> m_refs;
  std::string m_why;
};

void ObjPieceReader::Read(char* p, char* end, OrderedProgress& progress, std::size_t index, PieceCorners store) {
  long handled = 0;
  while (p < end) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', std::size_t(end - p)));
    char* lineEnd = nl ? nl : end;
    *lineEnd = '\0';  // the buffer keeps a terminating zero after its last byte
    ++m_lineNo;
    const char* c = p;
    if (NextToken(&c, &m_t) && m_t.kind == TK_IDENT) {
      const bool ok = m_t.Is("v") ? Vertex(c) : m_t.Is("vn") ? Normal(c) : m_t.Is("f") ? Face(c, store) : true;
      if (!ok) return progress.Finish(index, handled, false);
    }
    ++handled;
    if ((handled & 1023) == 0) progress.Report(index, handled);
    if (!nl) break;
    p = nl + 1;
  }
  progress.Finish(index, handled, true);
}

bool ObjPieceReader::Vertex(const char* c) {
  double xyz[3];
  if (!ReadNumbers(&c, &m_t, xyz, 3)) return Fail(FileError::BadNumber, "a vertex needs three coordinates, found " + Describe(m_t));
  if (!IsFinite3(xyz)) return Fail(FileError::BadValue, "vertex coordinate is not a finite number");
  if (m_positions >= m_mesh.vertexCount) return Fail(FileError::BadValue, "more vertex lines than counted");
  std::copy(xyz, xyz + 3, m_mesh.vertices[std::ptrdiff_t(m_positions++)].pos);
  return true;
}

bool ObjPieceReader::Normal(const char* c) {
  double n[3];
  if (!ReadNumbers(&c, &m_t, n, 3)) return Fail(FileError::BadNumber, "a normal needs three numbers, found " + Describe(m_t));
  if (!IsFinite3(n)) return Fail(FileError::BadValue, "normal component is not a finite number");
  std::copy(n, n + 3, m_normals.begin() + std::ptrdiff_t(m_normalCount) * 3);
  ++m_normalCount;
  return true;
}

// A face of fewer than three references is dropped.
bool ObjPieceReader::Face(const char* c, PieceCorners& store) {
  const FaceParse r = ParseFaceRefs(c, m_t, m_refs, m_why);
  if (r == FaceParse::Bad) return Fail(FileError::BadNumber, "cannot read the face: " + m_why);
  if (r == FaceParse::Ok) {
    if (m_refs.size() > std::size_t(kMaxFaceCorners))
      return Fail(FileError::TooLarge,
                  fmt::format("a face has {} corners; a face can have at most {}", m_refs.size(), kMaxFaceCorners));
    int* storage = store.Take(m_corners, int(m_refs.size()));
    if (m_fLine >= m_mesh.faceCount || !storage) return Fail(FileError::OutOfMemory, "not enough memory for the faces");
    m_mesh.SetFaceCorners(int(m_piece.fBefore) + m_piece.faces, int(m_refs.size()), storage);
    if (!Corners(storage)) return false;
    m_piece.corners += (long long)m_refs.size();
    ++m_piece.faces;
  }
  ++m_fLine;
  return true;
}

// The face's vertices from its references, and the normals they name.
bool ObjPieceReader::Corners(int* verts) {
  for (std::size_t k = 0; k < m_refs.size(); ++k) {
    const ObjRef& ref = m_refs[k];
    const long long v = ref.v > 0 ? (long long)ref.v - 1 : m_positions + ref.v;
    if (v < 0)
      return Fail(FileError::IndexOutOfRange,
                  fmt::format("relative vertex index {} reaches before the first vertex ({} read so far)", ref.v, m_positions));
    if (v >= m_positions && v + 1 > m_piece.maxForward) {
      m_piece.maxForward = v + 1;
      m_piece.maxForwardLine = m_lineNo;
    }
    verts[k] = int(v);
    std::vector<int>& cornerNormal = m_piece.cornerNormal;
    if (ref.n != 0) {
      if (cornerNormal.empty()) cornerNormal.assign(std::size_t(m_piece.corners) + k, -1);
      const long long n = ref.n > 0 ? (long long)ref.n - 1 : m_normalCount + ref.n;
      cornerNormal.push_back(n >= 0 ? int(n) : -1);
    } else if (!cornerNormal.empty()) {
      cornerNormal.push_back(-1);
    }
  }
  return true;
}

long ObjSteps(long lines) { return lines / 50; }

// Faces of dropped lines leave gaps at the ends of their pieces' ranges: the faces move
// together. A face naming a vertex beyond all of them fails with the first such line.
int JoinPieces(Mesh& mesh, const ObjPlan& plan, const char* name, FileReport* report) {
  int facesRead = 0;
  long long maxForward = 0;
  long maxForwardLine = 0;
  for (const ObjPiece& r : plan.piece) {
    if (facesRead != int(r.fBefore))
      std::memmove(&mesh.faces[facesRead], &mesh.faces[std::ptrdiff_t(r.fBefore)], std::size_t(r.faces) * sizeof(MeshFace));
    facesRead += r.faces;
    if (r.maxForward > maxForward) {
      maxForward = r.maxForward;
      maxForwardLine = r.maxForwardLine;
    }
  }
  mesh.faceCount = facesRead;
  if (maxForward > plan.total.v)
    return FailClear(mesh, report, FileError::IndexOutOfRange, name, maxForwardLine,
                     fmt::format("a face names vertex {}, but the file has only {} vertices", maxForward, plan.total.v));
  return 1;
}

// Vertex normals: the mean of all normals referenced with each vertex, kept only when
// every vertex has at least one.
void AverageNormals(Mesh& mesh, const ObjPlan& plan, const std::vector<double>& normals) {
  mesh.normalsGiven = normals.empty() ? 0 : 1;
  if (!mesh.normalsGiven) return;
  std::vector<int> uses(std::size_t(mesh.vertexCount), 0);
  const long long normalCount = (long long)normals.size() / 3;
  int f = 0;
  for (const ObjPiece& r : plan.piece) {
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

}  // namespace

int ReadObj(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  // The file is read in pieces that start at line starts (one piece without threads).
  ObjPlan plan = PlanPieces(data.data(), data.size());
  ProgressBar bar("Loading...", 40, long(plan.total.lineEnds + 1) / 50, true, 0);
  if (plan.total.v > 0x7fffffffLL || plan.total.f > 0x7fffffffLL)
    return Fail(report, FileError::TooLarge, name, 0, "the file has more vertices or faces than a mesh can hold");
  SharedCorners corners(mesh);
  std::vector<double> normals;
  try {
    normals.resize(std::size_t(plan.total.vn) * 3);
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  }
  if (!mesh.CreateVertices(int(plan.total.v)) || !mesh.CreateFaces(int(plan.total.f)) ||
      !corners.Reserve(std::size_t(std::min<long long>(plan.total.f * 3, (long long)data.size())) * 2))
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");

  OrderedProgress progress(bar, plan.pieces, ObjSteps);
  RunPieces(plan.pieces, progress, [&](std::size_t p) {
    PieceCorners store;
    corners.Share(plan.faceWeights, p, &store.next, &store.end);
    ObjPieceReader reader(mesh, normals, corners, plan.piece[p]);
    reader.Read(data.data() + plan.at[p], data.data() + plan.at[p + 1], progress, p, store);
  });
  for (const ObjPiece& r : plan.piece)
    if (r.failed) return FailClear(mesh, report, r.code, name, r.line, r.what);
  data.Free();
  if (!JoinPieces(mesh, plan, name, report)) return 0;
  mesh.Normalize();
  AverageNormals(mesh, plan, normals);
  if (report && plan.pieces > 1) report->readInPieces = true;
  return FinishMesh(mesh, name, report);
}

int WriteObj(Mesh& mesh, const char* path, FileReport* report) {
  if (!mesh.vertices.exists() || !mesh.faces.exists())
    return Fail(report, FileError::BadValue, path, 0, "there is no mesh to save");
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  text.Put("# Written by tavo, the mesh viewer\r\n");
  text.Print("# {} {}\r\n\r\n", mesh.vertexCount, mesh.faceCount);
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].pos;
    text.Print("v {:.12f} {:.12f} {:.12f}\r\n", p[0], p[1], p[2]);
    text.Flush(out);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    const MeshFace& face = mesh.faces[f];
    if (face.count < 3) continue;
    const int* v = face.verts;
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
    text.Put("f");
    for (int l = 0; l < face.count; ++l) text.Print(" {}", v[l] + 1);
    text.Put("\r\n");
    text.Flush(out);
  }
  text.Flush(out, true);
  return out.Commit(report);
}
