// Reading command lines: both ways of giving a value, missing values, unknown options and
// the end of the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// Feeds short argument lists to a CommandLine with two flags and one valued option, and checks
// what the parse leaves behind. ReadLine builds a fresh parser for each call and lets it write
// straight into a Read, so nothing carries over between cases. The tests compare that Read with
// table rows, for accepted lines and then for refused ones.
struct Read {
  bool ok = false;
  std::string unknown;
  bool flag = false, help = false, nameGiven = false;
  std::string name = "(unset)";
  std::vector<std::string> arguments;
};

Read ReadLine(const std::vector<std::string>& args) {
  Read r;
  CommandLine line;
  line.Flag("--flag", &r.flag);
  line.Value("--name", "VALUE", &r.name, &r.nameGiven);
  line.Flag("--help,-h", &r.help);
  // The pointers borrow the strings of args, which outlive the parse. Entry 0 stands for the
  // program name and must not turn up among the arguments.
  std::vector<const char*> argv = {"program"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const CommandLine::Outcome outcome = line.Parse(int(argv.size()), argv.data(), &r.arguments);
  r.ok = outcome.ok;
  r.unknown = outcome.unknownOption;
  // Checked for refused lines too; the -h alias is not listed.
  EXPECT_EQ("[--flag] [--name VALUE] [--help]", line.OptionList());
  return r;
}

TEST(CommandLine, ReadsOptionsAndArguments) {
  using Args = std::vector<std::string>;
  // A --name without a value still counts as given and leaves an empty string, so "(unset)"
  // remains only where the option never took effect.
  const struct {
    Args args;
    bool flag, nameGiven;
    const char* name;
    Args arguments;
  } cases[] = {
      {{"a", "b"}, false, false, "(unset)", {"a", "b"}},
      {{"--name", "v", "a"}, false, true, "v", {"a"}},
      {{"a", "--name=v"}, false, true, "v", {"a"}},
      {{"--name=", "a"}, false, true, "", {"a"}},
      {{"a", "--name"}, false, true, "", {"a"}},            // missing: the last argument
      {{"--name", "--flag", "a"}, true, true, "", {"a"}},  // missing: another option follows
      {{"--name", "1", "--name", "2"}, false, true, "2", {}},
      {{"--name", "-3", "a"}, false, true, "-3", {"a"}},   // a negative number is a value
      {{"--flag", "-", "a"}, true, false, "(unset)", {"-", "a"}},
      {{"--", "--flag", "-x"}, false, false, "(unset)", {"--flag", "-x"}},
  };
  for (const auto& c : cases) {
    std::string all;
    for (const std::string& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    const Read r = ReadLine(c.args);
    ASSERT_TRUE(r.ok) << r.unknown;
    EXPECT_EQ(c.flag, r.flag);
    EXPECT_EQ(c.nameGiven, r.nameGiven);
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.arguments, r.arguments);
  }
  EXPECT_TRUE(ReadLine({"-h"}).help);
  EXPECT_TRUE(ReadLine({"a", "--help"}).help);
}

TEST(CommandLine, NamesTheFirstUnknownOption) {
  // The option is reported as typed, "=3" included, and "--names" must not pass as "--name".
  const struct {
    std::vector<std::string> args;
    const char* unknown;
  } cases[] = {{{"--bogus", "a"}, "--bogus"},
               {{"a", "-x", "--other"}, "-x"},
               {{"--flag", "--bogus=3"}, "--bogus=3"},
               {{"--names", "v"}, "--names"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unknown);
    const Read r = ReadLine(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(c.unknown, r.unknown);
  }
}

}  // namespace
