// The terminal backend end to end, through a small probe program on the console.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "e2e/tmux_harness.h"
#include "support/temp_dir.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

// The directory is a fixture member, so it outlives the sessions held in the test bodies and is
// still there while their programs run in it.
class ProbeTest : public ::testing::Test {
 protected:
  // A skip raised here keeps the test body from running, so the tests need no check of their own.
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // The probe prints READY after the box and the title, so a caller that sees it can examine the
  // whole first drawing. A timeout only records a failure; the session is returned all the same.
  std::unique_ptr<TmuxSession> StartProbe(std::vector<std::string> args = {}) {
    std::vector<std::string> command = {TOVIK_E2E_PROBE};
    command.insert(command.end(), args.begin(), args.end());
    TmuxSession::Options options;
    options.workDirectory = dir.str();
    auto session = std::make_unique<TmuxSession>(command, options);
    EXPECT_TRUE(session->WaitForText("READY", 10s)) << session->LastScreen();
    return session;
  }
  testing::TempDir dir;
};

// Cells are indexed row first, then column: the box drawn from column 1, row 4 to column 78, row
// 15 has its top right corner at cells[4][78]. Its shadow lies in column 79 and starts one row
// lower, at row 5.
TEST_F(ProbeTest, BoxShadowAndDoubleWidthText) {
  auto session = StartProbe();
  auto cells = session->CaptureCells();
  EXPECT_EQ(cells[4][1].text, "┌");
  EXPECT_EQ(cells[4][78].text, "┐");
  EXPECT_EQ(cells[15][1].text, "└");
  EXPECT_EQ(cells[5][1].text, "│");
  for (int y = 5; y <= 15; ++y) {
    EXPECT_TRUE(cells[y][79].reverse) << "shadow row " << y;
    EXPECT_EQ(cells[y][79].fg, 2) << "green";
  }
  EXPECT_FALSE(cells[4][79].reverse);
  // "☆" is narrow on the terminal but keeps its two cells; the kanji are wide.
  EXPECT_EQ(cells[1][12].text, "☆");
  EXPECT_EQ(cells[1][13].text, " ");
  EXPECT_EQ(cells[1][14].text, "p");
  // The title starts at column 12: the star takes 12 and 13, "probe " takes 14 to 19, so the two
  // kanji fill 20 to 23.
  EXPECT_EQ(session->TextAt(20, 1, 4), "漢字");
  EXPECT_EQ(cells[1][12].fg, 3) << "yellow";
  session->SendKeys({"q"});
  EXPECT_EQ(session->WaitForExit(10s), 0) << session->LastScreen();
  EXPECT_TRUE(session->TerminalRestored());
  EXPECT_TRUE(session->WaitForText("probe done", 10s)) << "the program's screen is left";
}

// The probe shows two hex digits and a space for each byte. In the last case the half-width kana
// is one CP932 byte (B1) and the hiragana two (82 A0), after the three redefined keys.
TEST_F(ProbeTest, KeysArriveAsServiceCodesOrTheirDefinitions) {
  struct Case {
    std::vector<std::string> args, keys;
    std::string text;  // tmux -l text after the keys
    std::string bytes;
  } cases[] = {
      {{}, {"Up", "Down", "Left", "Right"}, "", "1E 1F 1D 1C"},
      {{}, {"Home", "IC", "DC", "BSpace", "Enter", "Escape", "C-c"}, "", "0C 12 7F 08 0D 1B 03"},
      {{"--redefine"}, {"Up", "Left", "PPage"}, "ｱあ", "05 13 17 B1 82 A0"},
  };
  for (const Case& c : cases) {
    auto session = StartProbe(c.args);
    session->SendKeys(c.keys);
    if (!c.text.empty()) session->SendText(c.text);
    EXPECT_TRUE(session->WaitForText("KEYS " + c.bytes + " ", 10s)) << session->LastScreen();
    session->SendKeys({"q"});
    EXPECT_EQ(session->WaitForExit(10s), 0) << session->LastScreen();
    EXPECT_TRUE(session->TerminalRestored());
  }
}

TEST_F(ProbeTest, ResizeAndCtrlLAreNoKeysAndKeepTheScreen) {
  auto session = StartProbe();
  // 61 must follow "KEYS " directly, so a byte delivered for C-l would make the wait fail.
  session->SendKeys({"C-l", "a"});
  EXPECT_TRUE(session->WaitForText("KEYS 61 ", 10s)) << session->LastScreen();
  session->Resize(100, 30);
  session->SendKeys({"b"});
  EXPECT_TRUE(session->WaitForText("KEYS 61 62 ", 10s)) << session->LastScreen();
  auto cells = session->CaptureCells();
  EXPECT_EQ(cells[4][78].text, "┐") << "the screen stays whole";
  EXPECT_TRUE(cells[15][79].reverse);
  session->SendKeys({"q"});
  EXPECT_EQ(session->WaitForExit(10s), 0);
}

TEST_F(ProbeTest, TerminalIsRestoredOnSigterm) {
  auto session = StartProbe();
  std::string row = session->Capture()[6];
  const auto at = row.find("PID ");
  ASSERT_NE(at, std::string::npos);
  // The offset skips "PID ", and stoi stops at the blank before END.
  const pid_t pid = std::stoi(row.substr(at + 4));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // A shell reports a child killed by a signal as 128 plus its number, here 143; a handler that
  // merely exited would give another status.
  EXPECT_EQ(session->WaitForExit(10s), 128 + SIGTERM) << "ended by the signal itself";
  EXPECT_TRUE(session->TerminalRestored());
  for (const std::string& line : session->Capture())
    EXPECT_EQ(line.find("┌"), std::string::npos) << "the alternate screen is left";
}

}  // namespace
}  // namespace tovik::e2e
