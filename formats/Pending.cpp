// Readers and writers whose formats are not built yet. Each is replaced by its real unit.
#include "Formats.h"
#include "Mesh.h"

// The mesh parameter has no name because the body never touches it: a failed call leaves the
// mesh's previous contents in place, and the int result is whatever Fail returns.
#define TAVO_PENDING_READER(name) \
  int name(Mesh&, const char* path, FileReport* report) { return Fail(report, FileError::Unsupported, path, 0, "format not supported yet"); }

// Each line expands to a complete function definition, so no semicolon follows. Remove a line when
// another unit defines that name, or the link fails on a duplicate symbol.
TAVO_PENDING_READER(ReadObj)
TAVO_PENDING_READER(WriteObj)
TAVO_PENDING_READER(ReadOff)
TAVO_PENDING_READER(WriteOff)
TAVO_PENDING_READER(ReadSmf)
TAVO_PENDING_READER(WriteSmf)
TAVO_PENDING_READER(ReadWrl)
TAVO_PENDING_READER(ReadTmp)
TAVO_PENDING_READER(ReadGts)
TAVO_PENDING_READER(ReadNff)
TAVO_PENDING_READER(ReadBm)
TAVO_PENDING_READER(ReadStl)
TAVO_PENDING_READER(WriteStl)

int Mesh::ReadPly(const char* path, FileReport* report) { return Fail(report, FileError::Unsupported, path, 0, "format not supported yet"); }
// Spelled out because the macro produces free functions taking a Mesh&, not members.
int Mesh::WritePly(const char* path, FileReport* report) { return Fail(report, FileError::Unsupported, path, 0, "format not supported yet"); }
int Mesh::LoadCuts(const char*) { return 0; }
void Mesh::ClearCuts() {
  // Resets just the cut field, keeping the half-edges themselves; with a count of 0 the array is
  // not accessed.
  for (int h = 0; h < halfEdgeCount; ++h) halfEdges[h].cut = 0;
}
