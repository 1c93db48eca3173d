// Wavefront OBJ: positions, texture coordinates, normals and faces with 1-based (or
// negative, relative) references. A line that ends in a backslash goes on on the next one.
// Lines are tokenized with NextToken. The texture coordinates become the corners' wedges:
// a vertex that its faces give different texture coordinates has a wedge for each.
#include <algorithm>
#include <cmath>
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
#include "WriterParts.h"

namespace {

// One face corner as the file gives it; 0 means absent, negative values are relative.
struct ObjRef {
  int v = 0, t = 0, n = 0;
};

inline bool IsWordChar(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// The keyword a line starts with, as NextToken would read it: 'v' for "v", 'n' for "vn",
// 't' for "vt", 'f' for "f", 0 for anything else.
inline char LineKeyword(const char* p, const char* end) {
  while (p < end && (unsigned char)*p >= 1 && (unsigned char)*p <= 32 && *p != '\n') ++p;
  if (end - p < 1) return 0;
  const char c = *p;
  if (c != 'v' && c != 'f') return 0;
  if (end - p >= 2 && IsWordChar((unsigned char)p[1])) {
    if (c == 'v' && (p[1] == 'n' || p[1] == 't') && (end - p < 3 || !IsWordChar((unsigned char)p[2]))) return p[1];
    return 0;
  }
  return c;
}

// Whether the line [p, lineEnd) ends in a backslash (before a carriage return), so that
// the next line continues it.
// The end of a line's text: before its carriage return, if any.
inline const char* TextEnd(const char* p, const char* lineEnd) {
  return lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
}

inline bool Continues(const char* p, const char* lineEnd) {
  lineEnd = TextEnd(p, lineEnd);
  return lineEnd > p && lineEnd[-1] == '\\';
}

// Whether a line that continues holds nothing but blanks before its backslash: the record's
// keyword then comes from a line after it, as the reader joins them.
inline bool BlankBeforeBackslash(const char* p, const char* lineEnd) {
  lineEnd = TextEnd(p, lineEnd);
  for (const char* c = p; c < lineEnd - 1; ++c)
    if ((unsigned char)*c < 1 || (unsigned char)*c > 32) return false;
  return true;
}

// Moves each piece's start past lines that continue a line before it, so that no piece
// begins inside a continued line.
void KeepContinuedLinesWhole(const char* text, std::size_t size, std::vector<std::size_t>& at) {
  for (std::size_t p = 1; p + 1 < at.size(); ++p) {
    at[p] = std::max(at[p], at[p - 1]);
    while (at[p] > 0 && at[p] < size) {
      const char* lineEnd = text + at[p] - 1;  // the '\n' before the piece
      const char* lineStart = lineEnd;
      while (lineStart > text && lineStart[-1] != '\n') --lineStart;
      if (!Continues(lineStart, lineEnd)) break;
      const void* nl = std::memchr(text + at[p], '\n', size - at[p]);
      at[p] = nl ? std::size_t(static_cast<const char*>(nl) - text) + 1 : size;
    }
  }
}

// Reads `count` numbers from the rest of a line.
bool ReadNumbers(const char** c, TokenView* t, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!NextToken(c, t) || !IsNumber(*t)) return false;
    out[i] = NumberOf(*t);
  }
  return true;
}

// Reads 1 to `most` numbers from the rest of a line; returns how many, 0 when the first is
// missing. A "#" ends the numbers.
int ReadSomeNumbers(const char** c, TokenView* t, double* out, int most) {
  int n = 0;
  for (; n < most; ++n) {
    const char* before = *c;
    if (!NextToken(c, t) || !IsNumber(*t)) {
      if (n > 0 && (t->kind == TK_END || t->kind == '#')) *c = before;
      return n > 0 && (t->kind == TK_END || t->kind == '#') ? n : 0;
    }
    out[n] = NumberOf(*t);
  }
  return n;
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

// Whether the face line's last word, before a comment, ends in "/": the file writes the
// empty slots of its references ("1// 2// 3//"), so that a "/" with a blank after it ends
// its reference.
bool EndsInSlash(const char* c) {
  const char* last = nullptr;
  for (; *c && *c != '#'; ++c)
    if ((unsigned char)*c > 32) last = c;
  return last && *last == '/';
}

// The face references of the rest of an "f" line: v, v/t, v/t/n or v//n, blanks allowed
// between the parts, empty slots allowed at a reference's end ("1//" is vertex 1); "#"
// ends the line. On Bad, `why` tells what was found.
FaceParse ParseFaceRefs(const char* c, TokenView& t, std::vector<ObjRef>& refs, std::string& why) {
  refs.clear();
  int trailingSlots = -1;  // whether empty slots end references: -1 not known yet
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
      bool blankAfter = false;
      while (have && t.kind == '/') {
        ++slot;
        blankAfter = (unsigned char)*c <= 32;
        have = NextToken(&c, &t);
      }
      if (slot > 2) {
        why = "a reference has more than three parts";
        return FaceParse::Bad;
      }
      // Empty slots at the line's end, or before a blank in a line written that way.
      if (!have || t.kind == '#') break;
      if (blankAfter && trailingSlots < 0) trailingSlots = EndsInSlash(c) ? 1 : 0;
      if (blankAfter && trailingSlots == 1) break;
      if (t.kind != TK_INT) {
        why = "expected an index after \"/\", found " + Describe(t);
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

// The counts of one piece of the file: its line ends and its "v", "vt", "vn" and "f" lines.
struct ObjCounts {
  long long lineEnds = 0, v = 0, vt = 0, vn = 0, f = 0;
};

ObjCounts CountObjLines(const char* p, const char* end) {
  ObjCounts c;
  bool keywordAhead = true;  // the joined line holds only blanks so far: its keyword is still to come
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    if (keywordAhead) switch (LineKeyword(p, lineEnd)) {
        case 'v': ++c.v; break;
        case 't': ++c.vt; break;
        case 'n': ++c.vn; break;
        case 'f': ++c.f; break;
        default: break;
      }
    const bool continues = Continues(p, lineEnd);
    keywordAhead = !continues || (keywordAhead && BlankBeforeBackslash(p, lineEnd));
    if (!nl) break;
    ++c.lineEnds;
    p = nl + 1;
  }
  return c;
}

// What one piece starts from (the counts of the pieces before it) and what it found.
struct ObjPiece {
  long firstLine = 1;           // number of the piece's first line
  long long vBefore = 0, vtBefore = 0, vnBefore = 0, fBefore = 0;
  long long fLines = 0;  // "f" lines in the piece
  // Results
  int faces = 0;                // faces read (fewer than the "f" lines when some are dropped)
  long long corners = 0;
  std::vector<int> cornerNormal;   // per corner of the piece; empty while no corner names a normal
  std::vector<int> cornerTexture;  // the same for texture coordinates
  long long maxForward = 0;     // largest vertex index beyond the vertices read so far
  long maxForwardLine = 0;
  bool uncolored = false;  // a vertex line without a colour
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
  KeepContinuedLinesWhole(text, size, plan.at);
  const std::vector<ObjCounts> counts = CountPieces(text, plan.at, CountObjLines);
  plan.piece.resize(plan.pieces);
  plan.faceWeights.assign(plan.pieces + 1, 0);
  ObjCounts& total = plan.total;
  for (std::size_t p = 0; p < plan.pieces; ++p) {
    ObjPiece& piece = plan.piece[p];
    piece.firstLine = long(total.lineEnds + 1);
    piece.vBefore = total.v;
    piece.vtBefore = total.vt;
    piece.vnBefore = total.vn;
    piece.fBefore = total.f;
    piece.fLines = counts[p].f;
    total.lineEnds += counts[p].lineEnds;
    total.v += counts[p].v;
    total.vt += counts[p].vt;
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
  ObjPieceReader(Mesh& mesh, std::vector<double>& textures, std::vector<double>& normals, SharedCorners& corners,
                 ObjPiece& piece)
      : m_mesh(mesh), m_textures(textures), m_normals(normals), m_corners(corners), m_piece(piece),
        m_positions(piece.vBefore), m_textureCount(piece.vtBefore), m_normalCount(piece.vnBefore), m_fLine(piece.fBefore),
        m_lineNo(piece.firstLine - 1) {}

  void Read(char* p, char* end, OrderedProgress& progress, std::size_t index, PieceCorners store);

 private:
  // Each reads the rest of its line after the keyword; false after recording a failure.
  bool Vertex(const char* c);
  bool Texture(const char* c);
  bool Normal(const char* c);
  bool Face(const char* c, PieceCorners& store);
  bool Corners(int* verts);
  void NoteReference(std::vector<int>& notes, int ref, long long read, std::size_t k);
  bool Fail(FileError code, const std::string& what) {
    m_piece.failed = true;
    m_piece.code = code;
    m_piece.line = m_lineNo;
    m_piece.what = what;
    return false;
  }

  Mesh& m_mesh;
  std::vector<double>& m_textures;  // 2 per "vt" line, in file order
  std::vector<double>& m_normals;   // 3 per "vn" line, in file order
  SharedCorners& m_corners;
  ObjPiece& m_piece;
  long long m_positions;     // vertices read before this line
  long long m_textureCount;  // texture coordinates read before this line
  long long m_normalCount;   // normals read before this line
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
    ++m_lineNo;
    // A line ending in a backslash is joined with the next: the backslash and the line
    // break become blanks. A failure names the first of the joined lines.
    long joined = 0;
    while (nl && Continues(p, lineEnd)) {
      char* slash = lineEnd - 1;
      if (*slash == '\r') --slash;
      *slash = ' ';
      *nl = ' ';
      nl = static_cast<char*>(std::memchr(nl + 1, '\n', std::size_t(end - (nl + 1))));
      lineEnd = nl ? nl : end;
      ++joined;
    }
    *lineEnd = '\0';  // the buffer keeps a terminating zero after its last byte
    const char* c = p;
    if (NextToken(&c, &m_t) && m_t.kind == TK_IDENT) {
      const bool ok = m_t.Is("v")    ? Vertex(c)
                      : m_t.Is("vt") ? Texture(c)
                      : m_t.Is("vn") ? Normal(c)
                      : m_t.Is("f")  ? Face(c, store)
                                     : true;
      if (!ok) return progress.Finish(index, handled, false);
    }
    m_lineNo += joined;
    handled += joined;
    ++handled;
    if ((handled & 1023) == 0) progress.Report(index, handled);
    if (!nl) break;
    p = nl + 1;
  }
  progress.Finish(index, handled, true);
}

// "v" x y z, and a colour r g b (0 ... 1) after them as many programs write it; a fourth
// number alone (a weight) is not used.
bool ObjPieceReader::Vertex(const char* c) {
  double xyz[3];
  if (!ReadNumbers(&c, &m_t, xyz, 3)) return Fail(FileError::BadNumber, "a vertex needs three coordinates, found " + Describe(m_t));
  if (!IsFinite3(xyz)) return Fail(FileError::BadValue, "vertex coordinate is not a finite number");
  if (m_positions >= m_mesh.vertexCount) return Fail(FileError::BadValue, "more vertex lines than counted");
  MeshVertex& v = m_mesh.vertices[std::ptrdiff_t(m_positions++)];
  std::copy(xyz, xyz + 3, v.pos);
  double rgb[4];
  if (ReadSomeNumbers(&c, &m_t, rgb, 4) == 3 && IsFinite3(rgb)) std::copy(rgb, rgb + 3, m_mesh.VertexColorData(m_positions - 1));
  else m_piece.uncolored = true;
  return true;
}

// "vt" u [v [w]]: v is 0 when it is missing; w is not used.
bool ObjPieceReader::Texture(const char* c) {
  double uv[3] = {0, 0, 0};
  if (!ReadSomeNumbers(&c, &m_t, uv, 3))
    return Fail(FileError::BadNumber, "a texture coordinate needs a number, found " + Describe(m_t));
  if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return Fail(FileError::BadValue, "texture coordinate is not a finite number");
  if (m_textureCount * 2 >= (long long)m_textures.size())
    return Fail(FileError::BadValue, "more texture coordinate lines than counted");
  std::copy(uv, uv + 2, m_textures.begin() + std::ptrdiff_t(m_textureCount) * 2);
  ++m_textureCount;
  return true;
}

bool ObjPieceReader::Normal(const char* c) {
  double n[3];
  if (!ReadNumbers(&c, &m_t, n, 3)) return Fail(FileError::BadNumber, "a normal needs three numbers, found " + Describe(m_t));
  if (!IsFinite3(n)) return Fail(FileError::BadValue, "normal component is not a finite number");
  if (m_normalCount * 3 >= (long long)m_normals.size()) return Fail(FileError::BadValue, "more normal lines than counted");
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

// Notes what corner k of the face being read names of a list of `read` entries (a normal
// or a texture coordinate): the 0-based entry, or -1 for none. The notes start with the
// first corner that names one.
void ObjPieceReader::NoteReference(std::vector<int>& notes, int ref, long long read, std::size_t k) {
  if (ref != 0) {
    if (notes.empty()) {
      // Room for a triangle's corners per face line at once, rather than growing (and
      // copying) as the notes come.
      notes.reserve(std::max(std::size_t(3 * m_piece.fLines), std::size_t(m_piece.corners) + k + 1));
      notes.assign(std::size_t(m_piece.corners) + k, -1);
    }
    const long long n = ref > 0 ? (long long)ref - 1 : read + ref;
    notes.push_back(n >= 0 && n <= 0x7fffffff ? int(n) : -1);
  } else if (!notes.empty()) {
    notes.push_back(-1);
  }
}

// The face's vertices from its references, and the normals and texture coordinates they name.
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
    NoteReference(m_piece.cornerNormal, ref.n, m_normalCount, k);
    NoteReference(m_piece.cornerTexture, ref.t, m_textureCount, k);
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
      mesh.MoveFaces(facesRead, int(r.fBefore), r.faces);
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

// Calls fn(corner, vertex, entry) for every face corner in face order with the entry of a
// list (normals or texture coordinates) that it names, -1 for none; `notes` picks the
// piece's notes of that list.
template <class Notes, class Fn>
void ForEachCornerEntry(const Mesh& mesh, const ObjPlan& plan, Notes notes, Fn fn) {
  int f = 0;
  long long corner = 0;
  for (const ObjPiece& r : plan.piece) {
    const std::vector<int>& note = notes(r);
    const int pieceEnd = f + r.faces;
    std::size_t k = 0;
    for (; f < pieceEnd; ++f) {
      const FaceView face = mesh.Face(f);
      for (int l = 0; l < face.count; ++l, ++k, ++corner) fn(corner, face.verts[l], note.empty() ? -1 : note[k]);
    }
  }
}

// Vertex normals: the mean of all normals referenced with each vertex (the normal itself
// when it is always the same one), kept only when every vertex has at least one.
void AverageNormals(Mesh& mesh, const ObjPlan& plan, const std::vector<double>& normals) {
  mesh.normalsGiven = normals.empty() ? 0 : 1;
  if (!mesh.normalsGiven) return;
  std::vector<int> uses(std::size_t(mesh.vertexCount), 0), first(std::size_t(mesh.vertexCount), -1);
  std::vector<char> mixed(std::size_t(mesh.vertexCount), 0);
  const long long normalCount = (long long)normals.size() / 3;
  ForEachCornerEntry(mesh, plan, [](const ObjPiece& r) -> const std::vector<int>& { return r.cornerNormal; },
                     [&](long long, int v, int n) {
                       if (n < 0 || n >= normalCount) return;
                       double* vn = mesh.vertices[v].normal;
                       const double* src = normals.data() + 3 * std::size_t(n);
                       for (int k = 0; k < 3; ++k) vn[k] += src[k];
                       ++uses[std::size_t(v)];
                       if (first[std::size_t(v)] < 0) first[std::size_t(v)] = n;
                       else if (first[std::size_t(v)] != n) mixed[std::size_t(v)] = 1;
                     });
  for (int v = 0; v < mesh.vertexCount; ++v)
    if (uses[std::size_t(v)] == 0) mesh.normalsGiven = 0;
  for (int v = 0; v < mesh.vertexCount; ++v) {
    double* vn = mesh.vertices[v].normal;
    if (mesh.normalsGiven && !mixed[std::size_t(v)])
      std::copy(normals.begin() + 3 * first[std::size_t(v)], normals.begin() + 3 * first[std::size_t(v)] + 3, vn);
    else
      for (int k = 0; k < 3; ++k) vn[k] = mesh.normalsGiven ? vn[k] / uses[std::size_t(v)] : 0.0;
  }
}

// The texture coordinates of the corners as wedges: each vertex gets one per different
// texture coordinate its corners name (and one for corners that name none), the first of
// them its own wedge and the others after the vertices' wedges. `cornerWedges` receives
// each corner's wedge when some vertex has more than one, and stays empty otherwise.
bool MakeTextureWedges(Mesh& mesh, const ObjPlan& plan, const std::vector<double>& textures, std::vector<int>& cornerWedges) {
  bool any = false;
  for (const ObjPiece& r : plan.piece) any = any || !r.cornerTexture.empty();
  if (!any) return true;
  struct Group {
    double u, v;
    int wedge, next;  // next: the vertex's next group, or -1
    bool has;
  };
  std::vector<int> head(std::size_t(mesh.vertexCount), -1);
  std::vector<Group> groups;
  std::vector<int> wedgeOf;
  wedgeOf.reserve(std::size_t(mesh.halfEdgeCount > 0 ? mesh.halfEdgeCount : 0));
  int extra = 0;
  const long long textureCount = (long long)textures.size() / 2;
  ForEachCornerEntry(mesh, plan, [](const ObjPiece& r) -> const std::vector<int>& { return r.cornerTexture; },
                     [&](long long, int vertex, int t) {
                       const bool has = t >= 0 && t < textureCount;
                       const double u = has ? textures[2 * std::size_t(t)] : 0, v = has ? textures[2 * std::size_t(t) + 1] : 0;
                       int g = head[std::size_t(vertex)];
                       while (g >= 0 && !(groups[std::size_t(g)].has == has && groups[std::size_t(g)].u == u &&
                                          groups[std::size_t(g)].v == v))
                         g = groups[std::size_t(g)].next;
                       if (g < 0) {
                         const int wedge = head[std::size_t(vertex)] < 0 ? vertex : mesh.vertexCount + extra++;
                         groups.push_back({u, v, wedge, head[std::size_t(vertex)], has});
                         g = int(groups.size()) - 1;
                         head[std::size_t(vertex)] = g;
                       }
                       wedgeOf.push_back(groups[std::size_t(g)].wedge);
                     });
  if (extra > 0 ? !mesh.CreateCornerWedges(extra) : !mesh.CreateWedges(mesh.vertexCount)) return false;
  for (int v = 0; v < mesh.vertexCount; ++v)
    for (int g = head[std::size_t(v)]; g >= 0; g = groups[std::size_t(g)].next) {
      Wedge& w = mesh.wedges[groups[std::size_t(g)].wedge];
      w.vertex = v;
      w.uv[0] = groups[std::size_t(g)].u;
      w.uv[1] = groups[std::size_t(g)].v;
      w.hasUV = groups[std::size_t(g)].has;
    }
  if (extra > 0) cornerWedges = std::move(wedgeOf);
  return true;
}

}  // namespace

int ReadObj(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  // The file is read in pieces that start at line starts (one piece without threads).
  ObjPlan plan = PlanPieces(data.data(), data.size());
  ProgressBar bar("Loading...", 40, long(plan.total.lineEnds + 1) / 50, true, 0);
  if (plan.total.v > 0x7fffffffLL || plan.total.f > 0x7fffffffLL)
    return Fail(report, FileError::TooLarge, name, 0, "the file has more vertices or faces than a mesh can hold");
  SharedCorners corners(mesh);
  std::vector<double> normals, textures;
  try {
    normals.resize(std::size_t(plan.total.vn) * 3);
    textures.resize(std::size_t(plan.total.vt) * 2);
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  }
  if (!mesh.CreateVertices(int(plan.total.v)) || !mesh.CreateVertexColors() || !mesh.CreateFaces(int(plan.total.f)) ||
      !corners.Reserve(std::size_t(std::min<long long>(plan.total.f * 3, (long long)data.size()))))
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");

  OrderedProgress progress(bar, plan.pieces, ObjSteps);
  RunPieces(plan.pieces, progress, [&](std::size_t p) {
    PieceCorners store;
    corners.Share(plan.faceWeights, p, &store.next, &store.end);
    ObjPieceReader reader(mesh, textures, normals, corners, plan.piece[p]);
    reader.Read(data.data() + plan.at[p], data.data() + plan.at[p + 1], progress, p, store);
  });
  for (const ObjPiece& r : plan.piece)
    if (r.failed) return FailClear(mesh, report, r.code, name, r.line, r.what);
  data.Free();
  // Normals and texture coordinates go into the mesh through arrays that cannot take the
  // place of the file's pages (which a load keeps for its later arrays): those pages go
  // back first, so that they do not add to the peak.
  if (plan.total.vt > 0 || plan.total.vn > 0) BlockReuse::ReleaseKept();
  if (!JoinPieces(mesh, plan, name, report)) return 0;
  mesh.fitRule = FitRule::UnitCube;
  // Colours are kept when every vertex line gives one.
  mesh.colorsGiven = mesh.vertexCount > 0 ? 1 : 0;
  for (const ObjPiece& r : plan.piece)
    if (r.uncolored) mesh.colorsGiven = 0;
  if (!mesh.colorsGiven) mesh.vertexColors.Free();
  AverageNormals(mesh, plan, normals);
  std::vector<int> cornerWedges;
  try {
    if (!MakeTextureWedges(mesh, plan, textures, cornerWedges))
      return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the texture coordinates");
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the texture coordinates");
  }
  if (report && plan.pieces > 1) report->readInPieces = true;
  if (!FinishMesh(mesh, name, report)) return 0;
  if (!cornerWedges.empty() && !mesh.SetCornerWedges(cornerWedges.data()))
    return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the texture coordinates");
  return 1;
}

int WriteObj(Mesh& mesh, const char* path, FileReport* report) {
  if (!mesh.vertices.exists() || !mesh.faces.exists())
    return Fail(report, FileError::BadValue, path, 0, "there is no mesh to save");
  const WrittenVertices written(mesh);
  // One "vt" line per wedge with a texture coordinate, numbered in wedge order.
  std::vector<int> texture(std::size_t(mesh.wedgeCount), 0);
  int textures = 0;
  for (int w = 0; w < mesh.wedgeCount; ++w)
    if (mesh.WedgeHasUV(w)) texture[std::size_t(w)] = ++textures;
  const bool normals = mesh.normalsGiven != 0;
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  text.Put("# Written by tavo, the mesh viewer\r\n");
  text.Print("# {} {}\r\n\r\n", written.Count(), mesh.faceCount);
  // Numbers in the shortest text that reads back the same.
  for (int i = 0; i < written.Count(); ++i) {
    const MeshVertex& v = mesh.vertices[written.Source(i)];
    text.Print("v {} {} {}", v.pos[0], v.pos[1], v.pos[2]);
    if (mesh.colorsGiven) {
      const double* color = mesh.VertexColor(written.Source(i));
      text.Print(" {} {} {}", color[0], color[1], color[2]);
    }
    text.Put("\r\n");
    text.Flush(out);
  }
  for (int w = 0; w < mesh.wedgeCount; ++w)
    if (texture[std::size_t(w)]) {
      text.Print("vt {} {}\r\n", mesh.WedgeUV(w)[0], mesh.WedgeUV(w)[1]);
      text.Flush(out);
    }
  for (int i = 0; normals && i < written.Count(); ++i) {
    const double* n = mesh.vertices[written.Source(i)].normal;
    text.Print("vn {} {} {}\r\n", n[0], n[1], n[2]);
    text.Flush(out);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    const FaceView face = mesh.Face(f);
    if (face.count < 3) continue;
    const int a = written.Of(face.verts[0]), b = written.Of(face.verts[1]), c = written.Of(face.verts[2]);
    if (a == b || b == c || a == c) continue;
    text.Put("f");
    for (int l = 0; l < face.count; ++l) {
      const int v = written.Of(face.verts[l]) + 1;
      const int t = texture[std::size_t(CornerWedge(mesh, f, l))];
      if (t && normals) text.Print(" {}/{}/{}", v, t, v);
      else if (t) text.Print(" {}/{}", v, t);
      else if (normals) text.Print(" {}//{}", v, v);
      else text.Print(" {}", v);
    }
    text.Put("\r\n");
    text.Flush(out);
  }
  text.Flush(out, true);
  if (!out.Commit(report)) return 0;
  if (report)
    report->warning = LossWarning(mesh, path, "OBJ", kKeepsNormals | kKeepsVertexColors | kKeepsTexture | kKeepsLoneVertices);
  return 1;
}
