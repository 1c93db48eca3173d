#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileIo.h"
#include "Mesh.h"
#include "MeshTestUtil.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

int EntriesIn(const fs::path& dir) {
  int n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  const std::string path = dir.Path("a.txt");
  WriteFile(path, "old");
  ::chmod(path.c_str(), 0640);
  {
    AtomicFile out(path.c_str());
    ASSERT_TRUE(out.ok());
    out.Print("{} {:.3f}\n", "new", 0.5);
    EXPECT_EQ("old", ReadFile(path));  // nothing visible before the commit
    FileReport report;
    ASSERT_EQ(1, out.Commit(&report)) << report.message;
  }
  EXPECT_EQ("new 0.500\n", ReadFile(path));
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);  // the replaced file keeps its permissions
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

TEST(AtomicFile, AnAbandonedWriteLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.Path("a.txt");
  WriteFile(path, "old");
  {
    AtomicFile out(path.c_str());
    out.Write("half");
  }
  EXPECT_EQ("old", ReadFile(path));
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

TEST(AtomicFile, SavingThroughALinkReplacesTheFileItNames) {
  TempDir dir;
  const std::string real = dir.Path("real.txt"), link = dir.Path("link.txt");
  WriteFile(real, "old");
  fs::create_symlink(real, link);
  AtomicFile out(link.c_str());
  out.Write("new");
  ASSERT_EQ(1, out.Commit(nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("new", ReadFile(real));
}

// Saving a mesh must fail cleanly wherever the file cannot be written: the old file stays
// as it was and no temporary file is left.
TEST(SaveFailures, LeaveTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  Mesh m;
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(1, m.BuildConnectivity());
  fs::create_directory(dir.path() / "folder.m");
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"target is a directory", dir.Path("folder.m"), "directory"},
      {"missing folder", dir.Path("no/such/folder/x.m"), "cannot create"},
      {"read-only file system", "/proc/tavo-cannot-write-here.m", "cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileReport report;
    EXPECT_EQ(0, m.Save(c.path.c_str(), &report));
    EXPECT_EQ(FileError::WriteFailed, report.code);
    EXPECT_NE(std::string::npos, report.message.find(c.says)) << report.message;
    EXPECT_NE(std::string::npos, report.message.find(c.path)) << report.message;
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.m"));
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

// A file-size limit makes the writes fail part-way, as a full disk would.
TEST(SaveFailures, AWriteThatFailsPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Path("big.m");
  WriteFile(path, "the old file\n");
  Mesh m;
  Positions p;
  FaceList f;
  for (int i = 0; i < 20000; ++i) p.push_back({double(i), double(i % 7), 0});
  for (int i = 0; i + 2 < 20000; ++i) f.push_back({i, i + 1, i + 2});
  FillMesh(m, p, f);
  ASSERT_EQ(1, m.BuildConnectivity());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FileReport report;
    const int ok = m.Save(path.c_str(), &report);
    const bool says = report.message.find("write failed") != std::string::npos;
    ::_exit(ok == 0 && report.code == FileError::WriteFailed && says ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("the old file\n", ReadFile(path));
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

TEST(ReadWholeFile, NamesTheReason) {
  TempDir dir;
  std::string data;
  FileReport report;
  EXPECT_EQ(0, ReadWholeFile(dir.Path("missing").c_str(), data, &report));
  EXPECT_NE(std::string::npos, report.message.find("No such file")) << report.message;
  EXPECT_EQ(0, ReadWholeFile(dir.path().c_str(), data, &report));
  EXPECT_NE(std::string::npos, report.message.find("directory")) << report.message;
  WriteFile(dir.Path("x"), std::string("a\0b", 3));
  EXPECT_EQ(1, ReadWholeFile(dir.Path("x").c_str(), data, &report));
  EXPECT_EQ(3u, data.size());
}

}  // namespace
