#include "app/screens.h"

#include <gtest/gtest.h>


#include "platform/exit_request.h"
#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "console/screen_dump.h"
#include "console/sjis_text.h"
#include "support/fixtures.h"

namespace tovik {
namespace {

using testing::Sjis;

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless = &UseHeadlessConsole();
  }
  const Cell& At(int x, int y) { return Screen().cells[y][x]; }
  std::string Text(int x, int y, std::size_t n) { return Screen().RowText(y).substr(x, n); }
  HeadlessBackend* headless = nullptr;
};

TEST_F(ScreensTest, TitleScreenMatchesTheGoldenScreen) {
  PrintAt(0, 20, 2, "left over from the last pass");
  ShowTitleScreen();
  EXPECT_EQ(DumpScreen(Screen()), testing::ReadFixture("console/title_screen.txt"));
  EXPECT_EQ(Text(12, 1, 46), Sjis("☆Velmora トヴィク(ﾄｳﾞｨｸ) カードユーティリティ"));
  EXPECT_EQ(Text(58, 1, 5), "v1.31");
  EXPECT_EQ(At(49, 2).attr, 6);
  EXPECT_FALSE(Screen().cursorShown);
}

TEST_F(ScreensTest, ConfirmQuitKeys) {
  struct Case {
    std::string keys;
    int result;
    int highlighted;  // option shown selected afterwards
  } cases[] = {
      {"\r", 0, 0},    {"\x04\r", 1, 1}, {"\x13\x13\r", 0, 0}, {"q", 0, 0},    {"Y", 0, 0},
      {"\x04y", 0, 0}, {"n", 1, 1},      {" ", 1, 1},          {"\x1b", 1, 0},  // no redraw
      {"x7\r", 0, 0},
  };
  const std::string line = Sjis("Y:終了     N:中止");
  const int optionN = 31 + static_cast<int>(line.find('N'));
  for (const Case& c : cases) {
    UseHeadlessConsole().Type(c.keys);
    EXPECT_EQ(ConfirmQuit(), c.result) << c.keys;
    EXPECT_EQ(At(31, 21).attr, c.highlighted == 0 ? 7 + AttrSelected : 7) << c.keys;
    EXPECT_EQ(At(optionN, 21).attr, c.highlighted == 1 ? 7 + AttrSelected : 7) << c.keys;
  }
  EXPECT_EQ(Text(21, 19, 42), Sjis("トヴィクカードユーティリティを終了しますか"));
  EXPECT_EQ(At(18, 18).byte, 0x98);
  EXPECT_EQ(At(63, 22).byte, 0x9B);
  EXPECT_EQ(At(64, 22).attr, 5 + AttrShadowSide);
  EXPECT_EQ(Text(31, 21, line.size()), line);
}

TEST_F(ScreensTest, ErrorPauseWaitsTenSecondsOrAKeyThenClearsTheMessageArea) {
  const std::string message = Sjis("入力に誤りがあります");
  ShowErrorPause(message.c_str());
  EXPECT_EQ(headless->bells, 1);
  EXPECT_GE(headless->clock.ms, 9000u);
  EXPECT_LE(headless->clock.ms, 10100u);
  for (int y = 16; y <= 22; ++y) EXPECT_EQ(Text(0, y, 79), std::string(79, ' ')) << y;
  EXPECT_EQ(At(40, 19).attr, 7);

  headless->clock.ms = 0;
  headless->Type("k");
  ShowErrorPause(message.c_str());
  EXPECT_EQ(headless->clock.ms, 0u);
  EXPECT_TRUE(headless->keys.empty()) << "the key that ended the wait is used up";
}

TEST_F(ScreensTest, QuitHintIsAGreenMessage) {
  ShowQuitHint();
  const std::string hint = Sjis("TOVIK終了は[ESC]");
  const int h = static_cast<int>(hint.size()) / 2;
  EXPECT_EQ(Text(40 - h, 19, hint.size()), hint);
  EXPECT_EQ(At(36 - h, 18).attr, 4);
}

TEST_F(ScreensTest, ClearMessageAreaBlanksRowsSixteenToTwentyTwo) {
  for (int y = 15; y <= 23; ++y) PrintAt(0, y, 2, std::string(80, 'x'));
  ClearMessageArea();
  EXPECT_EQ(Screen().RowText(15), std::string(80, 'x'));
  EXPECT_EQ(Screen().RowText(23), std::string(80, 'x'));
  for (int y = 16; y <= 22; ++y) {
    EXPECT_EQ(Text(0, y, 79), std::string(79, ' '));
    EXPECT_EQ(At(0, y).attr, 7);
    EXPECT_EQ(At(79, y).byte, 'x') << "the message area is cleared with 79 blanks";
  }
}

TEST_F(ScreensTest, CriticalErrorPromptRetriesUntilRorAborts) {
  struct Case {
    int code;
    const char* message;
  } cases[] = {
      {2, "ドライブの準備ができていません"},
      {0, "書き込み禁止です"},
      {0x010A, "書き込み禁止です"},  // the low byte counts
      {12, "ディスクの不良です"},
      {13, "不明なディスクエラーです"},
  };
  for (const Case& c : cases) {
    HeadlessBackend& console = UseHeadlessConsole();
    bool promptSeen = false;
    console.Type("x");
    const std::string prompt = Sjis("中止<a>   もう一度<r> ");
    console.onIdle = [&] {
      promptSeen = Text(25, 19, Sjis(c.message).size()) == Sjis(c.message) &&
                   Text(28, 20, prompt.size()) == prompt;
      console.Type("r");
    };
    EXPECT_EQ(OnCriticalError(c.code), platform::CriticalAnswer::Retry) << c.code;
    EXPECT_TRUE(promptSeen) << "the prompt is drawn again after x, code " << c.code;
    for (int y = 18; y <= 22; ++y)
      for (int x = 15; x <= 65; ++x)
        EXPECT_TRUE((At(x, y).attr & 7) == 0 || At(x, y).byte == ' ') << x << "," << y;
  }

  UseHeadlessConsole().Type("A");
  try {
    OnCriticalError(2);
    FAIL() << "abort must end the run";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.status, 1);
  }
}

}  // namespace
}  // namespace tovik
