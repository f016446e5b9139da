#include "app/main_loop.h"

#include <gtest/gtest.h>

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
  ResetSettings();
  testing::TempDir dir;
  HeadlessBackend& console = UseHeadlessConsole();
  SetKeyDefinition(0x001D, "left");
  settings.workDirectory = dir.str() + "/";
  settings.DISKNO = 5;
  NameWorkFiles();
  BeginRun(KeepHeadlessConsole);

  // ESC leaves the dialog; "n" declines the quit and the pass starts over; then ESC and "y".
  console.Type("\x1bn\x1by");
  int status = RunPasses();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(console.keys.empty());
  EXPECT_EQ(settings.DISKNO, 5);  // no pass finished, so no new disk number

  CaptureStderr();
  Shutdown();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(KeyDefinition(0x001D), "left");
  EXPECT_TRUE(console.breakCheck);
}

}  // namespace
}  // namespace tovik
