// Wavefront OBJ: positions, normals and faces with 1-based (or negative, relative)
// references; texture coordinates are read past. Lines are tokenized with NextToken.
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Progress.h"
#include "TextScan.h"

namespace {

// One face corner as the file gives it; 0 means absent, negative values are relative.
struct ObjRef {
  int v = 0, t = 0, n = 0;
};

inline bool IsWordChar(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// The keyword a line starts with, as NextToken would read it: 'v' for "v", 'f' for "f",
// 0 for anything else.
inline char LineKeyword(const char* p, const char* end) {
  while (p < end && (unsigned char)*p >= 1 && (unsigned char)*p <= 32 && *p != '\n') ++p;
  if (end - p < 1) return 0;
  const char c = *p;
  if (c != 'v' && c != 'f') return 0;
  if (end - p >= 2 && IsWordChar((unsigned char)p[1])) return 0;
  return c;
}

inline bool IsNumberToken(const Token& t) { return t.kind == TK_INT || t.kind == TK_REAL; }
inline double NumberOf(const Token& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }

// Reads `count` numbers from the rest of a line.
bool ReadNumbers(const char** c, Token* t, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!NextToken(c, t) || !IsNumberToken(*t)) return false;
    out[i] = NumberOf(*t);
  }
  return true;
}

std::string Describe(const Token& t) {
  if (t.kind == TK_END) return "the line end";
  if (t.kind == TK_IDENT) return "\"" + t.text + "\"";
  if (t.kind == TK_REAL) return fmt::format("the number {} (not a whole number)", t.realValue);
  if (t.kind == TK_INT) return fmt::format("{}", t.intValue);
  if (t.kind >= 33 && t.kind < 127) return fmt::format("\"{}\"", char(t.kind));
  return fmt::format("the byte {}", t.kind);
}

enum class FaceParse { Ok, TooFew, Bad };

// The face references of the rest of an "f" line: v, v/t, v/t/n or v//n, blanks allowed
// between the parts; "#" ends the line. On Bad, `why` tells what was found.
FaceParse ParseFaceRefs(const char* c, Token& t, std::vector<ObjRef>& refs, std::string& why) {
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

}  // namespace

int ReadObj(Mesh& mesh, const char* path, FileReport* report) {
  std::string data;
  if (!ReadWholeFile(path, data, report)) return 0;

  // First pass: the number of lines (for the progress range) and of "v" and "f" lines,
  // so that the vertex and face arrays are allocated once with their final size.
  long lineReads = 1;
  long long vLines = 0, fLines = 0;
  {
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      const char* lineEnd = nl ? nl : end;
      const char k = LineKeyword(p, lineEnd);
      vLines += k == 'v';
      fLines += k == 'f';
      if (!nl) break;
      ++lineReads;
      p = nl + 1;
    }
  }
  ProgressBar progress("Loading...", 40, lineReads / 50, true, 0);
  if (vLines > 0x7fffffffLL || fLines > 0x7fffffffLL)
    return Fail(report, FileError::TooLarge, path, 0, "the file has more vertices or faces than a mesh can hold");
  if (!mesh.CreateVertices(int(vLines)) || !mesh.CreateFaces(int(fLines)) ||
      !mesh.ReserveCorners(std::min<long long>(fLines * 3, (long long)data.size())))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");

  std::vector<double> normals;          // 3 per "vn" line
  std::vector<int> cornerNormal;        // 0-based normal per corner (-1 none); empty until one is named
  long long corners = 0;
  int positions = 0, facesRead = 0;
  long long maxForward = 0;             // largest vertex index beyond the vertices read so far
  long maxForwardLine = 0;
  std::vector<ObjRef> refs;
  std::string why;
  Token t;

  char* p = data.data();
  char* end = p + data.size();
  long lineNo = 0;
  while (p < end || lineNo == 0) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', std::size_t(end - p)));
    char* lineEnd = nl ? nl : end;
    *lineEnd = '\0';  // the string keeps a terminating zero after its last byte
    ++lineNo;
    const char* c = p;
    if (NextToken(&c, &t) && t.kind == TK_IDENT) {
      if (t.text == "v") {
        double xyz[3];
        if (!ReadNumbers(&c, &t, xyz, 3))
          return FailClear(mesh, report, FileError::BadNumber, path, lineNo,
                           "a vertex needs three coordinates, found " + Describe(t));
        if (!IsFinite3(xyz))
          return FailClear(mesh, report, FileError::BadValue, path, lineNo, "vertex coordinate is not a finite number");
        if (positions >= mesh.vertexCount)
          return FailClear(mesh, report, FileError::BadValue, path, lineNo, "more vertex lines than counted");
        double* pos = mesh.vertices[positions++].pos;
        pos[0] = xyz[0];
        pos[1] = xyz[1];
        pos[2] = xyz[2];
      } else if (t.text == "vn") {
        double n[3];
        if (!ReadNumbers(&c, &t, n, 3))
          return FailClear(mesh, report, FileError::BadNumber, path, lineNo,
                           "a normal needs three numbers, found " + Describe(t));
        if (!IsFinite3(n))
          return FailClear(mesh, report, FileError::BadValue, path, lineNo, "normal component is not a finite number");
        normals.insert(normals.end(), n, n + 3);
      } else if (t.text == "f") {
        const FaceParse r = ParseFaceRefs(c, t, refs, why);
        if (r == FaceParse::Bad)
          return FailClear(mesh, report, FileError::BadNumber, path, lineNo, "cannot read the face: " + why);
        if (r == FaceParse::Ok) {
          if (refs.size() > std::size_t(kMaxFaceCorners))
            return FailClear(mesh, report, FileError::TooLarge, path, lineNo,
                             fmt::format("a face has {} corners; a face can have at most {}", refs.size(), kMaxFaceCorners));
          if (facesRead >= mesh.faceCount || !mesh.SetFaceSize(facesRead, int(refs.size())))
            return FailClear(mesh, report, FileError::OutOfMemory, path, lineNo, "not enough memory for the faces");
          int* verts = mesh.faces[facesRead].verts;
          const long long normalCount = (long long)normals.size() / 3;
          for (std::size_t k = 0; k < refs.size(); ++k) {
            const ObjRef& ref = refs[k];
            long long v = ref.v > 0 ? (long long)ref.v - 1 : (long long)positions + ref.v;
            if (v < 0)
              return FailClear(mesh, report, FileError::IndexOutOfRange, path, lineNo,
                               fmt::format("relative vertex index {} reaches before the first vertex ({} read so far)", ref.v, positions));
            if (v >= positions && v + 1 > maxForward) {
              maxForward = v + 1;
              maxForwardLine = lineNo;
            }
            verts[k] = int(v);
            if (ref.n != 0) {
              if (cornerNormal.empty()) cornerNormal.assign(std::size_t(corners) + k, -1);
              long long n = ref.n > 0 ? (long long)ref.n - 1 : normalCount + ref.n;
              cornerNormal.push_back(n >= 0 ? int(n) : -1);
            } else if (!cornerNormal.empty()) {
              cornerNormal.push_back(-1);
            }
          }
          corners += (long long)refs.size();
          ++facesRead;
        }
      }
    }
    if (lineNo % 50 == 0) progress.Step();
    if (!nl) break;
    p = nl + 1;
  }
  mesh.faceCount = facesRead;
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
    if (!cornerNormal.empty()) {
      std::size_t k = 0;
      for (int f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        for (int l = 0; l < face.count; ++l, ++k) {
          const int n = cornerNormal[k];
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
