// The record layer of the M format that both of its readers go through: the reader of
// records (ReadMFile, which keeps the file's ids and attributes and finds the first
// problem) and the reader in pieces (MPieces.cpp, which fills the mesh on several threads).
// Lines are read where they stand in the file's buffer; a line is cut at its line feed only
// while the general parser reads it, and the line feed is put back afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "FileReport.h"
#include "MFormat.h"
#include "Mesh.h"
#include "Numbers.h"

/// The lines as the writers write them ("Vertex" id x y z with an optional block of
/// "normal" and "uv"; "Face" id and vertex ids with an optional "tag"), read without the
/// general parser: true, with the record filled as ParseVertexLine and ParseFaceLine fill
/// it, when the line has such a form; false otherwise, and the record is then undefined.
/// The line ends at a terminating zero or at a line feed; `stop` (when given) receives
/// where the reading stopped: at that end, or after the closing brace.
bool QuickVertexLine(const char* line, MFileVertex& record, const char** stop = nullptr);
bool QuickFaceLine(const char* line, MFileFace& record, const char** stop = nullptr);

enum class MLineKind { Vertex, Face, Corner, Comment, Other };

/// The kind of the line at p by its first token, as NextToken reads it; the line ends at
/// `end`, at a line feed or at a zero byte, whichever comes first. *hasToken tells whether
/// the line holds a token at all.
inline MLineKind KindOfMLine(const char* p, const char* end, bool* hasToken) {
  while (p < end && (unsigned char)*p >= 1 && (unsigned char)*p <= 32 && *p != '\n') ++p;
  *hasToken = p < end && *p != '\0' && *p != '\n';
  if (!*hasToken) return MLineKind::Other;
  if (*p == '#') return MLineKind::Comment;
  if (!IsAsciiLetter((unsigned char)*p)) return MLineKind::Other;
  const char* w = p;
  while (p < end && (IsAsciiLetter((unsigned char)*p) || IsAsciiDigit((unsigned char)*p))) ++p;
  const std::size_t n = std::size_t(p - w);
  if (n == 6 && std::memcmp(w, "Vertex", 6) == 0) return MLineKind::Vertex;
  if (n == 4 && std::memcmp(w, "Face", 4) == 0) return MLineKind::Face;
  if (n == 6 && std::memcmp(w, "Corner", 6) == 0) return MLineKind::Corner;
  return MLineKind::Other;
}

/// Reads the Vertex line at `line` into the record as ParseVertexLine does: a line in the
/// form the writers give it where it stands, any other by ParseVertexLine itself. The line
/// ends at the first line feed before `end`, or at `end`, which must then hold a zero byte.
/// Returns the line's end.
char* ReadVertexRecord(char* line, char* end, MFileVertex& record);
/// The same for a Face line (ParseFaceLine) and a Corner line (ParseCornerLine).
char* ReadFaceRecord(char* line, char* end, MFileFace& record);
char* ReadCornerRecord(char* line, char* end, MFileCorner& record);

/// The lines of a part of a file by kind: its line feeds, and the lines that are Vertex,
/// Face or Corner records, comments, or other lines that hold a token.
struct MLineCounts {
  long long lineEnds = 0, vertices = 0, faces = 0, corners = 0, comments = 0, others = 0;
  void Add(const MLineCounts& c) {
    lineEnds += c.lineEnds;
    vertices += c.vertices;
    faces += c.faces;
    corners += c.corners;
    comments += c.comments;
    others += c.others;
  }
};
MLineCounts CountMLines(const char* begin, const char* end);

/// ReadMFile on the file's bytes [text, text + size), which are followed by a zero byte;
/// `name` stands for the file in messages. The bytes are as they were when it returns.
int ReadMRecords(char* text, std::size_t size, const char* name, MFile& file, FileReport* report);

/// The face type of a face with this tag.
inline unsigned char FaceTypeOfTag(int tag) { return tag < 0 ? kNoFaceTag : (unsigned char)(tag & 0xff); }

/// Vertex i of the mesh and its wedge from the record: the position, the normal when the
/// record has one, the uv when it has one. Returns whether it has a normal.
inline bool StoreVertexRecord(const MFileVertex& r, Mesh& mesh, int i) {
  MeshVertex& v = mesh.vertices[i];
  std::copy(r.pos, r.pos + 3, v.pos);
  if (r.hasNormal) std::copy(r.normal, r.normal + 3, v.normal);
  Wedge& w = mesh.wedges[i];
  w.vertex = i;
  if (r.hasUV) {
    w.uv[0] = r.uv[0];
    w.uv[1] = r.uv[1];
    w.hasUV = 1;
  }
  return r.hasNormal != 0;
}
