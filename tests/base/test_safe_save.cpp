// Safe saving: the target is replaced only by a complete file, and every failure names
// its step and the system's reason, leaving the old file and no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "SafeSave.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(SafeSave, ReplacesTheTargetWithEveryByteOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir.Write("a.txt", "old");
  ::chmod(target.c_str(), 0640);
  // More than the buffer holds, in small pieces and in one large one.
  std::string expected;
  for (int k = 0; expected.size() < 3u << 20; ++k) expected += "line " + std::to_string(k) + "\n";
  const std::string large(5u << 20, 'x');
  {
    SafeSave out(target);
    ASSERT_TRUE(out.Ok());
    EXPECT_TRUE(out.TargetExisted());
    for (std::size_t at = 0; at < expected.size(); at += 1000) out.Write(expected.substr(at, 1000));
    out.Write(large);
    EXPECT_EQ("old", ReadFile(target));
    EXPECT_EQ(2u, dir.Entries().size());  // the target and the temporary file beside it
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(SaveStep::None, out.Failure().step);
  }
  EXPECT_EQ(expected + large, ReadFile(target));
  struct stat st;
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, dir.Entries());

  const std::string fresh = dir.Path("new.txt");
  SafeSave out(fresh);
  EXPECT_FALSE(out.TargetExisted());
  out.Write("new");
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ("new", ReadFile(fresh));
}

TEST(SafeSave, ThroughALinkReplacesTheFileItNamesAndTouchesNoOtherFile) {
  TempDir dir;
  const std::string real = dir.Write("real.txt", "old"), link = dir.Path("link.txt");
  fs::create_symlink(real, link);
  // A file that has the name the first temporary file would have is not touched.
  const std::string taken = dir.Write("real.txt.tmp-" + std::to_string(long(::getpid())) + "-0", "someone else's");
  SafeSave out(link);
  out.Write("new");
  ASSERT_TRUE(out.Commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("new", ReadFile(real));
  EXPECT_EQ("someone else's", ReadFile(taken));
  EXPECT_EQ(3u, dir.Entries().size());
}

TEST(SafeSave, EachFailureNamesItsStepAndKeepsTheOldFile) {
  TempDir dir;
  const struct {
    const char* name;
    std::string target;
    SaveStep step;
    int error;
  } cases[] = {
      {"no name", "", SaveStep::NoName, 0},
      {"a directory", dir.path().string(), SaveStep::IsDirectory, 0},
      {"a missing folder", dir.Path("no/such/folder/x.m"), SaveStep::Create, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SafeSave out(c.target);
    EXPECT_FALSE(out.Ok());
    out.Write("text");
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(c.step, out.Failure().step);
    EXPECT_EQ(c.error, out.Failure().error);
  }
  EXPECT_TRUE(dir.Entries().empty());

  // A file-size limit makes the writes fail part-way, as a full disk would.
  const std::string target = dir.Write("big.m", "precious\n");
  bool committed;
  SaveFailure failure;
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    SafeSave out(target);
    out.Write(std::string(3u << 20, 'x'));
    committed = out.Commit();
    failure = out.Failure();
  }
  EXPECT_FALSE(committed);
  EXPECT_EQ(SaveStep::Write, failure.step);
  EXPECT_EQ(EFBIG, failure.error);
  EXPECT_EQ("precious\n", ReadFile(target));
  EXPECT_EQ(std::vector<std::string>{"big.m"}, dir.Entries());
}

}  // namespace
