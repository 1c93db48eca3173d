// The files one run reads and writes, and whether two of them are the same file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// A file of the run, with the words that name its part in messages ("the mesh file").
struct RunFile {
  std::string role;
  std::string path;
};

/// True, with the indices of the first two in *first < *second, when two entries of
/// `files` name the same file. The files themselves are compared, not the spelling of
/// their paths: an existing file by its device and inode (links and other spellings of
/// it match), a file not yet there by its directory's device and inode and its name; a
/// path whose directory does not exist either by its absolute, normalised spelling.
/// Empty paths name no file.
bool FindSameFile(const std::vector<RunFile>& files, std::size_t* first, std::size_t* second);
