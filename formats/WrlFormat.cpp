// VRML (".wrl"). Two layouts are read:
// - the bare lists of a polygon set: a comma-separated point list (x y z, x y z, ...)
//   followed by an index list in which -1 ends each face (0, 1, 2, -1, ...);
// - VRML 1.0 and 2.0 files: the "point [ ... ]" list of every Coordinate (Coordinate3)
//   node becomes vertices, the "coordIndex [ ... ]" list of every IndexedFaceSet becomes
//   faces. A face set uses the coordinates of its own "coord" field (a node or a USE of
//   a DEF'd one), otherwise the coordinates defined last before it (VRML 1.0 state); its
//   indices are offset by the vertices of the lists before them. Transforms, colours,
//   normals and texture coordinates are not read.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "TextScan.h"

namespace {

struct WrlMesh {
  std::vector<double> positions;  // 3 per vertex
  std::vector<int> corners;       // global vertex indices, face after face
  std::vector<int> faceSizes;
};

bool AddFace(WrlMesh& m, std::size_t start) {
  const std::size_t n = m.corners.size() - start;
  if (n == 0) return true;
  if (n > std::size_t(kMaxFaceCorners)) return false;
  m.faceSizes.push_back(int(n));
  return true;
}

// After a value of a bare list: blanks, then a "," when another value follows.
bool TakeComma(TextCursor& c) {
  c.SkipBlanks();
  if (c.p < c.end && *c.p == ',') {
    ++c.p;
    return true;
  }
  return false;
}

int ReadBareLists(TextCursor& c, WrlMesh& m, const char* path, FileReport* report) {
  do {
    double xyz[3];
    for (int k = 0; k < 3; ++k)
      if (!ExpectReal(c, &xyz[k], path, report, [&] { return fmt::format("coordinate {} of point {}", k + 1, m.positions.size() / 3 + 1); }))
        return 0;
    m.positions.insert(m.positions.end(), xyz, xyz + 3);
  } while (TakeComma(c));
  const long long vertices = (long long)m.positions.size() / 3;
  std::size_t start = 0;
  while (true) {
    c.SkipSpace();
    if (c.AtEnd()) break;  // the last face may lack its -1
    long long v = 0;
    if (!c.ReadInt(&v))
      return Fail(report, FileError::BadNumber, path, c.line, "cannot read a vertex index: found " + c.Word());
    if (v == -1) {
      if (!AddFace(m, start))
        return Fail(report, FileError::TooLarge, path, c.line, fmt::format("a face has more than {} corners", kMaxFaceCorners));
      start = m.corners.size();
      if (!TakeComma(c)) break;
      continue;
    }
    if (v < 0 || v >= vertices)
      return Fail(report, FileError::IndexOutOfRange, path, c.line,
                  fmt::format("vertex index {} does not name one of the {} points", v, vertices));
    m.corners.push_back(int(v));
    TakeComma(c);
  }
  if (!AddFace(m, start))
    return Fail(report, FileError::TooLarge, path, c.line, fmt::format("a face has more than {} corners", kMaxFaceCorners));
  return 1;
}

// ---- VRML files

enum class Tok { End, Word, Open, Close, OpenList, CloseList };

struct VrmlScanner {
  TextCursor& c;
  std::string word;

  // Skips white space, commas (white space in VRML), comments and strings.
  void Skip() {
    while (true) {
      c.SkipSpace('#');
      if (c.p < c.end && *c.p == ',') {
        ++c.p;
        continue;
      }
      if (c.p < c.end && *c.p == '"') {
        ++c.p;
        while (c.p < c.end && *c.p != '"') {
          if (*c.p == '\\' && c.p + 1 < c.end) ++c.p;
          if (*c.p == '\n') ++c.line;
          ++c.p;
        }
        if (c.p < c.end) ++c.p;
        continue;
      }
      break;
    }
  }
  Tok Next() {
    Skip();
    if (c.AtEnd()) return Tok::End;
    const char ch = *c.p;
    if (ch == '{') { ++c.p; return Tok::Open; }
    if (ch == '}') { ++c.p; return Tok::Close; }
    if (ch == '[') { ++c.p; return Tok::OpenList; }
    if (ch == ']') { ++c.p; return Tok::CloseList; }
    const char* w = c.p;
    while (c.p < c.end && (unsigned char)*c.p > 32 && !std::strchr("{}[],\"#", *c.p)) ++c.p;
    word.assign(w, c.p);
    return Tok::Word;
  }
  // True when the next token is "[" (consumed then).
  bool OpensList() {
    Skip();
    if (c.p < c.end && *c.p == '[') {
      ++c.p;
      return true;
    }
    return false;
  }
};

struct PointList {
  long long offset = 0;  // vertices before it
  long long count = 0;
};

struct Frame {
  std::string type;
  std::string defName;
  int pointList = -1;  // Coordinate node: its list; IndexedFaceSet: the list of its coord field
  std::vector<long long> indices;  // IndexedFaceSet: its coordIndex values
  long indexLine = 0;
};

bool IsCoordinateNode(const std::string& t) { return t == "Coordinate" || t == "Coordinate3"; }

// Faces of a closed IndexedFaceSet, with the point list it uses.
int EmitFaces(const Frame& f, const PointList* list, WrlMesh& m, const char* path, FileReport* report) {
  if (f.indices.empty()) return 1;
  if (!list)
    return Fail(report, FileError::IndexOutOfRange, path, f.indexLine, "a coordIndex list without coordinates before it");
  std::size_t start = m.corners.size();
  for (long long v : f.indices) {
    if (v == -1) {
      if (!AddFace(m, start))
        return Fail(report, FileError::TooLarge, path, f.indexLine, fmt::format("a face has more than {} corners", kMaxFaceCorners));
      start = m.corners.size();
      continue;
    }
    if (v < 0 || v >= list->count)
      return Fail(report, FileError::IndexOutOfRange, path, f.indexLine,
                  fmt::format("coordIndex {} does not name one of the {} points of its coordinates", v, list->count));
    m.corners.push_back(int(list->offset + v));
  }
  if (!AddFace(m, start))
    return Fail(report, FileError::TooLarge, path, f.indexLine, fmt::format("a face has more than {} corners", kMaxFaceCorners));
  return 1;
}

int ReadVrml(TextCursor& c, WrlMesh& m, const char* path, FileReport* report) {
  VrmlScanner s{c, {}};
  std::vector<Frame> stack;
  std::vector<PointList> lists;
  std::map<std::string, int> defs;  // DEF name of a Coordinate node -> its list
  int latest = -1;                  // the list defined last
  std::string w1, w2, w3;           // the three words before the current token
  while (true) {
    const Tok t = s.Next();
    if (t == Tok::End) {
      if (!stack.empty())
        return Fail(report, FileError::Truncated, path, c.line,
                    fmt::format("the file ends inside {} (a \"}}\" is missing)",
                                stack.back().type.empty() ? std::string("a node") : "a " + stack.back().type + " node"));
      break;
    }
    if (t == Tok::Open) {
      Frame f;
      f.type = w1;
      if (w3 == "DEF") f.defName = w2;  // "DEF name Type {"
      stack.push_back(std::move(f));
      w1.clear();
      w2.clear();
      w3.clear();
      continue;
    }
    if (t == Tok::Close) {
      if (stack.empty()) continue;
      Frame f = std::move(stack.back());
      stack.pop_back();
      if (f.type == "IndexedFaceSet") {
        const int use = f.pointList >= 0 ? f.pointList : latest;
        if (!EmitFaces(f, use >= 0 ? &lists[std::size_t(use)] : nullptr, m, path, report)) return 0;
      } else if (IsCoordinateNode(f.type) && f.pointList >= 0) {
        if (!f.defName.empty()) defs[f.defName] = f.pointList;
        if (!stack.empty() && stack.back().type == "IndexedFaceSet") stack.back().pointList = f.pointList;
      }
      w1.clear();
      w2.clear();
      w3.clear();
      continue;
    }
    if (t == Tok::OpenList || t == Tok::CloseList) {
      w1.clear();
      w2.clear();
      w3.clear();
      continue;
    }
    // A word.
    Frame* top = stack.empty() ? nullptr : &stack.back();
    if (s.word == "point" && top && IsCoordinateNode(top->type)) {
      if (!s.OpensList()) continue;
      PointList list;
      list.offset = (long long)m.positions.size() / 3;
      std::size_t values = 0;
      while (true) {
        s.Skip();
        if (c.AtEnd()) return Fail(report, FileError::Truncated, path, c.line, "the file ends inside a point list");
        if (*c.p == ']') {
          ++c.p;
          break;
        }
        double x;
        if (!c.ReadReal(&x))
          return Fail(report, FileError::BadNumber, path, c.line, "cannot read a coordinate of a point list: found " + c.Word());
        if (!std::isfinite(x)) return Fail(report, FileError::BadValue, path, c.line, "a coordinate is not a finite number");
        m.positions.push_back(x);
        ++values;
      }
      if (values % 3 != 0)
        return Fail(report, FileError::BadValue, path, c.line,
                    fmt::format("a point list holds {} numbers, which is not three per point", values));
      list.count = (long long)values / 3;
      lists.push_back(list);
      top->pointList = int(lists.size()) - 1;
      latest = top->pointList;
    } else if (s.word == "coordIndex" && top && top->type == "IndexedFaceSet") {
      if (!s.OpensList()) continue;
      top->indexLine = c.line;
      while (true) {
        s.Skip();
        if (c.AtEnd()) return Fail(report, FileError::Truncated, path, c.line, "the file ends inside a coordIndex list");
        if (*c.p == ']') {
          ++c.p;
          break;
        }
        long long v;
        if (!c.ReadInt(&v))
          return Fail(report, FileError::BadNumber, path, c.line, "cannot read a coordIndex value: found " + c.Word());
        top->indices.push_back(v);
      }
    } else if (w1 == "USE" && w2 == "coord" && top && top->type == "IndexedFaceSet") {
      auto it = defs.find(s.word);
      if (it != defs.end()) top->pointList = it->second;
    }
    w3 = std::move(w2);
    w2 = std::move(w1);
    w1 = s.word;
  }
  return 1;
}

}  // namespace

int ReadWrl(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  c.SkipSpace();
  WrlMesh m;
  try {
    const bool bare = !c.AtEnd() && (IsAsciiDigit((unsigned char)*c.p) || *c.p == '-' || *c.p == '+' || *c.p == '.');
    if (!(bare ? ReadBareLists(c, m, path, report) : ReadVrml(c, m, path, report))) return 0;
  } catch (const std::bad_alloc&) {
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  }
  const long long nv = (long long)m.positions.size() / 3;
  if (nv > 0x7fffffffLL || m.faceSizes.size() > 0x7fffffffULL)
    return Fail(report, FileError::TooLarge, path, 0, "the file has more vertices or faces than a mesh can hold");
  if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(m.faceSizes.size())) ||
      !mesh.ReserveCorners((long long)m.corners.size()))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  for (int v = 0; v < mesh.vertexCount; ++v)
    std::copy(m.positions.begin() + 3 * v, m.positions.begin() + 3 * v + 3, mesh.vertices[v].pos);
  std::size_t k = 0;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const int n = m.faceSizes[std::size_t(f)];
    if (!mesh.SetFaceSize(f, n))
      return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    std::copy(m.corners.begin() + std::ptrdiff_t(k), m.corners.begin() + std::ptrdiff_t(k + std::size_t(n)), mesh.faces[f].verts);
    k += std::size_t(n);
  }
  mesh.Normalize();
  return FinishMesh(mesh, path, report);
}
