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

// The nodes of a VRML file, token by token.
class VrmlReader {
 public:
  VrmlReader(TextCursor& c, WrlMesh& m, const char* path, FileReport* report)
      : m_c(c), m_s{c, {}}, m_m(m), m_path(path), m_report(report) {}
  int Read();

 private:
  int AtEnd();
  void Open();
  int Close();
  int Word();
  int ReadPoints(Frame& node);
  int ReadIndices(Frame& node);
  void ForgetWords() {
    m_w1.clear();
    m_w2.clear();
    m_w3.clear();
  }
  int Fail(FileError code, const std::string& what) { return ::Fail(m_report, code, m_path, m_c.line, what); }

  TextCursor& m_c;
  VrmlScanner m_s;
  WrlMesh& m_m;
  const char* m_path;
  FileReport* m_report;
  std::vector<Frame> m_stack;
  std::vector<PointList> m_lists;
  std::map<std::string, int> m_defs;  // DEF name of a Coordinate node -> its list
  int m_latest = -1;                  // the list defined last
  std::string m_w1, m_w2, m_w3;       // the three words before the current token
};

int VrmlReader::Read() {
  while (true) {
    switch (m_s.Next()) {
      case Tok::End:
        return AtEnd();
      case Tok::Open:
        Open();
        break;
      case Tok::Close:
        if (!Close()) return 0;
        break;
      case Tok::OpenList:
      case Tok::CloseList:
        ForgetWords();
        break;
      case Tok::Word:
        if (!Word()) return 0;
        break;
    }
  }
}

// The end of the file, where no node may be open.
int VrmlReader::AtEnd() {
  if (m_stack.empty()) return 1;
  const std::string& type = m_stack.back().type;
  return Fail(FileError::Truncated, fmt::format("the file ends inside {} (a \"}}\" is missing)",
                                                type.empty() ? std::string("a node") : "a " + type + " node"));
}

// "{": a node of the type named by the word before, "DEF name Type {" with a name.
void VrmlReader::Open() {
  Frame f;
  f.type = m_w1;
  if (m_w3 == "DEF") f.defName = m_w2;
  m_stack.push_back(std::move(f));
  ForgetWords();
}

// "}": a face set gives its faces, a coordinate node its points to its name and to the
// face set it stands in.
int VrmlReader::Close() {
  if (m_stack.empty()) return 1;
  Frame f = std::move(m_stack.back());
  m_stack.pop_back();
  if (f.type == "IndexedFaceSet") {
    const int use = f.pointList >= 0 ? f.pointList : m_latest;
    if (!EmitFaces(f, use >= 0 ? &m_lists[std::size_t(use)] : nullptr, m_m, m_path, m_report)) return 0;
  } else if (IsCoordinateNode(f.type) && f.pointList >= 0) {
    if (!f.defName.empty()) m_defs[f.defName] = f.pointList;
    if (!m_stack.empty() && m_stack.back().type == "IndexedFaceSet") m_stack.back().pointList = f.pointList;
  }
  ForgetWords();
  return 1;
}

// A word: the lists of the fields read here, or the name after "coord USE".
int VrmlReader::Word() {
  Frame* top = m_stack.empty() ? nullptr : &m_stack.back();
  if (m_s.word == "point" && top && IsCoordinateNode(top->type)) {
    if (!m_s.OpensList()) return 1;  // not a field: the word is not one of the words before
    if (!ReadPoints(*top)) return 0;
  } else if (m_s.word == "coordIndex" && top && top->type == "IndexedFaceSet") {
    if (!m_s.OpensList()) return 1;
    if (!ReadIndices(*top)) return 0;
  } else if (m_w1 == "USE" && m_w2 == "coord" && top && top->type == "IndexedFaceSet") {
    auto it = m_defs.find(m_s.word);
    if (it != m_defs.end()) top->pointList = it->second;
  }
  m_w3 = std::move(m_w2);
  m_w2 = std::move(m_w1);
  m_w1 = m_s.word;
  return 1;
}

// The numbers of a "point [ ... ]" list, three per point, up to its "]".
int VrmlReader::ReadPoints(Frame& node) {
  PointList list;
  list.offset = (long long)m_m.positions.size() / 3;
  std::size_t values = 0;
  while (true) {
    m_s.Skip();
    if (m_c.AtEnd()) return Fail(FileError::Truncated, "the file ends inside a point list");
    if (*m_c.p == ']') {
      ++m_c.p;
      break;
    }
    double x;
    if (!m_c.ReadReal(&x)) return Fail(FileError::BadNumber, "cannot read a coordinate of a point list: found " + m_c.Word());
    if (!std::isfinite(x)) return Fail(FileError::BadValue, "a coordinate is not a finite number");
    m_m.positions.push_back(x);
    ++values;
  }
  if (values % 3 != 0)
    return Fail(FileError::BadValue, fmt::format("a point list holds {} numbers, which is not three per point", values));
  list.count = (long long)values / 3;
  m_lists.push_back(list);
  node.pointList = int(m_lists.size()) - 1;
  m_latest = node.pointList;
  return 1;
}

// The values of a "coordIndex [ ... ]" list, up to its "]".
int VrmlReader::ReadIndices(Frame& node) {
  node.indexLine = m_c.line;
  while (true) {
    m_s.Skip();
    if (m_c.AtEnd()) return Fail(FileError::Truncated, "the file ends inside a coordIndex list");
    if (*m_c.p == ']') {
      ++m_c.p;
      return 1;
    }
    long long v;
    if (!m_c.ReadInt(&v)) return Fail(FileError::BadNumber, "cannot read a coordIndex value: found " + m_c.Word());
    node.indices.push_back(v);
  }
}

}  // namespace

int ReadWrl(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  c.SkipSpace();
  WrlMesh m;
  try {
    const bool bare = !c.AtEnd() && (IsAsciiDigit((unsigned char)*c.p) || *c.p == '-' || *c.p == '+' || *c.p == '.');
    if (!(bare ? ReadBareLists(c, m, path, report) : VrmlReader(c, m, path, report).Read())) return 0;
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
    std::copy(m.corners.begin() + std::ptrdiff_t(k), m.corners.begin() + std::ptrdiff_t(k + std::size_t(n)), mesh.FaceCorners(f));
    k += std::size_t(n);
  }
  mesh.fitRule = FitRule::UnitCube;
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}
