#include "app/console_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/sjis_literal.h"
#include "app/startup.h"
#include "app_test_support.h"
#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::StatusOf;

TEST(FailWork, ShowsTheMessageWaitsForAKeyAndEnds) {
  WorkFiles workFiles;
  std::string exitMessage;
  ConsoleUi ui(workFiles, exitMessage);
  struct Case {
    std::function<void()> fail;
    std::string message;  // CP932
  } cases[] = {
      {[&] { ui.FailWorkWrite(platform::IoError::DiskFull); },
       // テンポラリの容量が足りません TOVIKを終了します
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x82\xcc\x97\x65\x97\xca\x82\xaa\x91\xab\x82\xe8"
       "\x82\xdc\x82\xb9\x82\xf1 TOVIK\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7"},
      {[&] { ui.FailWorkWrite(platform::IoError::Io); },
       // テンポラリファイルの書き込みができません
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8f\x91"
       "\x82\xab\x8d\x9e\x82\xdd\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
      {[&] { ui.FailWorkOpen(); },
       // テンポラリファイルがオープンできません
       "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49"
       "\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
  };
  for (const Case& c : cases) {
    HeadlessBackend& console = UseHeadlessConsole();
    console.waiting.push_back('a');  // typed ahead: the flush drops it
    console.Type("x");
    EXPECT_EQ(StatusOf(c.fail), 1);
    EXPECT_NE(Screen().RowText(19).find(c.message), std::string::npos) << Screen().RowText(19);
    EXPECT_TRUE(console.keys.empty());  // the key was waited for
    EXPECT_GE(console.bells, 1);
  }
}

TEST(RunControl, AWorkFileHeldByALinkIsNamedOnTheErrorStream) {
  testing::TempDir dir;
  const std::string held = dir.str() + "/tovikPT~.$$$";
  ASSERT_EQ(symlink("/dev/null", held.c_str()), 0);
  WorkFiles workFiles;
  workFiles.check = dir.str() + "/tovikDI~.$$$";  // free: passed over
  workFiles.pages = held;
  std::string exitMessage;
  ConsoleUi ui(workFiles, exitMessage);
  UseHeadlessConsole().Type("x");
  EXPECT_EQ(StatusOf([&] { ui.FailWorkOpen(); }), 1);
  EXPECT_EQ(exitMessage, Sjis("tovik:テンポラリファイル ") + held +
                             Sjis(" は他のユーザーのものかリンクなので使えません\n"));
}

// What the stages ask for, as the screens show it: the stage tests check the calls, these the
// cells the calls make.
class ConsoleUiScreen : public ::testing::Test {
 protected:
  void SetUp() override { console_ = &UseHeadlessConsole(); }
  std::string Text(int x, int y, std::size_t n) { return Screen().RowText(y).substr(x, n); }
  HeadlessBackend* console_ = nullptr;
  WorkFiles workFiles_;
  std::string exitMessage_;
  // Every poll asks the console, as a loop that polls seldom has it.
  ConsoleUi ui_{workFiles_, exitMessage_, PollPacer(std::chrono::nanoseconds(0))};
};

TEST_F(ConsoleUiScreen, CountsStandInTheirFields) {
  struct Case {
    RunningCount which;
    std::uint32_t value;
    int x, y;
    std::string text;
  } cases[] = {
      {RunningCount::FilesFound, 42, 48, 19, "   42"},
      {RunningCount::FilesFound, 65535, 48, 19, "65535"},
      {RunningCount::FilesFound, 65536, 48, 19, "65536"},  // no longer cut to 16 bits
      {RunningCount::FilesFound, 99999, 48, 19, "99999"},
      {RunningCount::FilesFound, 123456, 47, 19, "123456"},  // still ending at column 52
      {RunningCount::FilesFound, 1000000, 46, 19, "1000000"},
      {RunningCount::RecordsLoaded, 123456, 51, 21, "123456"},
      {RunningCount::RecordsMatched, 7, 51, 19, "     7"},
  };
  for (const Case& c : cases) {
    UseHeadlessConsole();
    ui_.ShowCount(c.which, c.value);
    EXPECT_EQ(Text(c.x, c.y, c.text.size()), c.text) << c.value;
    EXPECT_EQ(Screen().cells[c.y][c.x + int(c.text.size()) - 1].attr, 7);
  }
}

TEST_F(ConsoleUiScreen, TheActivityMarkIsHollowOrSolid) {
  ui_.ShowActivity(true);
  EXPECT_EQ(Text(12, 1, 2), "\x81\x99");
  EXPECT_EQ(Screen().cells[1][12].attr, 6);
  ui_.ShowActivity(false);
  EXPECT_EQ(Text(12, 1, 2), "\x81\x9a");
}

TEST_F(ConsoleUiScreen, MessagesStandOnTheirRowsAndClearingBlanksThem) {
  ui_.Message("ABCD", 2);
  EXPECT_EQ(Text(38, 19, 4), "ABCD");
  ui_.MessageAt("WXYZ", 21, 6);
  EXPECT_EQ(Text(38, 21, 4), "WXYZ");
  ui_.ClearRows(19, 19);
  EXPECT_EQ(Screen().RowText(19).substr(0, 79), std::string(79, ' '));
  EXPECT_EQ(Text(38, 21, 4), "WXYZ");  // only the rows asked for
  ui_.ClearMessages();
  for (int y = 16; y <= 22; ++y) EXPECT_EQ(Screen().RowText(y).substr(0, 79), std::string(79, ' '));
}

TEST_F(ConsoleUiScreen, EscapeAsksTheQuitQuestion) {
  EXPECT_EQ(ui_.PollQuit(), QuitPoll::NoKey);
  console_->Type("x");
  EXPECT_EQ(ui_.PollQuit(), QuitPoll::NoKey);  // another key is used up, not a quit
  EXPECT_TRUE(console_->keys.empty());
  console_->Type("\x1bn");
  EXPECT_EQ(ui_.PollQuit(), QuitPoll::GoOn);
  console_->Type("\x1by");
  EXPECT_EQ(ui_.PollQuit(), QuitPoll::Quit);
}

std::chrono::nanoseconds pacerNow{0};
std::chrono::nanoseconds PacerNow() {
  return pacerNow;
}

// A loop that polls at every item asks the console once per interval: the ESC typed meanwhile
// waits for the next poll that is due, and is answered then.
TEST_F(ConsoleUiScreen, PollsInATightLoopAskTheConsoleOncePerInterval) {
  pacerNow = std::chrono::milliseconds(100);
  ConsoleUi ui(workFiles_, exitMessage_, PollPacer(kEscPollInterval, &PacerNow));
  EXPECT_EQ(ui.PollQuit(), QuitPoll::NoKey);
  console_->Type("\x1by");
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ui.PollQuit(), QuitPoll::NoKey);
  EXPECT_EQ(console_->keys.size(), 2u);
  pacerNow += kEscPollInterval;
  EXPECT_EQ(ui.PollQuit(), QuitPoll::Quit);
}

TEST_F(ConsoleUiScreen, TheFailureBoxShowsItsFirstLineWhileTheSecondIsMade) {
  console_->Type("x");
  std::string seenMeanwhile;
  ui_.ShowFailureBox("FIRST", [&] {
    seenMeanwhile = Text(15, 19, 5);
    return std::string("SECOND");
  });
  EXPECT_EQ(seenMeanwhile, "FIRST");
  EXPECT_EQ(Text(15, 20, 6), "SECOND");
  EXPECT_TRUE(console_->keys.empty());  // it waited for the key
}

TEST_F(ConsoleUiScreen, TheOverflowBoxShowsTheCountAndWaitsForAKey) {
  console_->Type("x");
  ui_.ShowOverflow(300);
  EXPECT_EQ(Text(42, 19, 5), "  300");
  EXPECT_TRUE(console_->keys.empty());
}

// The running message's count keeps a blank before it up to seven digits.
TEST_F(ConsoleUiScreen, TheCountPastTheTableStaysReadable) {
  for (std::uint32_t count : {20481u, 654321u, 1000001u}) {
    UseHeadlessConsole();
    ui_.Message(Sjis("最大ﾌｧｲﾙ数を越えました       0ﾌｧｲﾙ"), 2);
    ui_.ShowCount(RunningCount::FilesFound, count);
    const std::string digits = std::to_string(count);
    EXPECT_EQ(Screen().RowText(19).substr(23, 34), Sjis("最大ﾌｧｲﾙ数を越えました") +
                                                       std::string(8 - digits.size(), ' ') +
                                                       digits + Sjis("ﾌｧｲﾙ"))
        << count;
  }
}

// The advice of the box can be followed: the count needed in MAXFILE in full, with the text
// after it where it always stands; past the most MAXFILE can be, another advice.
TEST_F(ConsoleUiScreen, TheOverflowBoxFitsEveryCount) {
  const std::string before = Sjis("tovik.cfgのmaxfileの項目に");
  const std::string after = Sjis("以上の値を設定して");
  const std::string restart = Sjis("トヴィクUTを再度起動してください");
  struct Case {
    unsigned count;
    int start;  // column of row 19's text
    std::string digits;
  } cases[] = {
      {99999, 16, "99999"},
      {123456, 15, "123456"},
      {1000000, 14, "1000000"},
  };
  for (const Case& c : cases) {
    UseHeadlessConsole().Type("x");
    ui_.ShowOverflow(c.count);
    // The interior of the box is columns 14 to 65.
    const std::size_t lead = std::size_t(c.start - 14);
    EXPECT_EQ(Text(14, 19, 52), std::string(lead, ' ') + before + c.digits + after + " ")
        << c.count;
    EXPECT_EQ(Text(12, 19, 2), Text(12, 20, 2)) << "the frame stays";
    EXPECT_EQ(Text(66, 19, 2), Text(66, 20, 2));
    EXPECT_EQ(Text(16, 20, restart.size()), restart);
  }
  UseHeadlessConsole().Type("x");
  ui_.ShowOverflow(1000001);
  EXPECT_EQ(Text(16, 19, 50), Sjis("tovik.cfgのmaxfileの最大値1000000を越えています   "));
  EXPECT_EQ(Text(16, 20, 40), Sjis("ディレクトリを分けて処理してください    "));
  EXPECT_EQ(Screen().RowText(19).find("1000001"), std::string::npos);
}

}  // namespace
}  // namespace tovik
