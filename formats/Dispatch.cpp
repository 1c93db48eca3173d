// Mesh::Load and Mesh::Save: the reader or writer is chosen by the path's extension.
#include <cstring>
#include <string>

#include "FileIo.h"
#include "Formats.h"
#include "MFormat.h"
#include "Mesh.h"

PathEndings EndingsOf(const char* path) {
  PathEndings e{};
  const std::size_t len = std::strlen(path);
  auto take = [&](char* out, std::size_t n) {
    const std::size_t k = len < n ? len : n;
    for (std::size_t i = 0; i < k; ++i) {
      const char c = path[len - k + i];
      out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[k] = '\0';
  };
  take(e.last4, 4);
  take(e.last3, 3);
  take(e.last2, 2);
  return e;
}

static bool Is(const char* ending, const char* text) { return std::strcmp(ending, text) == 0; }

// True when every line of the file is blank or a "#" comment.
static bool BlankOrComments(const char* path) {
  std::string data;
  if (!ReadWholeFile(path, data, nullptr)) return false;
  bool lineStart = true, comment = false;
  for (unsigned char c : data) {
    if (c == '\n') {
      lineStart = true;
      comment = false;
    } else if (comment || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
    } else if (lineStart && c == '#') {
      comment = true;
    } else {
      return false;
    }
  }
  return true;
}

// The text formats skip lines they do not know. A file that gave neither vertices nor faces
// although it holds more than blank and comment lines is not a file of the format: say so
// instead of showing an empty mesh.
static int NothingFound(Mesh& mesh, int result, const char* path, const char* format, FileReport* report) {
  if (result != 1 || mesh.vertexCount > 0 || mesh.faceCount > 0 || BlankOrComments(path)) return result;
  mesh.Clear();
  return Fail(report, FileError::BadHeader, path, 0,
              std::string("no vertices or faces found: this does not look like ") + format + " file");
}

int Mesh::Load(const char* path, FileReport* report) {
  Clear();
  BlockReuse reuse;  // the file's buffer and the temporaries lend their pages to later arrays
  if (!path) return Fail(report, FileError::OpenFailed, "", 0, "no file name given");
  const PathEndings e = EndingsOf(path);
  if (Is(e.last3, ".om")) return Fail(report, FileError::Unsupported, path, 0, "opening .om files is not supported");
  if (Is(e.last4, ".smf") || Is(e.last4, ".dat")) return NothingFound(*this, ReadSmf(*this, path, report), path, "an SMF", report);
  if (Is(e.last4, ".obj")) return NothingFound(*this, ReadObj(*this, path, report), path, "an OBJ", report);
  if (Is(e.last4, ".wrl")) return NothingFound(*this, ReadWrl(*this, path, report), path, "a VRML", report);
  if (Is(e.last4, ".tmp")) return ReadTmp(*this, path, report);
  if (Is(e.last4, ".gts")) return ReadGts(*this, path, report);
  if (Is(e.last4, ".ply")) return ReadPly(path, report);
  if (Is(e.last4, ".off")) return ReadOff(*this, path, report);
  if (Is(e.last4, ".nff")) return NothingFound(*this, ReadNff(*this, path, report), path, "an NFF", report);
  if (Is(e.last2, ".m")) return ReadM(*this, path, report);
  if (Is(e.last4, ".bm!")) return ReadBm(*this, path, report);
  if (Is(e.last4, ".bmp") || Is(e.last4, ".gim"))
    return Fail(report, FileError::Unsupported, path, 0, "is an image file, not a mesh file");
  if (Is(e.last4, ".stl")) return ReadStl(*this, path, report);
  return Fail(report, FileError::Unsupported, path, 0,
              "unknown file extension (meshes are read from .m, .obj, .off, .ply, .smf, .dat, .wrl, .tmp, "
              ".gts, .nff, .bm! and .stl files)");
}

int Mesh::Save(const char* path, FileReport* report) {
  if (!path) return Fail(report, FileError::OpenFailed, "", 0, "no file name given");
  const PathEndings e = EndingsOf(path);
  if (Is(e.last4, ".smf")) return WriteSmf(*this, path, report);
  if (Is(e.last2, ".m")) return WriteMFile(*this, path, report);
  if (Is(e.last4, ".obj")) return WriteObj(*this, path, report);
  if (Is(e.last4, ".ply")) return WritePly(path, report);
  if (Is(e.last3, ".om")) return Fail(report, FileError::Unsupported, path, 0, "saving as .om is not supported");
  if (Is(e.last4, ".stl")) return WriteStl(*this, path, report);
  if (Is(e.last4, ".off")) return WriteOff(*this, path, report);
  for (const char* readOnly : {".dat", ".wrl", ".tmp", ".gts", ".nff", ".bm!"})
    if (Is(e.last4, readOnly))
      return Fail(report, FileError::Unsupported, path, 0, std::string("saving as ") + readOnly + " is not supported");
  return Fail(report, FileError::Unsupported, path, 0,
              "unknown file extension (meshes are saved as .m, .obj, .off, .ply, .smf and .stl files)");
}

const char* FormatOfPath(const char* path) {
  if (!path) return nullptr;
  const PathEndings e = EndingsOf(path);
  if (Is(e.last3, ".om")) return nullptr;
  if (Is(e.last4, ".smf") || Is(e.last4, ".dat")) return "smf";
  for (const char* name : {"obj", "wrl", "tmp", "gts", "ply", "off", "nff"})
    if (e.last4[0] == '.' && Is(e.last4 + 1, name)) return name;
  if (Is(e.last2, ".m")) return "m";
  if (Is(e.last4, ".bm!")) return "bm!";
  if (Is(e.last4, ".stl")) return "stl";
  return nullptr;
}
