#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/exit_request.h"
#include "app/startup.h"
#include "config/settings.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    config_.settingsPath = dir_.str() + "/tovik.cfg";
  }
  // Runs LoadSettings; returns the status it ended the run with, or -1 when it returned.
  int Load() {
    try {
      LoadSettings(config_);
    } catch (const ExitRequest& request) {
      return request.status;
    }
    return -1;
  }
  testing::TempDir dir_;
  Configuration config_;
};

TEST_F(LoadSettingsTest, MissingFileEndsWithStatus1) {
  CaptureStderr();
  int status = Load();
  std::string err = GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "TOVIK.CFG が見つかりません");
}

TEST_F(LoadSettingsTest, SyntaxErrorsAreListedThenStatus255) {
  dir_.Write("tovik.cfg", "MRGLEVEL=2\r\nSEARCH\r\n;\r\nMAXFILE=9\r\n");
  CaptureStdout();
  int status = Load();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, "tovik.cfg(2) syntax error\ntovik.cfg(4) syntax error\n");
}

TEST_F(LoadSettingsTest, AValueTooLongForTheDialogIsNamed) {
  dir_.Write("tovik.cfg",
             "DESTDIR=b:\\\r\n"
             "destcard=C:\\srv\\catalogue\\archive-of-pc98-disks\\main.tvk\r\n");
  CaptureStdout();
  CaptureStderr();
  int status = Load();
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, "tovik.cfg(2) syntax error\n");
  EXPECT_EQ(err, "tovik:DESTCARDが長すぎます(39バイトまで)\n");
}

TEST_F(LoadSettingsTest, GoodFileReturns) {
  dir_.Write("tovik.cfg", "DESTCARD=c:\\cards\\all.tvk\r\nDISKNO=5\r\n");
  EXPECT_EQ(Load(), -1);
  EXPECT_EQ(config_.settings.cardPath, "c:\\cards\\all.tvk");
  EXPECT_EQ(config_.settings.DISKNO, 5);
}

}  // namespace
}  // namespace tovik
