#include "catalogue/check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalogue/sample_layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tovik::catalogue {
namespace {

using Kind = CardProblem::Kind;

// A card of ten lines (fewer are filled with empty lines), CR LF after each.
std::string Card(std::vector<std::string> lines) {
  lines.resize(10);
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string FileLine(const std::string& dirForm) {
  return dirForm + "         1 26-12-20 12:33";
}

struct Checked {
  bool clean = false;
  std::vector<CardProblem> problems;
  std::vector<std::pair<std::uint64_t, Kind>> Found() const {
    std::vector<std::pair<std::uint64_t, Kind>> found;
    for (const CardProblem& p : problems) found.emplace_back(p.line, p.kind);
    return found;
  }
};

Checked Check(const std::string& path) {
  Checked c;
  c.clean =
      CheckCardFile(path, SampleLayout(), [&](const CardProblem& p) { c.problems.push_back(p); });
  return c;
}

TEST(CheckCardFile, TheSampleCardFileIsCleanAndStaysAsItWas) {
  testing::TempDir dir;
  const std::string bytes = testing::ReadFixture("catalogue/sample.tvk");
  const std::string path = dir.Write("tmpcard1.tvk", bytes);
  const Checked c = Check(path);
  EXPECT_TRUE(c.clean);
  EXPECT_TRUE(c.problems.empty());
  EXPECT_EQ(dir.Read("tmpcard1.tvk"), bytes);
}

TEST(CheckCardFile, RepeatedNamesOfOneDiskAndDirectory) {
  const std::string a = Card({FileLine("GAME     LZH"), "", "DISK1       SUB\\"});
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::uint64_t, Kind>> problems;
  } cases[] = {
      {"the same card twice", a + a, {{11, Kind::RepeatedName}}},
      {"the same name in lower case",
       a + Card({FileLine("game     lzh"), "", "DISK1       SUB\\"}),
       {{11, Kind::RepeatedName}}},
      {"another directory", a + Card({FileLine("GAME     LZH"), "", "DISK1       OTHER\\"}), {}},
      {"the root", a + Card({FileLine("GAME     LZH"), "", "DISK1"}), {}},
      {"another disk", a + Card({FileLine("GAME     LZH"), "", "DISK2       SUB\\"}), {}},
      {"another name", a + Card({FileLine("GAMES    LZH"), "", "DISK1       SUB\\"}), {}},
      {"three times", a + a + a, {{11, Kind::RepeatedName}, {21, Kind::RepeatedName}}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const Checked checked = Check(dir.Write("c.tvk", c.bytes));
    EXPECT_EQ(checked.clean, c.problems.empty()) << c.what;
    EXPECT_EQ(checked.Found(), c.problems) << c.what;
    for (const CardProblem& p : checked.problems) {
      // Both lines named: the repeat's by the problem, the first card's in the text.
      EXPECT_TRUE(p.detail == "GAME.LZH, as on line 1" || p.detail == "game.lzh, as on line 1")
          << c.what << ": " << p.detail;
    }
  }
}

TEST(CheckCardFile, LinesLongerThanTheWriterMakesThem) {
  const std::string file = FileLine("FILE     TXT");
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::pair<std::uint64_t, Kind>> problems;
  } cases[] = {
      {"every line at its limit",
       {file + std::string(79 - file.size(), ' '), std::string(79, 'K'), "DISK",
        std::string(79, 'L'), std::string(41, 'C'), std::string(41, 'C'), std::string(80, 'D'),
        std::string(117, 'D'), std::string(80, 'S'), std::string(80, 'S')},
       {}},
      {"a file line of 80 bytes",
       {file + std::string(80 - file.size(), 'X'), "", "DISK"},
       {{1, Kind::LineTooLong}}},
      {"a field line of 80 bytes",
       {file, "", "DISK", std::string(80, 'L')},
       {{4, Kind::LineTooLong}}},
      {"a first contents line of 42 bytes",
       {file, "", "DISK", "", std::string(42, 'C')},
       {{5, Kind::LineTooLong}}},
      {"contents of 83 bytes",
       {file, "", "DISK", "", std::string(41, 'C'), std::string(42, 'C')},
       {{5, Kind::LineTooLong}}},
      {"a description over what an entry holds",
       {file, "", "DISK", "", "", "", std::string(41, 'D'), std::string(157, 'D')},
       {{7, Kind::LineTooLong}}},
      {"a sample line of 81 bytes",
       {file, "", "DISK", "", "", "", "", "", "", std::string(81, 'S')},
       {{10, Kind::LineTooLong}}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const Checked checked = Check(dir.Write("c.tvk", Card(c.lines)));
    EXPECT_EQ(checked.Found(), c.problems) << c.what;
    EXPECT_EQ(checked.clean, c.problems.empty()) << c.what;
  }
}

TEST(CheckCardFile, ReportsWhatTheReaderFindsOnce) {
  const std::string a = Card({FileLine("ONE      TXT"), "", "DISK"});
  const std::string b = Card({FileLine("TWO      TXT"), std::string(3000, 'K'), "DISK"});
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::uint64_t, Kind>> problems;
  } cases[] = {
      {"lines after the last whole card", a + "THREE\r\n", {{11, Kind::PartialCard}}},
      {"a card after the end mark", a + "\x1A" + a, {{11, Kind::BytesAfterEnd}}},
      {"a line over the reader's limit", a + b, {{12, Kind::LineTooLong}}},
      {"no card file", std::string("\0\1\2\3", 4), {{0, Kind::NotACardFile}}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const Checked checked = Check(dir.Write("c.tvk", c.bytes));
    EXPECT_FALSE(checked.clean) << c.what;
    EXPECT_EQ(checked.Found(), c.problems) << c.what;
  }
  testing::TempDir dir;
  const Checked missing = Check(dir.str() + "/none.tvk");
  EXPECT_FALSE(missing.clean);
  EXPECT_EQ(missing.Found(), (std::vector<std::pair<std::uint64_t, Kind>>{{0, Kind::CannotOpen}}));
}

}  // namespace
}  // namespace tovik::catalogue
