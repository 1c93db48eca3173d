// The small number-list formats: TMP (corners per face, vertices, faces with 1-based
// indices), GTS (vertices, edges, faces given by three edges), NFF (polygons "p" and
// "pp", each with vertices of its own) and BM (vertices with normals, faces with 0-based
// indices). Counts are checked against the file's size before anything is made from them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "TextScan.h"

namespace {

// The bytes each record takes at least, so that a count can be checked before use.
constexpr long long kMinVertexBytes = 6;  // "0 0 0\n"

// Reports a count that the file's size rules out and hands back Fail's result. It leaves the mesh
// alone, so a caller that has already made vertices must clear them first.
int TooMany(const char* path, FileReport* report, long line, long long count, const char* what, std::size_t bytes) {
  return Fail(report, FileError::TooLarge, path, line,
              fmt::format("the file announces {} {}, more than its {} bytes can hold", count, what, bytes));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TMP

int ReadTmp(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  long long k = 0, nv = 0, nf = 0;
  if (!ExpectInt(c, &k, path, report, [] { return "the number of corners per face"; })) return 0;
  if (k < 1 || k > kMaxFaceCorners)
    return Fail(report, FileError::BadValue, path, c.line, fmt::format("{} corners per face; a face has 1 to {}", k, kMaxFaceCorners));
  if (!ExpectInt(c, &nv, path, report, [] { return "the vertex count"; })) return 0;
  if (nv < 0) return Fail(report, FileError::BadValue, path, c.line, "negative vertex count");
  // The count must fit an int, since the mesh numbers its vertices with int, and it is checked
  // before CreateVertices so that a short file with a huge count never leads to a huge allocation.
  if (nv > 0x7fffffffLL || !CountFits(nv, kMinVertexBytes, c.BytesLeft())) return TooMany(path, report, c.line, nv, "vertices", data.size());
  if (!mesh.CreateVertices(int(nv))) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the vertices");
  for (int i = 0; i < mesh.vertexCount; ++i)
    for (int j = 0; j < 3; ++j)
      if (!ExpectReal(c, &mesh.vertices[i].pos[j], path, report,
                      [&] { return fmt::format("coordinate {} of vertex {} of {}", j + 1, i + 1, nv); }))
        return Abandon(mesh);
  // The face count stands after the vertices, so from here on the mesh already holds data and the
  // failing exits have to undo it, with Abandon, FailClear or Clear.
  if (!ExpectInt(c, &nf, path, report, [] { return "the face count"; })) return Abandon(mesh);
  if (nf < 0) return FailClear(mesh, report, FileError::BadValue, path, c.line, "negative face count");
  // An index takes at least a digit and a separator, so a face of k corners is counted as 2 * k
  // bytes: 6 for triangles, 8 for quads.
  if (nf > 0x7fffffffLL || !CountFits(nf, 2 * k, c.BytesLeft())) {
    mesh.Clear();
    return TooMany(path, report, c.line, nf, "faces", data.size());
  }
  // All faces have k corners here, so nf * k is the exact total and not an estimate.
  if (!mesh.CreateFaces(int(nf)) || !mesh.ReserveCorners(nf * k))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
  for (int f = 0; f < mesh.faceCount; ++f) {
    if (!mesh.SetFaceSize(f, int(k))) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    // The pointer is fetched anew for each face, after SetFaceSize has given that face its
    // corners.
    int* verts = mesh.FaceCorners(f);
    for (int j = 0; j < int(k); ++j) {
      long long v = 0;
      if (!ExpectInt(c, &v, path, report, [&] { return fmt::format("vertex index {} of face {} of {}", j + 1, f + 1, nf); }))
        return Abandon(mesh);
      // The range is tested on the long long, before narrowing: 4294967297 is refused here, while
      // int(v - 1) alone would turn it into vertex 0.
      if (v < 1 || v > nv)
        return FailClear(mesh, report, FileError::IndexOutOfRange, path, c.line,
                         fmt::format("face {} names vertex {}, but the vertices are numbered 1 to {}", f + 1, v, nv));
      verts[j] = int(v - 1);
    }
  }
  // The cursor points into this buffer, so nothing may be read through it, nor a message made from
  // its text, after this call.
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}

// ---------------------------------------------------------------------------------------
// GTS

namespace {

// Moves to the next line that holds a record: blank lines and "#" comment lines are
// skipped.
void NextRecord(TextCursor& c) {
  // Leaves the cursor on the first character of the record, or at the end of the data. Callers
  // therefore test AtEnd before they read, to tell a file that ends early from a line with a bad
  // number.
  while (!c.AtEnd()) {
    c.SkipBlanks();
    if (c.AtEnd()) return;
    if (*c.p == '\n' || *c.p == '#') {
      c.SkipLine();
      continue;
    }
    return;
  }
}

// Reads `count` integers from the current line into out.
bool LineInts(TextCursor& c, long long* out, int count) {
  // SkipBlanks stops at a line end, which NextRecord relies on too, so a line with too few numbers
  // fails instead of borrowing from the next one. On false the first entries of out may already be
  // set, and the callers drop them.
  for (int k = 0; k < count; ++k) {
    c.SkipBlanks();
    if (!c.ReadInt(&out[k])) return false;
  }
  return true;
}

// Works as LineInts does, for reals. ReadGtsVertices lets it write straight into a mesh vertex, so
// a failed line leaves that vertex half filled until ReadGts abandons the mesh.
bool LineReals(TextCursor& c, double* out, int count) {
  for (int k = 0; k < count; ++k) {
    c.SkipBlanks();
    if (!c.ReadReal(&out[k])) return false;
  }
  return true;
}

}  // namespace

namespace {

// The edges of a GTS file, each by its two 1-based vertex numbers.
struct GtsEdges {
  std::vector<int> first, second;
};

// Fills the vertices that CreateVertices made, one line each; the order of the lines gives the
// 1-based numbers that the edges use. Returns 0 once a fault is reported and leaves the clearing
// of the mesh to ReadGts, as the edge and face steps do.
int ReadGtsVertices(TextCursor& c, Mesh& mesh, const char* path, FileReport* report) {
  const int nv = mesh.vertexCount;
  for (int i = 0; i < nv; ++i) {
    NextRecord(c);
    if (c.AtEnd())
      return Fail(report, FileError::Truncated, path, c.line, fmt::format("the file ends at vertex {} of {}", i + 1, nv));
    if (!LineReals(c, mesh.vertices[i].pos, 3))
      return Fail(report, FileError::BadNumber, path, c.line,
                  fmt::format("vertex {} of {} needs three coordinates; found {}", i + 1, nv, c.Word()));
    if (!IsFinite3(mesh.vertices[i].pos))
      return Fail(report, FileError::BadValue, path, c.line,
                  fmt::format("vertex {} has a coordinate that is not a finite number", i + 1));
    // Drops whatever follows the three numbers; otherwise NextRecord would take the rest of this
    // line for the next vertex. It comes after the checks so that their messages still give this
    // line's number.
    c.SkipLine();
  }
  return 1;
}

// Reads the edges into two arrays sized by ne, which ReadGts has already compared with the file's
// size. The vertex numbers are tested against nv here, so ReadGtsFaces can use them without a test
// of its own.
int ReadGtsEdges(TextCursor& c, long long ne, long long nv, GtsEdges& edges, const char* path, FileReport* report) {
  edges.first.resize(std::size_t(ne));
  edges.second.resize(std::size_t(ne));
  for (long long e = 0; e < ne; ++e) {
    NextRecord(c);
    long long v[2];
    if (c.AtEnd())
      return Fail(report, FileError::Truncated, path, c.line, fmt::format("the file ends at edge {} of {}", e + 1, ne));
    if (!LineInts(c, v, 2))
      return Fail(report, FileError::BadNumber, path, c.line,
                  fmt::format("edge {} of {} needs two vertex numbers; found {}", e + 1, ne, c.Word()));
    for (long long x : v)
      if (x < 1 || x > nv)
        return Fail(report, FileError::IndexOutOfRange, path, c.line,
                    fmt::format("edge {} names vertex {}, but the vertices are numbered 1 to {}", e + 1, x, nv));
    // The numbers stay 1-based, which leaves 0 free to mean "no vertex yet" in ReadGtsFaces. The
    // test above keeps them within 1 to nv, so the cast to int loses nothing.
    edges.first[std::size_t(e)] = int(v[0]);
    edges.second[std::size_t(e)] = int(v[1]);
    c.SkipLine();
  }
  return 1;
}

// Each face by three edge numbers: corners 0 and 1 follow the first edge; corner 2 is the
// vertex of the second (or third) edge that is not on the first.
int ReadGtsFaces(TextCursor& c, const GtsEdges& edges, Mesh& mesh, const char* path, FileReport* report) {
  // The count comes from the stored edges, so the range test below matches the arrays it protects.
  const long long ne = (long long)edges.first.size();
  const int nf = mesh.faceCount;
  for (int f = 0; f < nf; ++f) {
    NextRecord(c);
    long long e[3];
    if (c.AtEnd())
      return Fail(report, FileError::Truncated, path, c.line, fmt::format("the file ends at face {} of {}", f + 1, nf));
    if (!LineInts(c, e, 3))
      return Fail(report, FileError::BadNumber, path, c.line,
                  fmt::format("face {} of {} needs three edge numbers; found {}", f + 1, nf, c.Word()));
    for (long long x : e)
      if (x < 1 || x > ne)
        return Fail(report, FileError::IndexOutOfRange, path, c.line,
                    fmt::format("face {} names edge {}, but the edges are numbered 1 to {}", f + 1, x, ne));
    const int a = edges.first[std::size_t(e[0] - 1)], b = edges.second[std::size_t(e[0] - 1)];
    // With edges 1 = (1, 2), 2 = (2, 3) and 3 = (3, 1), the face "1 2 3" gives a = 1 and b = 2.
    // Edge 2 then offers 2, which is b, and 3, which becomes third, so the loop stops and the
    // corners are stored as 0, 1, 2.
    int third = 0;
    for (int j = 1; j < 3 && third == 0; ++j) {
      const int p = edges.first[std::size_t(e[j] - 1)], q = edges.second[std::size_t(e[j] - 1)];
      if (p != a && p != b) third = p;
      else if (q != a && q != b) third = q;
    }
    // Two cases end here: a first edge that joins a vertex to itself, and three edges over the
    // same pair, such as (1, 2), (2, 1), (1, 2), where third stays 0.
    if (a == b || third == 0)
      return Fail(report, FileError::BadValue, path, c.line,
                  fmt::format("the edges of face {} do not give three different vertices", f + 1));
    if (!mesh.SetFaceSize(f, 3)) return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    int* verts = mesh.FaceCorners(f);
    verts[0] = a - 1;
    verts[1] = b - 1;
    verts[2] = third - 1;
    c.SkipLine();
  }
  return 1;
}

}  // namespace

int ReadGts(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  NextRecord(c);
  long long counts[3];
  // A file that is empty or holds just comments brings the cursor to the end, and is reported as
  // truncated rather than as a bad number.
  if (!LineInts(c, counts, 3))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, path, c.line,
                "the first line needs the vertex, edge and face counts; found " + c.Word());
  // SkipLine moves the line number on, so the line of the counts is kept for the messages about
  // them.
  const long countsLine = c.line;
  c.SkipLine();  // class names such as "GtsSurface GtsFace GtsEdge GtsVertex"
  // Each count is held to the int range before the products are formed, so their sum stays far
  // within a long long. The 8 spare bytes allow for a last line without a line end: 3 vertices, 3
  // edges and 1 face come to 36 bytes, though 35 can hold them.
  const long long nv = counts[0], ne = counts[1], nf = counts[2];
  if (nv < 0 || ne < 0 || nf < 0) return Fail(report, FileError::BadValue, path, countsLine, "negative count");
  // A vertex line takes at least 6 bytes, an edge line 4 ("1 2\n"), a face line 6.
  if (nv > 0x7fffffffLL || ne > 0x7fffffffLL || nf > 0x7fffffffLL || nv * 6 + ne * 4 + nf * 6 > c.BytesLeft() + 8)
    return Fail(report, FileError::TooLarge, path, countsLine,
                fmt::format("the file announces {} vertices, {} edges and {} faces, more than its {} bytes can hold", nv, ne,
                            nf, data.size()));
  if (!mesh.CreateVertices(int(nv))) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the vertices");
  // The three steps depend on this order: edges are checked against the vertex count and faces
  // look up the stored edges. Each step has reported its own fault, so Abandon needs no message.
  if (!ReadGtsVertices(c, mesh, path, report)) return Abandon(mesh);
  GtsEdges edges;
  if (!ReadGtsEdges(c, ne, nv, edges, path, report)) return Abandon(mesh);
  if (!mesh.CreateFaces(int(nf)) || !mesh.ReserveCorners(nf * 3))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
  if (!ReadGtsFaces(c, edges, mesh, path, report)) return Abandon(mesh);
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}

// ---------------------------------------------------------------------------------------
// NFF

namespace {

// The polygons of an NFF file, each with vertices of its own.
struct NffPolygons {
  std::vector<double> positions, normals;  // 3 per vertex
  // The corner count of each polygon kept. The sizes add up to the number of vertices in
  // positions, which lets ReadNff number the corners by simply counting on.
  std::vector<int> sizes;
  // Stays true while the polygons kept are all "pp". Then normals is as long as positions; after a
  // mix with "p" it is shorter and no longer lines up with the vertices, so ReadNff leaves it
  // unused.
  bool allWithNormals = true;
};

// A polygon line at the cursor ("p" or "pp", then the vertex count) and its vertex lines.
int ReadPolygon(TextCursor& c, bool withNormals, NffPolygons& out, const char* path, FileReport* report) {
  // Kept for the messages, because the cursor's own line number moves on through the vertex lines.
  const long polygonLine = c.line;
  long long n = 3;  // a polygon line without a count is a triangle
  // A "#" comment counts as an empty rest, so "p # roof" keeps the 3 set above, while "p x" is an
  // error.
  if (!c.RestOfLineEmpty('#') && !c.ReadInt(&n))
    return Fail(report, FileError::BadNumber, path, c.line, "cannot read the vertex count of a polygon: found " + c.Word());
  if (n < 0 || n > kMaxFaceCorners)
    return Fail(report, n < 0 ? FileError::BadValue : FileError::TooLarge, path, c.line,
                fmt::format("a polygon of {} vertices; a polygon has 0 to {}", n, kMaxFaceCorners));
  c.SkipLine();
  // A "pp" vertex has six numbers and so counts as 12 bytes instead of 6: a polygon announcing 100
  // of them needs about 1200 bytes after this line.
  if (!CountFits(n, withNormals ? 2 * kMinVertexBytes : kMinVertexBytes, c.BytesLeft()))
    return Fail(report, FileError::Truncated, path, polygonLine,
                fmt::format("a polygon of {} vertices, more than the rest of the file holds", n));
  for (long long i = 0; i < n; ++i) {
    double v[6];
    for (int k = 0; k < (withNormals ? 6 : 3); ++k)
      if (!ExpectReal(c, &v[k], path, report,
                      [&] { return fmt::format("value {} of vertex {} of the polygon of line {}", k + 1, i + 1, polygonLine); }))
        return 0;
    out.positions.insert(out.positions.end(), v, v + 3);
    if (withNormals) out.normals.insert(out.normals.end(), v + 3, v + 6);
  }
  // An empty polygon has no vertex lines, so it returns before SkipLine, which would swallow the
  // next record. It adds no face and does not affect allWithNormals.
  if (n == 0) return 1;
  c.SkipLine();
  out.sizes.push_back(int(n));
  out.allWithNormals = out.allWithNormals && withNormals;
  return 1;
}

}  // namespace

// The format gives no totals in advance, so the polygons are gathered first and the mesh is made
// once their number is known. Until then the mesh is untouched, and a fault needs just Fail.
int ReadNff(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  NffPolygons polygons;
  try {
    while (!c.AtEnd()) {
      c.SkipBlanks();
      // The word ends at white space, so a blank line gives an empty word and is skipped below.
      // The cast to unsigned char keeps bytes above 127 from counting as white space where char is
      // signed.
      const char* w = c.p;
      while (c.p < c.end && (unsigned char)*c.p > 32) ++c.p;
      const std::string word(w, c.p);
      if (word == "p" || word == "pp") {
        // ReadPolygon leaves the cursor at the start of the line after the polygon, so this branch
        // needs no SkipLine of its own.
        if (!ReadPolygon(c, word == "pp", polygons, path, report)) return 0;
      } else {
        c.SkipLine();
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the polygons");
  }
  const long long nv = (long long)polygons.positions.size() / 3;
  // This covers the faces as well: each polygon kept has at least one vertex, so there are never
  // more faces than vertices and both casts to int below hold.
  if (nv > 0x7fffffffLL) return Fail(report, FileError::TooLarge, path, 0, "more vertices than a mesh can hold");
  if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(polygons.sizes.size())) || !mesh.ReserveCorners(nv))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  // Polygons given with a normal at every vertex keep those normals.
  mesh.normalsGiven = polygons.allWithNormals && nv > 0 ? 1 : 0;
  for (int v = 0; v < mesh.vertexCount; ++v) {
    std::copy(polygons.positions.begin() + 3 * v, polygons.positions.begin() + 3 * v + 3, mesh.vertices[v].pos);
    if (mesh.normalsGiven)
      std::copy(polygons.normals.begin() + 3 * v, polygons.normals.begin() + 3 * v + 3, mesh.vertices[v].normal);
  }
  // No vertex is shared, so the corners are numbered straight through: polygons of 4 and 3
  // vertices become the faces 0 1 2 3 and 4 5 6. The count ends at nv, the number of corners
  // reserved.
  int next = 0;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const int n = polygons.sizes[std::size_t(f)];
    if (!mesh.SetFaceSize(f, n)) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    for (int l = 0; l < n; ++l) mesh.FaceCorners(f)[l] = next++;
  }
  mesh.fitRule = FitRule::UnitCube;
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}

// ---------------------------------------------------------------------------------------
// BM

int ReadBm(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  long long nv = 0, nf = 0;
  if (!ExpectInt(c, &nv, path, report, [] { return "the vertex count"; })) return 0;
  if (!ExpectInt(c, &nf, path, report, [] { return "the face count"; })) return 0;
  if (nv < 0 || nf < 0) return Fail(report, FileError::BadValue, path, c.line, "negative count");
  // A vertex takes at least 12 bytes (six numbers), a face at least 2 ("0\n").
  if (nv > 0x7fffffffLL || nf > 0x7fffffffLL || nv * 12 + nf * 2 > c.BytesLeft() + 8)
    return Fail(report, FileError::TooLarge, path, c.line,
                fmt::format("the file announces {} vertices and {} faces, more than its {} bytes can hold", nv, nf, data.size()));
  // Three corners a face is an estimate, capped by the indices the remaining text could hold at 2
  // bytes each. Larger faces can exceed it, so SetFaceSize is still checked for each face.
  if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(nf)) ||
      !mesh.ReserveCorners(std::min<long long>(nf * 3, c.BytesLeft() / 2 + 1)))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  for (int i = 0; i < mesh.vertexCount; ++i) {
    MeshVertex& v = mesh.vertices[i];
    // The six numbers of a vertex are its position and then its normal: k = 4 goes to normal[1].
    for (int k = 0; k < 6; ++k)
      if (!ExpectReal(c, k < 3 ? &v.pos[k] : &v.normal[k - 3], path, report,
                      [&] { return fmt::format("value {} of vertex {} of {}", k + 1, i + 1, nv); }))
        return Abandon(mesh);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    long long n = 0;
    if (!ExpectInt(c, &n, path, report, [&] { return fmt::format("the corner count of face {} of {}", f + 1, nf); }))
      return Abandon(mesh);
    if (n < 0 || n > kMaxFaceCorners)
      return FailClear(mesh, report, n < 0 ? FileError::BadValue : FileError::TooLarge, path, c.line,
                       fmt::format("face {} has {} corners; a face has 0 to {}", f + 1, n, kMaxFaceCorners));
    // Tested before SetFaceSize, so that a face announcing many corners near the end of the file
    // does not make room for indices that cannot follow.
    if (!CountFits(n, 2, c.BytesLeft()))
      return FailClear(mesh, report, FileError::Truncated, path, c.line,
                       fmt::format("face {} announces {} corners, more than the rest of the file holds", f + 1, n));
    if (!mesh.SetFaceSize(f, int(n))) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    int* verts = mesh.FaceCorners(f);
    for (int j = 0; j < int(n); ++j) {
      long long v = 0;
      if (!ExpectInt(c, &v, path, report, [&] { return fmt::format("vertex index {} of face {} of {}", j + 1, f + 1, nf); }))
        return Abandon(mesh);
      // The indices are 0-based here, so v is stored as it is, without the shift by one that
      // ReadTmp makes. With no vertices at all, every index is refused.
      if (v < 0 || v >= nv)
        return FailClear(mesh, report, FileError::IndexOutOfRange, path, c.line,
                         fmt::format("face {} names vertex {}, but the vertices are numbered 0 to {}", f + 1, v, nv - 1));
      verts[j] = int(v);
    }
  }
  mesh.fitRule = FitRule::UnitCube;
  mesh.normalsGiven = 1;
  for (int i = 0; i < mesh.vertexCount; ++i) {
    // Scales the normals to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). One
    // shorter than 1e-20 stays as read, because dividing a zero normal by its length would give
    // NaN.
    double* n = mesh.vertices[i].normal;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len >= 1e-20)
      for (int k = 0; k < 3; ++k) n[k] /= len;
  }
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}
