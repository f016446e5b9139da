#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/startup.h"
#include "app_test_support.h"
#include "config/settings.h"
#include "console/backend.h"
#include "console/screen.h"
#include "scan/file_table.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::StatusOf;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

void KeepHeadlessConsole() {}

std::string KeyDefinition(std::uint16_t key) {
  char buffer[16] = {};
  GetKeyDefinition(key, buffer);
  return buffer;
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseUtf8Locale();
    console_ = &UseHeadlessConsole();
    run_.config.settings.workDirectory = "W:\\";
    NameWorkFiles(run_.config);
  }
  void TearDown() override { Shutdown(run_); }
  tovik::Run run_;
  testing::TempDir dir_;
  testing::DriveMapping drive_{'W', dir_.str()};  // a work directory of any host length
  HeadlessBackend* console_ = nullptr;
};

TEST_F(Lifecycle, SpecialKeysAreRedefinedAndRestored) {
  SetKeyDefinition(0x8017, "roll");
  const std::string before = KeyDefinition(0x001D);
  RedefineKeys(run_.takeover);
  EXPECT_EQ(KeyDefinition(0x8017), "\x17");
  EXPECT_EQ(KeyDefinition(0x001D), "\x13");  // cursor left reads as Ctrl-S
  EXPECT_EQ(KeyDefinition(0x801D), "?");
  EXPECT_EQ(KeyDefinition(0x000B), "\x11");
  RestoreKeys(run_.takeover);
  EXPECT_EQ(KeyDefinition(0x8017), "roll");
  EXPECT_EQ(KeyDefinition(0x001D), before);
  RestoreKeys(run_.takeover);  // a second restore changes nothing
  EXPECT_EQ(KeyDefinition(0x8017), "roll");
}

std::size_t probedBytes = 0;
bool RefuseProbe(std::size_t bytes) {
  probedBytes = bytes;
  return false;
}
bool GrantProbe(std::size_t bytes) {
  probedBytes = bytes;
  return true;
}

TEST_F(Lifecycle, TablesAreProbedWithRoomToSpare) {
  for (int maxFile : {20480, 1000000}) {
    run_.config.settings.MAXFILE = maxFile;
    AllocateTables(run_, GrantProbe);
    EXPECT_EQ(probedBytes, (std::size_t(maxFile) + 8192) * 16);
    EXPECT_EQ(run_.library.block.size(), 65536u);
    EXPECT_EQ(run_.pass.fileTable.size(), std::size_t(maxFile));
  }
}

TEST_F(Lifecycle, FailedProbeEndsWithTheMemoryMessage) {
  run_.config.settings.MAXFILE = 256;
  EXPECT_EQ(StatusOf([this] { AllocateTables(run_, RefuseProbe); }), 1);
  EXPECT_EQ(probedBytes, (256u + 8192) * 16);
  CaptureStderr();
  Shutdown(run_);
  Shutdown(run_);  // the message is shown once
  EXPECT_EQ(GetCapturedStderr(), "tovik:メモリ不足のため起動できません");
}

TEST_F(Lifecycle, ShutdownGivesEverythingBack) {
  SetKeyDefinition(0x001E, "up");
  BeginRun(run_, KeepHeadlessConsole);
  EXPECT_TRUE(RunBegun(run_));
  EXPECT_FALSE(console_->breakCheck);
  EXPECT_EQ(KeyDefinition(0x001E), "\x05");
  dir_.Write("tovikVD~.$$$", "listing");
  dir_.Write("tovikpsl.tmp", "cache");
  SetCursorShown(0);
  PrintAt(0, 0, 7, "text");

  CaptureStderr();
  Shutdown(run_);
  EXPECT_EQ(GetCapturedStderr(), "");  // no message on an ordinary end
  EXPECT_TRUE(console_->breakCheck);
  EXPECT_EQ(KeyDefinition(0x001E), "up");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tovikVD~.$$$"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "tovikpsl.tmp"));  // the cache survives
  EXPECT_TRUE(Screen().cursorShown);
  EXPECT_EQ(Screen().RowText(0), std::string(80, ' '));  // cleared

  SetKeyDefinition(0x001E, "changed later");
  Shutdown(run_);  // once is enough: the second call restores nothing
  EXPECT_EQ(KeyDefinition(0x001E), "changed later");
}

}  // namespace
}  // namespace tovik
