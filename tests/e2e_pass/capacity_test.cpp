// A tree far past the limits of the DOS program: the file table and the card index of the merge
// hold what today's disks give.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kDirectories = 30, kFilesPerDirectory = 1000;

// The name of line 1 of every card, in directory form.
std::multiset<std::string> CardNames(const std::string& cards) {
  std::multiset<std::string> names;
  std::size_t line = 0;
  for (std::size_t at = 0; at < cards.size(); ++line) {
    std::size_t end = cards.find('\n', at);
    if (end == std::string::npos) end = cards.size();
    if (line % 10 == 0) names.insert(cards.substr(at, 12));
    at = end + 1;
  }
  return names;
}

class CapacityTest : public PassTest {
 protected:
  // A whole pass, with time for the sanitizer build to catalogue the tree.
  ::testing::AssertionResult LongPass(TmuxSession& s) {
    if (auto done = EnterThroughFields(s); !done) return done;
    if (auto done = ConfirmAndWaitForLabelChoice(s); !done) return done;
    s.SendKeys({"Y"});
    if (s.WaitForText(kRunFinished, 10 * kStep, 19)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pass did not end:\n" << s.LastScreen();
  }
};

// 30,000 files with MAXFILE 50000 (once a syntax error), in one pass; at level 1 the second
// pass over the unchanged tree adds no card (the index once held 4,096 cards: every card came
// again, after a wait of ten seconds).
TEST_F(CapacityTest, ThirtyThousandFilesInOnePassAndASecondPassAddsNoCard) {
  WriteConfig({"MAXFILE=50000"});
  fs::remove_all(dir.path() / "disk");
  std::multiset<std::string> want;
  for (int d = 0; d < kDirectories; ++d) {
    const fs::path sub = dir.path() / "disk" / ("DIR" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d", d * kFilesPerDirectory + f);
      std::ofstream(sub / (std::string(name) + ".DAT")) << f;
      want.insert(std::string(name) + " DAT");
    }
  }

  auto s = Start();
  ASSERT_TRUE(LongPass(*s));
  const std::string cards = Read("tmpcard.tvk");
  const std::multiset<std::string> names = CardNames(cards);
  EXPECT_EQ(names.size(), want.size());
  EXPECT_TRUE(names == want) << "one card for every file";

  ASSERT_TRUE(NextPass(*s));
  ASSERT_TRUE(LongPass(*s));
  EXPECT_TRUE(Read("tmpcard.tvk") == cards) << "the second pass changed the card file";
  EXPECT_FALSE(Exists("tmpcard.del"));
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
