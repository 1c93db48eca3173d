/*
 * Tests writing a file through AtomicFile and reading one with ReadWholeFile, against real files
 * in a temporary folder. Written text must stay out of the target until Commit, and a writer
 * destroyed without it must leave the old content and no extra entry in the folder. The reading
 * tests check the reasons given for failures and that the string and FileBuffer forms agree on
 * result, message and bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  // The mask drops the file type bits and leaves the permissions.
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
  // Replacing the link itself would also make the new text readable through it, so the link and
  // the real file are checked separately.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("new", ReadFile(real));
}

TEST(ReadWholeFile, NamesTheReason) {
  TempDir dir;
  std::string data;
  FileReport report;
  EXPECT_EQ(0, ReadWholeFile(dir.Path("missing").c_str(), data, &report));
  EXPECT_NE(std::string::npos, report.message.find("No such file")) << report.message;
  EXPECT_EQ(0, ReadWholeFile(dir.path().c_str(), data, &report));
  EXPECT_NE(std::string::npos, report.message.find("directory")) << report.message;
  // The length is given because the zero byte would otherwise end the string after "a".
  WriteFile(dir.Path("x"), std::string("a\0b", 3));
  EXPECT_EQ(1, ReadWholeFile(dir.Path("x").c_str(), data, &report));
  EXPECT_EQ(3u, data.size());
}

TEST(ReadWholeFile, InPiecesGivesTheBytesAndReasonsOfOneRead) {
  TempDir dir;
  // Large enough to be read in several pieces, with every byte value.
  std::string big(20u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  WriteFile(dir.Path("big"), big);
  WriteFile(dir.Path("small"), std::string("a\0b", 3));
  WriteFile(dir.Path("empty"), "");
  ::setenv("TAVO_THREADS", "8", 1);
  for (const std::string& path : {dir.Path("big"), dir.Path("small"), dir.Path("empty"), dir.Path("missing"),
                                  dir.path().string(), std::string("/proc/self/status")}) {
    SCOPED_TRACE(path);
    std::string one;
    FileBuffer pieces;
    FileReport a, b;
    const int ra = ReadWholeFile(path.c_str(), one, &a);
    const int rb = ReadWholeFile(path.c_str(), pieces, &b);
    // EXPECT, not ASSERT, so that a failing path still reaches the unsetenv after the loop.
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a.message, b.message);
    if (path.rfind("/proc", 0) == 0) {
      // The content can change between two reads, so the two results are not compared.
      EXPECT_GT(pieces.size(), 0u);  // a file whose size is given as 0 is read to its end
    } else {
      // Compared inside EXPECT_TRUE so that a failure does not print 20 MB of bytes.
      EXPECT_TRUE(std::string(pieces.data(), pieces.size()) == one);
    }
    // A zero byte follows the data, even after a failed read, where the size is 0.
    EXPECT_EQ('\0', pieces.data()[pieces.size()]);
  }
  ::unsetenv("TAVO_THREADS");
}

}  // namespace
