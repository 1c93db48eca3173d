// Every reader and writer that Mesh::Load and Mesh::Save choose from by extension.
// Readers Clear nothing themselves (Load does), fill the mesh and end with
// BuildConnectivity; all return 1 or 0 and, on 0, fill the report when one is given.
// Writers save through AtomicFile, so a failed save leaves the old file as it was.
#pragma once

#include "FileReport.h"

class Mesh;

int ReadM(Mesh& mesh, const char* path, FileReport* report);  // as ReadMFile + ConvertMFile
int ReadObj(Mesh& mesh, const char* path, FileReport* report);
int WriteObj(Mesh& mesh, const char* path, FileReport* report);
int ReadOff(Mesh& mesh, const char* path, FileReport* report);
int WriteOff(Mesh& mesh, const char* path, FileReport* report);
int ReadSmf(Mesh& mesh, const char* path, FileReport* report);  // ".smf" and ".dat"
int WriteSmf(Mesh& mesh, const char* path, FileReport* report);
int ReadWrl(Mesh& mesh, const char* path, FileReport* report);
int ReadTmp(Mesh& mesh, const char* path, FileReport* report);
int ReadGts(Mesh& mesh, const char* path, FileReport* report);
int ReadNff(Mesh& mesh, const char* path, FileReport* report);
int ReadBm(Mesh& mesh, const char* path, FileReport* report);   // ".bm!"
int ReadStl(Mesh& mesh, const char* path, FileReport* report);
int WriteStl(Mesh& mesh, const char* path, FileReport* report);
// PLY: Mesh::ReadPly and Mesh::WritePly.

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
