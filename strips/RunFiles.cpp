/*
 * Reduces each path to an identity that can be compared field by field, then checks the identities
 * pairwise for the first match.
 */
#include "RunFiles.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

// What a path stands for on the disk.
struct Identity {
  int kind = 0;  // 0: no file; 1: an existing file; 2: a name in an existing directory; 3: a spelling only
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  // Fields a kind does not use keep their defaults, so one comparison of all four serves every
  // kind.
  bool operator==(const Identity& o) const {
    return kind == o.kind && device == o.device && inode == o.inode && name == o.name;
  }
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  if (path.empty()) return id;
  struct stat st;
  // stat follows links, so a link whose target is missing fails here and is identified by its own
  // name below.
  if (::stat(path.c_str(), &st) == 0) {
    id.kind = 1;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  if (error) {
    id.kind = 3;
    id.name = path;
    return id;
  }
  const std::filesystem::path directory = absolute.parent_path();
  // A path ending in a slash, such as "out/", has no filename after normalising and is compared by
  // spelling.
  if (!absolute.has_filename() || ::stat(directory.c_str(), &st) != 0) {
    id.kind = 3;
    id.name = absolute.string();
    return id;
  }
  id.kind = 2;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.name = absolute.filename().string();
  return id;
}

}  // namespace

bool FindSameFile(const std::vector<RunFile>& files, std::size_t* first, std::size_t* second) {
  std::vector<Identity> ids;
  ids.reserve(files.size());
  for (const RunFile& f : files) ids.push_back(IdentityOf(f.path));
  // The lowest first index wins: if 0 matches 3 and 1 matches 2, the result is 0 and 3.
  for (std::size_t a = 0; a < ids.size(); ++a)
    for (std::size_t b = a + 1; b < ids.size(); ++b)
      if (ids[a].kind != 0 && ids[a] == ids[b]) {
        *first = a;
        *second = b;
        return true;
      }
  return false;
}
