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

TEST_F(PassTest, QuitWhileTheLibraryIsRead) {
  // A one-line list long enough that ESC lands while it is read (about 40 MB).
  {
    std::ofstream list(dir.path() / "lists" / "FORUMA" / "BIG.LST", std::ios::binary);
    char line[64];
    for (int i = 0; i < 1000000; ++i) {
      std::snprintf(line, sizeof line, "F%07d.LZH %6d 93-04-01 PCS%05d X\r\n", i, i % 100000,
                    i % 100000);
      list << line;
    }
  }
  auto s = Start();
  ASSERT_TRUE(EnterThroughFields(*s));
  ASSERT_TRUE(ConfirmAndWaitForLabelChoice(*s));
  s->SendKeys({"Y"});
  ASSERT_TRUE(Shows(*s, "ライブラリファイル読み込み中", 21));
  s->SendKeys({"Escape"});
  ASSERT_TRUE(Shows(*s, kQuitQuestion, 19));
  s->SendKeys({"Y"});
  EXPECT_EQ(s->WaitForExit(kStep), 0) << s->LastScreen();
  EXPECT_TRUE(s->TerminalRestored());
  EXPECT_TRUE(ScreenCleared(*s));
  EXPECT_FALSE(Exists("tmpcard.tvk"));
  EXPECT_TRUE(WorkFiles().empty());
}

}  // namespace
}  // namespace tovik::e2e
