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

namespace {

bool Is(const char* ending, const char* text) { return std::strcmp(ending, text) == 0; }

using Reader = int (*)(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);

// The reader for a file name. The text formats skip lines they do not know; for them
// `format` names the format ("an OBJ"), so that a file that gave neither vertices nor
// faces can be told apart from one of the format.
struct ReaderChoice {
  Reader read = nullptr;  // null: the name's ending is not read, with the reason in the report
  const char* format = nullptr;
  // When given, Load reads the file through it instead of handing `read` the whole file.
  int (*readPath)(Mesh& mesh, const char* path, FileReport* report) = nullptr;
};

ReaderChoice ChooseReader(const char* name, FileReport* report) {
  const PathEndings e = EndingsOf(name);
  if (Is(e.last3, ".om")) {
    Fail(report, FileError::Unsupported, name, 0, "opening .om files is not supported");
    return {};
  }
  if (Is(e.last4, ".smf") || Is(e.last4, ".dat")) return {ReadSmf, "an SMF"};
  if (Is(e.last4, ".obj")) return {ReadObj, "an OBJ"};
  if (Is(e.last4, ".wrl")) return {ReadWrl, "a VRML"};
  if (Is(e.last4, ".tmp")) return {ReadTmp};
  if (Is(e.last4, ".gts")) return {ReadGts};
  if (Is(e.last4, ".ply")) return {ReadPly};
  if (Is(e.last4, ".off")) return {ReadOff};
  if (Is(e.last4, ".nff")) return {ReadNff, "an NFF"};
  if (Is(e.last2, ".m")) return {ReadM, nullptr, ReadMPath};
  if (Is(e.last4, ".bm!")) return {ReadBm};
  if (Is(e.last4, ".bmp") || Is(e.last4, ".gim")) {
    Fail(report, FileError::Unsupported, name, 0, "is an image file, not a mesh file");
    return {};
  }
  if (Is(e.last4, ".stl")) return {ReadStl, nullptr, ReadStlPath};
  Fail(report, FileError::Unsupported, name, 0,
       "unknown file extension (meshes are read from .m, .obj, .off, .ply, .smf, .dat, .wrl, .tmp, "
       ".gts, .nff, .bm! and .stl files)");
  return {};
}

// True when every line of the text is blank or a "#" comment.
bool BlankOrComments(const char* p, const char* end) {
  bool lineStart = true, comment = false;
  for (; p < end; ++p) {
    const unsigned char c = (unsigned char)*p;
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

// Runs the reader. A text format's file that gave neither vertices nor faces although it
// holds more than blank and comment lines is not a file of the format: say so instead of
// showing an empty mesh.
int ReadBytes(Mesh& mesh, FileBuffer& data, const char* name, const ReaderChoice& reader, FileReport* report) {
  const bool blank = reader.format && BlankOrComments(data.data(), data.end());  // before the reader changes the bytes
  const int result = reader.read(mesh, data, name, report);
  if (!reader.format || result != 1 || mesh.vertexCount > 0 || mesh.faceCount > 0 || blank) return result;
  mesh.Clear();
  return Fail(report, FileError::BadHeader, name, 0,
              std::string("no vertices or faces found: this does not look like ") + reader.format + " file");
}

}  // namespace

int Mesh::Load(const char* path, FileReport* report) {
  Clear();
  BlockReuse reuse;  // the file's buffer and the temporaries lend their pages to later arrays
  if (!path) return Fail(report, FileError::OpenFailed, "", 0, "no file name given");
  const ReaderChoice reader = ChooseReader(path, report);
  if (!reader.read) return 0;
  if (reader.readPath) return reader.readPath(*this, path, report);
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  return ReadBytes(*this, data, path, reader, report);
}

int LoadFromMemory(Mesh& mesh, const char* bytes, std::size_t size, const char* name, FileReport* report) {
  mesh.Clear();
  BlockReuse reuse;
  if (!name) name = "";
  const ReaderChoice reader = ChooseReader(name, report);
  if (!reader.read) return 0;
  FileBuffer data;
  if (!data.Allocate(size)) return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory to read the file");
  if (size > 0) std::memcpy(data.data(), bytes, size);
  return ReadBytes(mesh, data, name, reader, report);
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
