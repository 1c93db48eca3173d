// Reading an M file into its records (ReadMFile): every line through the record layer,
// then the checks that the records fit together, in the order that gives the first problem.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FileIo.h"
#include "IdIndex.h"
#include "MRecords.h"
#include "Mesh.h"
#include "Progress.h"

void MFile::Clear() {
  vertices.clear();
  faces.clear();
  corners.clear();
}

namespace {

// The vertices: a valid id and finite coordinates each. Fills `ids` with their ids.
int CheckVertices(const MFile& file, const char* name, FileReport* report, std::vector<int>& ids) {
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) {
    if (v.id < 0)
      return Fail(report, FileError::BadValue, name, v.line, "vertex line without a valid id (ids are whole numbers from 0)");
    bool finite = !v.nonFinite;
    for (double x : v.pos) finite = finite && std::isfinite(x);
    if (!finite)
      return Fail(report, FileError::BadValue, name, v.line,
                  fmt::format("vertex {} has a coordinate that is not a finite number", v.id));
    ids.push_back(v.id);
  }
  return 1;
}

// The faces: no more corners than a face holds, and only ids that vertex lines have.
// Fills `ids` with the faces' own ids.
int CheckFaces(const MFile& file, const IdIndex& vertexIndex, const char* name, FileReport* report,
               std::vector<int>& ids) {
  ids.reserve(file.faces.size());
  for (const MFileFace& f : file.faces) {
    if (f.vertexIds.size() > std::size_t(kMaxFaceCorners))
      return Fail(report, FileError::TooLarge, name, f.line,
                  fmt::format("face {} has {} corners; a face can have at most {}", f.id, f.vertexIds.size(), kMaxFaceCorners));
    if (f.badVertexId)
      return Fail(report, FileError::BadNumber, name, f.line,
                  fmt::format("face {} names vertex id {}, which is not a valid id (ids are whole numbers from 0 "
                              "to 2147483647)",
                              f.id, f.badValue));
    for (int id : f.vertexIds)
      if (vertexIndex.Find(id) < 0)
        return Fail(report, FileError::IndexOutOfRange, name, f.line,
                    fmt::format("face {} names vertex id {}, which no vertex line has", f.id, id));
    if (f.id >= 0) ids.push_back(f.id);
  }
  return 1;
}

int CheckCorners(const MFile& file, const IdIndex& vertexIndex, const IdIndex& faceIndex, const char* name,
                 FileReport* report) {
  for (const MFileCorner& c : file.corners) {
    if (vertexIndex.Find(c.vertexId) < 0)
      return Fail(report, FileError::IndexOutOfRange, name, c.line,
                  fmt::format("corner names vertex id {}, which no vertex line has", c.vertexId));
    if (faceIndex.Find(c.faceId) < 0)
      return Fail(report, FileError::IndexOutOfRange, name, c.line,
                  fmt::format("corner names face id {}, which no face line has", c.faceId));
  }
  return 1;
}

// Whether the records fit together: all vertices first, then all faces, then all corners.
int ValidateMFile(const MFile& file, const char* name, FileReport* report) {
  std::vector<int> vertexIds, faceIds;
  if (!CheckVertices(file, name, report, vertexIds)) return 0;
  const IdIndex vertexIndex(vertexIds);
  if (!CheckFaces(file, vertexIndex, name, report, faceIds)) return 0;
  return CheckCorners(file, vertexIndex, IdIndex(faceIds), name, report);
}

// Every line into the next record of its kind. Steps the bar once for every line that is
// not a comment; returns how many lines hold something that is neither a record nor a
// comment.
long ReadLines(char* text, char* end, MFile& file, ProgressBar& progress) {
  long otherLines = 0;
  long number = 0;
  for (char* p = text; p < end;) {
    ++number;
    bool hasToken = false;
    const MLineKind kind = KindOfMLine(p, end, &hasToken);
    char* lineEnd = nullptr;
    switch (kind) {
      case MLineKind::Vertex:
        file.vertices.emplace_back().line = number;
        lineEnd = ReadVertexRecord(p, end, file.vertices.back());
        break;
      case MLineKind::Face:
        file.faces.emplace_back().line = number;
        lineEnd = ReadFaceRecord(p, end, file.faces.back());
        break;
      case MLineKind::Corner:
        file.corners.emplace_back().line = number;
        lineEnd = ReadCornerRecord(p, end, file.corners.back());
        break;
      case MLineKind::Comment:
      case MLineKind::Other:
        otherLines += kind == MLineKind::Other && hasToken;
        lineEnd = static_cast<char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lineEnd) lineEnd = end;
        break;
    }
    if (kind != MLineKind::Comment) progress.Step();
    p = lineEnd + 1;
  }
  return otherLines;
}

}  // namespace

int ReadMRecords(char* text, std::size_t size, const char* name, MFile& file, FileReport* report) {
  file.Clear();
  char* end = text + size;
  const long lineReads = long(std::count(text, end, '\n')) + 1;
  ProgressBar progress("Loading...", 40, lineReads, false, 0);
  long otherLines = 0;
  try {
    const MLineCounts counts = CountMLines(text, end);
    file.vertices.reserve(std::size_t(counts.vertices));
    file.faces.reserve(std::size_t(counts.faces));
    file.corners.reserve(std::size_t(counts.corners));
    otherLines = ReadLines(text, end, file, progress);
  } catch (const std::bad_alloc&) {
    file.Clear();
    return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory for the file's records");
  }
  if (file.vertices.empty() && file.faces.empty() && file.corners.empty() && otherLines > 0) {
    file.Clear();
    return Fail(report, FileError::BadHeader, name, 0, "no Vertex, Face or Corner lines: this does not look like an M file");
  }
  if (!ValidateMFile(file, name, report)) {
    file.Clear();
    return 0;
  }
  if (!file.corners.empty()) SplitByCorners(file);
  return 1;
}

int ReadMFile(const char* path, MFile& file, FileReport* report) {
  file.Clear();
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  return ReadMRecords(data.data(), data.size(), path, file, report);
}

int ReadMFile(const char* bytes, std::size_t size, const char* name, MFile& file, FileReport* report) {
  file.Clear();
  FileBuffer data;
  if (!data.Allocate(size)) return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory to read the file");
  if (size > 0) std::memcpy(data.data(), bytes, size);
  return ReadMRecords(data.data(), data.size(), name, file, report);
}
