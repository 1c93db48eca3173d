// The README shows the same keys and mouse table as the program's help page, which is built
// from docs/keys-and-mouse.md: a gesture added to one must be added to the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

/// The rows of the first table whose header row is `header`, up to the first line that is
/// not a table row.
std::vector<std::string> TableRows(const std::string& text, const std::string& header) {
  std::vector<std::string> rows;
  bool inside = false;
  for (const std::string& line : LinesOf(text)) {
    if (!inside && line == header) inside = true;
    if (!inside) continue;
    if (line.empty() || line[0] != '|') break;
    rows.push_back(line);
  }
  return rows;
}

TEST(ReadmeKeys, TheReadmeShowsTheHelpPagesTableRowForRow) {
  const std::string header = "| Keys or gesture | What it does | Also in |";
  const auto help = TableRows(ReadFile(SourcePath("docs/keys-and-mouse.md")), header);
  const auto readme = TableRows(ReadFile(SourcePath("README.md")), header);
  ASSERT_GT(help.size(), 10u) << "docs/keys-and-mouse.md lost its table";
  EXPECT_EQ(readme, help);
}

}  // namespace
