// The program itself in tmux: the first screen, the quit question and a clean way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/tmux_harness.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A temporary directory with a valid 8.3 name. The program finds its configuration through
// DOS paths, and the alias of a longer name may change while other tests add and remove
// directories beside it.
class ShortNamedDir {
 public:
  // mkdtemp replaces the X's in the string's own buffer, so afterwards templ holds the real path.
  // The last part is eight characters without an extension, which is what makes it a valid 8.3
  // name.
  ShortNamedDir() {
    std::string templ = "/tmp/tvXXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ShortNamedDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. The
    // directory is a member of the fixture and sessions are locals of the test bodies, so a
    // session is destroyed before its directory goes.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode writes the bytes unchanged, CR LF included. The temporary stream closes at the
    // end of the statement, so the file is complete when Write returns.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// The program beside its configuration and a stand-in lister that only answers the version
// query, on an empty drive A.
class TovikTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp and the test body does not run, so both checks come before the
    // copy that needs the built program.
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(TOVIK_E2E_PROGRAM)) GTEST_SKIP() << "tovik is not built";
    fs::copy_file(TOVIK_E2E_PROGRAM, dir.path() / "tovik");
    dir.Write("tovik.cfg",
              "DESTDIR=A:\\\r\nDESTCARD=tmpcard.tvk\r\nDISKNO=V\r\nMAXFILE=256\r\n"
              "CHARS=UPPER\r\n");
    dir.Write("arkliz", "#!/bin/sh\n[ \"$1\" = -v ] && exit 11\nexit 0\n");
    // A file made through ofstream has no execute permission, and the script needs it to be run as
    // a program.
    chmod((dir.path() / "arkliz").c_str(), 0755);
    fs::create_directories(dir.path() / "disk");
    // Kept apart from the disk and the configuration because the SIGTERM test compares this
    // directory's whole listing.
    fs::create_directories(dir.path() / "work");
  }
  std::unique_ptr<TmuxSession> StartTovik(const std::string& term = "screen") {
    TmuxSession::Options options;
    options.term = term;
    options.workDirectory = dir.str();
    // The session's environment starts clean, so the program gets its drive and work directory
    // only from here.
    options.environment = {"TOVIK_DRIVE_A=" + dir.str() + "/disk", "TMP=" + dir.str() + "/work"};
    return std::make_unique<TmuxSession>(std::vector<std::string>{"./tovik"}, options);
  }
  ShortNamedDir dir;
};

// Checks a frame and its shadow. Corners are inclusive and cells are indexed row first. The column
// x2 + 1 must exist: the main box ends at 78, so its shadow takes 79, the last of 80 columns.
void ExpectBox(std::vector<std::vector<ShownCell>>& cells, int x1, int y1, int x2, int y2, int fg,
               const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(cells[y1][x1].text, "┌");
  EXPECT_EQ(cells[y1][x2].text, "┐");
  EXPECT_EQ(cells[y2][x1].text, "└");
  EXPECT_EQ(cells[y2][x2].text, "┘");
  EXPECT_EQ(cells[y1][x1].fg, fg);
  for (int y = y1 + 1; y < y2; ++y) {
    EXPECT_EQ(cells[y][x1].text, "│") << y;
    EXPECT_EQ(cells[y][x2].text, "│") << y;
  }
  // The shadow starts one row below the top edge: for the title box, rows 0 to 3, it is column 75
  // on rows 1 to 3.
  EXPECT_FALSE(cells[y1][x2 + 1].reverse);
  for (int y = y1 + 1; y <= y2; ++y) {
    EXPECT_TRUE(cells[y][x2 + 1].reverse) << "shadow on row " << y;
    EXPECT_EQ(cells[y][x2 + 1].fg, fg) << y;
  }
}

TEST_F(TovikTest, TitleMainBoxAndQuitQuestion) {
  auto session = StartTovik();
  ASSERT_TRUE(session->WaitForText("v1.31", 15s, 1)) << session->LastScreen();
  auto cells = session->CaptureCells();
  ExpectBox(cells, 5, 0, 74, 3, 6, "title box, cyan");
  ExpectBox(cells, 1, 4, 78, 15, 2, "main box, green");
  // The count is in cells, not characters: the full-width kana take two each and the half-width
  // ones take one. The title fills columns 12 to 57, and the version follows at 58.
  EXPECT_EQ(session->TextAt(12, 1, 46), "☆ Velmora トヴィク(ﾄｳﾞｨｸ) カードユーティリティ");
  EXPECT_EQ(session->TextAt(58, 1, 5), "v1.31");

  session->SendKeys({"Escape"});
  ASSERT_TRUE(session->WaitForText("トヴィクカードユーティリティを終了しますか", 10s, 19))
      << session->LastScreen();
  // The earlier capture is a snapshot taken before the question was drawn, so the cells have to be
  // read again.
  cells = session->CaptureCells();
  EXPECT_EQ(session->TextAt(21, 19, 42), "トヴィクカードユーティリティを終了しますか");
  ExpectBox(cells, 18, 18, 63, 22, 6, "quit box, cyan");
  EXPECT_EQ(session->TextAt(31, 21, 17), "Y:終了     N:中止");
  EXPECT_TRUE(cells[21][31].reverse) << "quitting is the proposed answer";
  // Column 42 is the N: the text starts at 31, and "Y:終了" with five blanks takes 2 + 4 + 5 = 11
  // cells.
  EXPECT_FALSE(cells[21][42].reverse);

  // Enter takes the highlighted answer, so this also proves that Y was the one proposed.
  session->SendKeys({"Enter"});
  EXPECT_EQ(session->WaitForExit(10s), 0) << session->LastScreen();
  EXPECT_TRUE(session->TerminalRestored());
  for (const std::string& row : session->Capture())
    EXPECT_EQ(row.find("┌"), std::string::npos) << "the program's screen is gone";
}

std::vector<std::string> WorkFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TovikTest, SigtermInTheDialogGivesTheTerminalBackAndLeavesNoWorkFiles) {
  auto session = StartTovik();
  ASSERT_TRUE(session->WaitForText("対象ドライブ", 15s)) << session->LastScreen();
  // Shows that work files exist before the signal; without this the empty list expected below
  // would prove nothing.
  EXPECT_EQ(WorkFilesIn(dir.path() / "work"),
            (std::vector<std::string>{"tovikDI~.$$$", "tovikLB~.$$$", "tovikVD~.$$$"}))
      << "the check made them";
  ASSERT_TRUE(session->Signal(SIGTERM));
  // SIGTERM is 15, so the expected status is 143.
  EXPECT_EQ(session->WaitForExit(10s), 128 + SIGTERM) << session->LastScreen();
  EXPECT_TRUE(session->TerminalRestored());
  EXPECT_EQ(WorkFilesIn(dir.path() / "work"), std::vector<std::string>{});
  for (const std::string& row : session->Capture())
    EXPECT_EQ(row.find("┌"), std::string::npos) << "the program's screen is gone";
}

// Polls until the pane's cursor is shown or hidden as expected.
bool CursorBecomes(TmuxSession& session, bool shown) {
  // 100 polls 50 ms apart give the cursor about five seconds. The first match returns at once.
  for (int i = 0; i < 100; ++i) {
    if (session.CursorShown() == shown) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(TovikTest, CursorShownInEitherModeInEveryLaterField) {
  // Cursor up starts the field again, through the hidden cursor between two fields; the
  // cursor has to come back in the form of the mode. Each wait for the typed text lets the
  // hidden cursor reach the terminal.
  for (const char* term : {"screen", "tmux-256color", "xterm-256color"}) {
    SCOPED_TRACE(term);
    auto session = StartTovik(term);
    ASSERT_TRUE(session->WaitForText("v1.31", 15s, 1)) << session->LastScreen();
    EXPECT_TRUE(CursorBecomes(*session, true)) << "overwrite mode";
    // IC is tmux's name for the Insert key, which switches between overwrite and insert mode.
    session->SendKeys({"IC"});
    session->SendText("x");
    ASSERT_TRUE(session->WaitForText("xA:\\", 10s, 5)) << session->LastScreen();
    EXPECT_TRUE(CursorBecomes(*session, true)) << "insert mode";
    session->SendKeys({"Up"});
    session->SendText("y");
    ASSERT_TRUE(session->WaitForText("yxA:\\", 10s, 5)) << session->LastScreen();
    EXPECT_TRUE(CursorBecomes(*session, true)) << "insert mode, field started again";
    session->SendKeys({"IC"});
    // Back in overwrite mode with the cursor just after y, z replaces x: "yxA:\" becomes "yzA:\".
    // After the next Up, w replaces y in the same way.
    session->SendText("z");
    ASSERT_TRUE(session->WaitForText("yzA:\\", 10s, 5)) << session->LastScreen();
    session->SendKeys({"Up"});
    session->SendText("w");
    ASSERT_TRUE(session->WaitForText("wzA:\\", 10s, 5)) << session->LastScreen();
    EXPECT_TRUE(CursorBecomes(*session, true)) << "overwrite mode, field started again";
  }
}

TEST_F(TovikTest, SmallTerminalAsksForMoreRoomUntilItHasIt) {
  auto session = StartTovik();
  ASSERT_TRUE(session->WaitForText("v1.31", 15s, 1)) << session->LastScreen();
  session->Resize(60, 20);
  ASSERT_TRUE(session->WaitForText("端末を80x25以上にして下さい (現在 60x20)", 10s))
      << session->LastScreen();
  EXPECT_FALSE(session->CursorShown()) << "no cursor in the request";
  // A key typed at the request is not taken: ESC would have asked whether to quit.
  session->SendKeys({"Escape"});
  // The rows now suffice but the columns do not, so the request has to stay and show the new size.
  session->Resize(70, 25);
  ASSERT_TRUE(session->WaitForText("(現在 70x25)", 10s)) << session->LastScreen();
  session->Resize(80, 25);
  ASSERT_TRUE(session->WaitForText("v1.31", 10s, 1)) << session->LastScreen();
  auto cells = session->CaptureCells();
  ExpectBox(cells, 1, 4, 78, 15, 2, "main box back");
  // Had the ESC been kept for the dialog, the quit question would be on the screen by now.
  for (const std::string& row : session->Capture())
    EXPECT_EQ(row.find("終了しますか"), std::string::npos) << "the ESC went to the request";
  EXPECT_TRUE(CursorBecomes(*session, true));
}

}  // namespace
}  // namespace tovik::e2e
