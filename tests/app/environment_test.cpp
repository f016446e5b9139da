#include "app/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app_test_support.h"
#include "config/settings.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::EnvVar;
using testing::StatusOf;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

const char kWorkDirMessage[] = "テンポラリのディレクトリかファイルの指定に誤りがあります\n";
const char kCardMessage[] = "カードファイルに書き込みができません\n";
const char kListerMessage[] =
    "arkliz.comのバージョンが違います。\n"
    "tvk135f.lzh に同梱されている、arkliz v1.1 を使用してください。\n";

// A work directory, a card file name and a fake lister on PATH, all in a fresh directory. The
// work directory is named on a drive mapped to it, so that its length is not the host's.
class EnvironmentCheck : public ::testing::Test {
 protected:
  Configuration config_;
  Settings& settings = config_.settings;
  void SetUp() override {
    testing::UseUtf8Locale();
    std::filesystem::create_directory(dir_.path() / "work");
    std::filesystem::create_directory(dir_.path() / "bin");
    settings.workDirectory = "W:\\work\\";
    settings.cardPath = dir_.str() + "/cards.tvk";
    NameWorkFiles(config_);
    UseLister(11);
  }
  // The lister answers the version query with `status` and prints something that must not
  // reach the standard output.
  void UseLister(int status) {
    std::string script = "#!/bin/sh\necho listing-noise\nexit " + std::to_string(status) + "\n";
    std::string path = dir_.Write("bin/arkliz", script);
    chmod(path.c_str(), 0755);
  }
  // Runs the check; the status and what reached the error stream.
  std::pair<int, std::string> Check() {
    CaptureStderr();
    CaptureStdout();
    int status = StatusOf([this] { CheckEnvironment(config_); });
    stdout_ = GetCapturedStdout();
    return {status, GetCapturedStderr()};
  }
  testing::TempDir dir_;
  testing::DriveMapping drive_{'W', dir_.str()};
  EnvVar path_{"PATH", dir_.str() + "/bin"};
  std::string stdout_;
};

TEST_F(EnvironmentCheck, PassesAndLeavesTheThreeWorkFiles) {
  auto [status, err] = Check();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(stdout_.find("listing-noise"), std::string::npos);
  for (const char* name : {"tovikDI~.$$$", "tovikVD~.$$$", "tovikLB~.$$$"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "work" / name)) << name;
  }
}

TEST_F(EnvironmentCheck, MissingWorkDirectoryFails) {
  settings.workDirectory = "W:\\nowhere\\";
  NameWorkFiles(config_);
  auto [status, err] = Check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, kWorkDirMessage);
}

TEST_F(EnvironmentCheck, CardFileThatMayNotBeWrittenFails) {
  // A directory entry of that name may never be written; a file without write permission may
  // not be written unless the user is root.
  std::filesystem::create_directory(dir_.path() / "dir.tvk");
  std::vector<std::string> cards = {dir_.str() + "/dir.tvk"};
  if (geteuid() != 0) {
    std::string card = dir_.Write("cards.tvk", "");
    chmod(card.c_str(), 0444);
    cards.push_back(card);
  }
  for (const std::string& card : cards) {
    settings.cardPath = card;
    auto [status, err] = Check();
    EXPECT_EQ(status, 1) << card;
    EXPECT_EQ(err, kCardMessage) << card;
  }
}

TEST_F(EnvironmentCheck, CardFileThatDoesNotExistYetIsFine) {
  for (std::string card : {dir_.str() + "/new.tvk", dir_.str() + "/missing/dir/new.tvk"}) {
    settings.cardPath = card;
    auto [status, err] = Check();
    EXPECT_EQ(status, -1) << card;
    EXPECT_EQ(err, "") << card;
  }
}

TEST_F(EnvironmentCheck, ListerOfAnotherVersionOrMissingFails) {
  for (int version : {10, 12}) {
    UseLister(version);
    auto [status, err] = Check();
    EXPECT_EQ(status, 1) << version;
    EXPECT_EQ(err, kListerMessage) << version;
  }
  std::filesystem::remove(dir_.path() / "bin" / "arkliz");
  auto [status, err] = Check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, kListerMessage);
}

TEST_F(EnvironmentCheck, ListerThatNeverAnswersIsEndedAndRefused) {
  std::string path = dir_.Write("bin/arkliz", "#!/bin/sh\nexec /bin/sleep 600\n");
  chmod(path.c_str(), 0755);
  auto [status, err] = Check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, kListerMessage);
}

TEST_F(EnvironmentCheck, EveryFailureIsReportedInOrder) {
  settings.workDirectory = "W:\\nowhere\\";
  NameWorkFiles(config_);
  std::filesystem::create_directory(dir_.path() / "dir.tvk");
  settings.cardPath = dir_.str() + "/dir.tvk";
  std::filesystem::remove(dir_.path() / "bin" / "arkliz");
  auto [status, err] = Check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, std::string(kWorkDirMessage) + kCardMessage + kListerMessage);
}

}  // namespace
}  // namespace tovik
