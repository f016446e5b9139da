// The ways out: at the dialog, and while the library lists are read. Both end with status 0,
// the terminal as it was, the screen cleared and no work file left.
#include <cstdio>
#include <fstream>
#include <string>

#include "e2e_pass/pass_fixture.h"

namespace tovik::e2e {
namespace {

bool ScreenCleared(TmuxSession& s) {
  for (const std::string& row : s.Capture())
    if (row.find("┌") != std::string::npos || row.find("│") != std::string::npos) return false;
  return true;
}

TEST_F(PassTest, QuitAtTheDialogAfterOneRefusal) {
  auto s = Start();
  ASSERT_TRUE(Shows(*s, kTargetPrompt, kTargetRow));
  s->SendKeys({"Escape"});
  ASSERT_TRUE(Shows(*s, kQuitQuestion, 19));
  EXPECT_EQ(s->TextAt(21, 19, 42), kQuitQuestion);
  EXPECT_EQ(s->TextAt(31, 21, 17), "Y:終了     N:中止");
  SaveScreen(*s, "quit-question");
  // N stays: the message area is cleared and the dialog starts again.
  s->SendKeys({"N"});
  ASSERT_TRUE(Shows(*s, "TOVIK終了は[ESC]", 19));
  EXPECT_EQ(s->TextAt(21, 19, 42).find("トヴィク"), std::string::npos);
  ASSERT_TRUE(QuitFromDialog(*s));
  EXPECT_TRUE(ScreenCleared(*s));
  EXPECT_FALSE(Exists("tmpcard.tvk"));
  EXPECT_FALSE(Exists("tmpcard.dfr"));
  EXPECT_TRUE(WorkFiles().empty());
}

// A one-line list of 50,000 entries besides the sample lists, so that the reading polls the
// keyboard many times. ESC is typed together with the Y that starts the pass: nothing reads
// or flushes keys before the library reading polls for ESC, so it lands there whatever the
// speed of the machine.
class LibraryQuitTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    if (IsSkipped()) return;
    std::string list;
    char line[64];
    for (int i = 0; i < 50000; ++i) {
      std::snprintf(line, sizeof line, "F%07d.LZH %6d 93-04-01 PCS%05d X\r\n", i, i, i);
      list += line;
    }
    dir.Write("lists/FORUMA/BIG.LST", list);
  }
  ::testing::AssertionResult EscWhileReading(TmuxSession& s) {
    if (auto done = EnterThroughFields(s); !done) return done;
    if (auto done = ConfirmAndWaitForLabelChoice(s); !done) return done;
    s.SendKeys({"Y", "Escape"});
    return Shows(s, kQuitQuestion, 19);
  }
};

TEST_F(LibraryQuitTest, QuitConfirmedEndsWithStatusZero) {
  auto s = Start();
  ASSERT_TRUE(EscWhileReading(*s));
  s->SendKeys({"Y"});
  EXPECT_EQ(s->WaitForExit(kStep), 0) << s->LastScreen();
  EXPECT_TRUE(s->TerminalRestored());
  EXPECT_TRUE(ScreenCleared(*s));
  EXPECT_FALSE(Exists("tmpcard.tvk"));
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(LibraryQuitTest, QuitRefusedGoesOnReading) {
  auto s = Start();
  ASSERT_TRUE(EscWhileReading(*s));
  // N: the reading goes on and the pass ends with every card.
  s->SendKeys({"N"});
  ASSERT_TRUE(Shows(*s, kRunFinished, 19));
  EXPECT_EQ(Read("tmpcard.tvk"), Expected("full.tvk"));
  ASSERT_TRUE(NextPass(*s));
  EXPECT_TRUE(QuitFromDialog(*s));
}

}  // namespace
}  // namespace tovik::e2e
