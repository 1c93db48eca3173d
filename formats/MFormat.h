// The M format: the MFile record set, the line parsers that fill its records, reading a
// file into it, its conversion into a Mesh, and the writer. The tokenizer the parsers use
// is in Tokenizer.h.
#pragma once

#include <cstddef>
#include <vector>

#include "FileReport.h"

class Mesh;

struct MFileVertex {
  int id = -1;
  double pos[3] = {0, 0, 0};
  unsigned char hasWid = 0, hasNormal = 0, hasUV = 0;
  int wid = 0;
  double normal[3] = {0, 0, 0};
  double uv[2] = {0, 0};
  std::vector<int> father, neighbor;
  long line = 0;  // where the record stands in the file, for messages
  unsigned char nonFinite = 0;  // a coordinate was written as nan or inf
  int sourceId = -1;  // for a record SplitByCorners made: the id of the record it copies
};

struct MFileFace {
  int id = -1;
  std::vector<int> vertexIds;
  double rgb[3] = {0, 0, 0};
  bool hasRgb = false;  // the line gave a complete rgb attribute
  int tag = -1;
  long line = 0;
  bool badVertexId = false;  // the id list ended at a number that is not a valid id
  double badValue = 0;       // that number
};

struct MFileCorner {
  int vertexId = -1;
  int faceId = -1;
  double uv[2] = {0, 0};
  long line = 0;
};

struct MFile {
  std::vector<MFileVertex> vertices;
  std::vector<MFileFace> faces;
  std::vector<MFileCorner> corners;
  void Clear();
};

/// Each parser reads one whole line starting at its keyword and returns true when the line
/// matched the grammar completely; whatever it stored before it stopped stays.
bool ParseVertexLine(const char* line, MFileVertex& record);
bool ParseFaceLine(const char* line, MFileFace& record);
bool ParseCornerLine(const char* line, MFileCorner& record);

/// Reads an M file into `file` (lines of any length). Returns 1, or 0 with a reason when
/// the file cannot be read or its records do not fit together: a vertex without a valid
/// id or with a coordinate that is not finite, a face or corner naming a vertex id that no
/// vertex line has (or a number that is no vertex id), a corner naming a face id that no
/// face line has, a face with more corners than a face can hold; or when the file has
/// lines but none of them is a record. Runs SplitByCorners when there are corners.
int ReadMFile(const char* path, MFile& file, FileReport* report = nullptr);
/// The same for a file held in memory: `bytes` are its contents and `name` stands for it
/// in messages.
int ReadMFile(const char* bytes, std::size_t size, const char* name, MFile& file, FileReport* report = nullptr);
/// Gives every distinct texture coordinate of a vertex its own vertex record.
void SplitByCorners(MFile& file);
/// Builds the mesh from the records; returns the result of BuildConnectivity. With
/// `normalize` the positions are centred and scaled into the cube from -1 to 1 (Normalize);
/// the viewer's reader keeps the file's positions and lets its views fit them instead.
int ConvertMFile(const MFile& file, Mesh& mesh, bool normalize);
/// Writes the mesh as an M file (through a temporary file). Returns 1 or 0 with a reason.
int WriteMFile(Mesh& mesh, const char* path, FileReport* report = nullptr);
