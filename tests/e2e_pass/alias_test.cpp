// Files with long host names, catalogued pass after pass while files are added beside them:
// the walk and the lister name every file alike, so the cards of unchanged files match again.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

class AliasPassTest : public PassTest {
 protected:
  // Each file's size tells it apart on line 1; its text stands on card line 6.
  void WriteReadme(const std::string& letter, int size) {
    std::string text = "readme " + letter + "\r\n";
    text.resize(std::size_t(size), '.');
    dir.Write("disk/Readme first " + letter + ".html", text);
  }
  // The card of the file `letter` is whole and names it: its size on line 1, its long name on
  // the contents line, its own text as the sample.
  void ExpectCardOf(const std::vector<std::string>& card, const std::string& letter, int size) {
    SCOPED_TRACE(letter);
    ASSERT_EQ(card.size(), 10u);
    EXPECT_EQ(card[0].substr(0, 4), "REA~");
    EXPECT_EQ(std::stoi(card[0].substr(12, 10)), size) << card[0];
    EXPECT_EQ(card[4], "Readme first " + letter + ".html");
    EXPECT_EQ(card[6].substr(0, 8), "readme " + letter);
  }

  ::testing::AssertionResult PassAtLevel(TmuxSession& s, const char* level) {
    if (auto done = ToDiskField(s); !done) return done;
    for (const auto& [prompt, row] :
         {std::pair{kDiskPrompt, kDiskRow}, {kSearchPrompt, kSearchRow}, {kCardPrompt, kCardRow}}) {
      if (auto shown = Shows(s, prompt, row); !shown) return shown;
      s.SendKeys({"Enter"});
    }
    if (auto shown = Shows(s, kMergePrompt, kMergeRow); !shown) return shown;
    s.SendKeys({level, "Enter"});
    if (auto done = ConfirmAndWaitForLabelChoice(s); !done) return done;
    return StartAndWaitForEnd(s);
  }
};

TEST_F(AliasPassTest, AFileAddedBesideAliasedOnesMovesNoCard) {
  fs::remove_all(DiskPath(""));
  WriteReadme("b", 102);
  WriteReadme("c", 103);
  WriteReadme("d", 104);
  auto s = Start();
  ASSERT_TRUE(PassAtLevel(*s, "1"));
  const std::string first = Read("tmpcard.tvk");
  std::vector<std::string> lines = Lines(first);
  ASSERT_EQ(lines.size(), 30u) << first;
  const std::pair<const char*, int> files[] = {{"b", 102}, {"c", 103}, {"d", 104}};
  for (std::size_t i = 0; i < 3; ++i) {
    // DOS order is the host names' order; the aliases themselves sort otherwise.
    ExpectCardOf({lines.begin() + long(i * 10), lines.begin() + long(i * 10 + 10)}, files[i].first,
                 files[i].second);
  }

  // Same run: the program has named these files before, the lister has not.
  WriteReadme("a", 101);
  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(PassAtLevel(*s, "2"));
  EXPECT_FALSE(Exists("tmpcard.del")) << "no card moved";
  const std::string second = Read("tmpcard.tvk");
  ASSERT_EQ(second.substr(0, first.size()), first) << "the old cards stay as they were";
  lines = Lines(second.substr(first.size()));
  ASSERT_EQ(lines.size(), 10u) << "one card appended:\n" << second.substr(first.size());
  ExpectCardOf(lines, "a", 101);
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));

  // A fresh run, and a file that sorts before all the others.
  WriteReadme("0", 100);
  s = Start();
  ASSERT_TRUE(PassAtLevel(*s, "2"));
  EXPECT_FALSE(Exists("tmpcard.del")) << "no card moved";
  const std::string third = Read("tmpcard.tvk");
  ASSERT_EQ(third.substr(0, second.size()), second);
  lines = Lines(third.substr(second.size()));
  ASSERT_EQ(lines.size(), 10u) << third.substr(second.size());
  ExpectCardOf(lines, "0", 100);
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
