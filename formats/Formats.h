// Every reader and writer that Mesh::Load and Mesh::Save choose from by extension.
// A reader gets the file's bytes, followed by a zero byte, and the name that stands for
// the file in messages; it may change the bytes and free them once it has what it needs.
// Readers Clear nothing themselves (Load does), fill the mesh and end with
// BuildConnectivity; all return 1 or 0 and, on 0, fill the report when one is given.
// Writers save through AtomicFile, so a failed save leaves the old file as it was.
#pragma once

#include <cstddef>

#include "FileReport.h"

class FileBuffer;
class Mesh;

/// Mesh::Load of a file held in memory: the reader is chosen by the ending of `name`, which
/// also stands for the file in messages.
int LoadFromMemory(Mesh& mesh, const char* bytes, std::size_t size, const char* name, FileReport* report = nullptr);

int ReadM(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);  // as ReadMFile + ConvertMFile
/// Mesh::Load of an M file: ReadM without the whole file in memory at once (a large file is
/// read piece by piece, each piece twice), with the same mesh, progress and failures.
int ReadMPath(Mesh& mesh, const char* path, FileReport* report);
int ReadObj(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int WriteObj(Mesh& mesh, const char* path, FileReport* report);
int ReadOff(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int WriteOff(Mesh& mesh, const char* path, FileReport* report);
int ReadPly(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);  // Mesh::ReadPly of a path
int ReadSmf(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);  // ".smf" and ".dat"
int WriteSmf(Mesh& mesh, const char* path, FileReport* report);
int ReadWrl(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int ReadTmp(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int ReadGts(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int ReadNff(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
int ReadBm(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);  // ".bm!"
int ReadStl(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report);
/// Mesh::Load of an STL file: ReadStl, with a large ASCII file read piece by piece instead
/// of whole, with the same mesh and failures.
int ReadStlPath(Mesh& mesh, const char* path, FileReport* report);
int WriteStl(Mesh& mesh, const char* path, FileReport* report);
// The M writer is WriteMFile (MFormat.h); PLY's is Mesh::WritePly.

/// The three lower-case endings of a path that the dispatchers test: its last 4, last 3
/// and last 2 characters (the whole path when it is shorter).
struct PathEndings {
  char last4[5], last3[4], last2[3];
};
PathEndings EndingsOf(const char* path);

/// The format Mesh::Load reads a path as, named by its usual extension in lower case:
/// "m", "obj", "off", "ply", "smf" (also for .dat), "wrl", "tmp", "gts", "nff", "bm!" or
/// "stl"; null for a path that Load reads as no format.
const char* FormatOfPath(const char* path);
