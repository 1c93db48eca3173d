// Saves that fail: whatever stops a writer (a full disk, a folder that cannot be written,
// a target that is a folder), the file that was there stays as it was and no temporary
// file is left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileReport.h"
#include "Mesh.h"
#include "MeshBuild.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

const char* const kWritable[] = {".m", ".obj", ".off", ".ply", ".smf", ".stl"};

int EntriesIn(const fs::path& dir) {
  int n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// A strip of 40000 triangles: a few megabytes in every format.
void FillStrip(Mesh& m) {
  const int n = 20002;
  MeshPositions p;
  MeshFaceLists f;
  for (int i = 0; i < n; ++i) p.push_back({double(i / 2), double(i % 2), (i % 7) * 0.1});
  for (int k = 0; k + 2 < n; ++k) f.push_back({k, k + 1, k + 2});
  BuildMesh(m, p, f);
}

TEST(SaveFailures, AWriteThatFailsPartWayKeepsTheOldFile) {
  Mesh m;
  FillStrip(m);
  for (const char* ext : kWritable) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string path = dir.Path(std::string("big") + ext);
    WriteFile(path, "the old file\n");
    // A file-size limit makes the writes fail part-way, as a full disk would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      FileReport report;
      const int ok = m.Save(path.c_str(), &report);
      const bool says = report.message.find("write failed") != std::string::npos &&
                        report.message.find(path) != std::string::npos;
      ::_exit(ok == 0 && report.code == FileError::WriteFailed && says ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the failed save was not reported as it should be";
    EXPECT_EQ("the old file\n", ReadFile(path));
    EXPECT_EQ(1, EntriesIn(dir.path()));
    // Without the limit the same save succeeds and replaces the file.
    ASSERT_EQ(1, m.Save(path.c_str()));
    EXPECT_NE("the old file\n", ReadFile(path));
    EXPECT_EQ(1, EntriesIn(dir.path()));
  }
}

TEST(SaveFailures, PlacesThatCannotBeWritten) {
  Mesh m;
  FillStrip(m);
  for (const char* ext : kWritable) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string folder = dir.Path(std::string("folder") + ext);
    fs::create_directory(folder);
    struct Case {
      const char* name;
      std::string path;
      const char* says;
    };
    const Case cases[] = {
        {"target is a directory", folder, "directory"},
        {"missing folder", dir.Path(std::string("no/such/folder/x") + ext), "cannot create"},
        {"read-only file system", std::string("/proc/tavo-cannot-write-here") + ext, "cannot create"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FileReport report;
      EXPECT_EQ(0, m.Save(c.path.c_str(), &report));
      EXPECT_EQ(FileError::WriteFailed, report.code);
      EXPECT_NE(std::string::npos, report.message.find(c.says)) << report.message;
      EXPECT_NE(std::string::npos, report.message.find(c.path)) << report.message;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(1, EntriesIn(dir.path()));
  }
}

}  // namespace
