#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/lifecycle.h"
#include "app/startup.h"
#include "app_test_support.h"
#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

void KeepHeadlessConsole() {}

std::string KeyDefinition(std::uint16_t key) {
  char buffer[16] = {};
  GetKeyDefinition(key, buffer);
  return buffer;
}

TEST(RunPasses, QuitAtTheDialogEndsCleanly) {
  testing::UseUtf8Locale();
  tovik::Run run;
  Settings& settings = run.config.settings;
  testing::TempDir dir;
  testing::DriveMapping driveW('W', dir.str());  // names that fit whatever the host path's length
  HeadlessBackend& console = UseHeadlessConsole();
  SetKeyDefinition(0x001D, "left");
  settings.workDirectory = "W:\\";
  settings.DISKNO = 5;
  NameWorkFiles(run.config);
  BeginRun(run, KeepHeadlessConsole);

  // ESC leaves the dialog; "n" declines the quit and the pass starts over; then ESC and "y".
  console.Type("\x1bn\x1by");
  int status = RunPasses(run);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(console.keys.empty());
  EXPECT_EQ(settings.DISKNO, 5);  // no pass finished, so no new disk number

  CaptureStderr();
  Shutdown(run);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(KeyDefinition(0x001D), "left");
  EXPECT_TRUE(console.breakCheck);
}

TEST(RunPasses, EachFinishedPassProposesTheNextDiskNumber) {
  testing::UseUtf8Locale();
  tovik::Run run;
  Settings& settings = run.config.settings;
  testing::TempDir dir;
  dir.Write("disk/README.TXT", "hello\r\n");
  dir.Write("disk/SUB/DATA.BIN", std::string(10, '\0'));
  dir.Write("tovik.cfg", "");
  std::filesystem::create_directory(dir.path() / "work");
  testing::DriveMapping driveA('A', dir.str() + "/disk");
  // The dialog keeps 39 bytes of the card file name, whatever the host path's length.
  testing::DriveMapping driveW('W', dir.str());
  testing::EnvVar path("PATH", std::string(TOVIK_BINARY_DIR) + "/bin");
  HeadlessBackend& console = UseHeadlessConsole();
  run.config.settingsPath = dir.str() + "/tovik.cfg";
  settings.workDirectory = "W:\\work\\";
  settings.cardPath = "W:\\cards.tvk";
  settings.targetPath = "A:\\";
  settings.DISKNO = 5;
  NameWorkFiles(run.config);
  BeginRun(run, KeepHeadlessConsole);

  // The user types each answer when the program waits for it (typed ahead, the ESC polls of
  // the long steps would take them). A pass: five fields as they are, "N" for no mistakes, "y"
  // to start on the disk without a label; then a key for the end notice.
  const std::string dialog = std::string(5, '\r') + std::string(40, '\x07') + "N\ry";
  std::deque<std::string> answers = {dialog, "x", dialog, "x", "\x1b", "y"};
  console.onIdle = [&] {
    if (answers.empty()) return;
    console.Type(answers.front());
    answers.pop_front();
  };
  int status = -1;
  try {
    status = RunPasses(run);
  } catch (const std::runtime_error&) {
    for (int y = 0; y < 25; ++y) ADD_FAILURE() << Screen().RowText(y);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(settings.DISKNO, 7);
  // Both passes wrote their cards: the two disk numbers are two disks to the merge.
  std::string cards = dir.Read("cards.tvk");
  std::size_t first = cards.find("README.TXT");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(cards.find("README.TXT", first + 1), std::string::npos);
  Shutdown(run);
}

}  // namespace
}  // namespace tovik
