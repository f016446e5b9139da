#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "config/settings.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::EnvVar;
using testing::StatusOf;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseUtf8Locale(); }
  Configuration config_;
  Settings& settings = config_.settings;
  WorkFiles& workFiles = config_.workFiles;
  std::string& settingsPath = config_.settingsPath;
};

TEST_F(Startup, DefaultPathsLieBesideTheProgram) {
  EnvVar tmp("TMP", std::nullopt), temp("TEMP", std::nullopt);
  settings.cardPath = "other.tvk";
  SetDefaultPaths(config_, "C:\\TOOLS\\TVK\\TOVIK.EXE");
  EXPECT_EQ(settingsPath, "C:\\TOOLS\\TVK\\tovik.cfg");
  EXPECT_EQ(settings.cardPath, "tmpcard.tvk");
  EXPECT_EQ(settings.workDirectory, "");
}

TEST_F(Startup, WorkDirectoryComesFromTmpThenTemp) {
  struct Case {
    std::optional<std::string> tmp, temp;
    std::string expected;
  } cases[] = {
      {"c:\\work", "d:\\other\\", "c:\\work\\"},
      {std::nullopt, "d:\\other\\", "d:\\other\\"},  // no second backslash
      {"/tmp", std::nullopt, "/tmp\\"},              // a host path is a rooted path on C:
      {"", "d:\\t", "d:\\t\\"},                      // an empty TMP counts as unset
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EnvVar tmp("TMP", c.tmp), temp("TEMP", c.temp);
    SetDefaultPaths(config_, "C:\\TOVIK.EXE");
    EXPECT_EQ(settings.workDirectory, c.expected)
        << c.tmp.value_or("-") << " " << c.temp.value_or("-");
  }
}

TEST_F(Startup, CommandLineSetsCardFileSetsAndTarget) {
  ParseCommandLine(settings, {"-ncards\\mine.tvk", "b:\\"});
  EXPECT_EQ(settings.cardPath, "cards\\mine.tvk");
  EXPECT_EQ(settings.targetPath, "b:\\");
  EXPECT_FALSE(settings.librarySetGiven);

  ParseCommandLine(settings, {"/Lforum1,forum2", "a:\\", "c:\\disk2", "-N"});
  EXPECT_EQ(settings.librarySetNames, "forum1,forum2");
  EXPECT_TRUE(settings.librarySetGiven);
  EXPECT_EQ(settings.targetPath, "c:\\disk2");  // the last target wins
  EXPECT_EQ(settings.cardPath, "");             // an empty name is taken as given

  ParseCommandLine(settings, {"c:\\データ"});
  EXPECT_EQ(settings.targetPath, "c:\\\x83\x66\x81\x5b\x83\x5e");  // converted to CP932
}

TEST_F(Startup, UnknownOptionsPrintTheUsage) {
  const std::string usage =
      "\nVelmora トヴィク  カードユーティリティ v1.31  (C) the tovik developers\n"
      "Usage: tovik [-Nカードファイル名] [-Lライブラリセット] [dir]\n";
  for (std::string option : {"-x", "-", "/", "/?"}) {
    CaptureStderr();
    int status = StatusOf([&] { ParseCommandLine(settings, {"b:\\", option}); });
    EXPECT_EQ(status, 1) << option;
    EXPECT_EQ(GetCapturedStderr(), usage) << option;
  }
}

TEST_F(Startup, UnusableArgumentsAreRefused) {
  const std::string kanji = "漢";  // two bytes in CP932
  struct Case {
    std::string arg;
    std::string message;  // empty: accepted whole into `field`
    std::string Settings::*field = nullptr;
  } cases[] = {
      {"c:\\\xf0\x9f\x98\x80", "tovik:引数にシフトJISで表せない文字があります\n"},
      {"c:\\\xff\xfe", "tovik:引数にシフトJISで表せない文字があります\n"},  // not UTF-8
      // The values of the dialog's fields hold 39 bytes, counted in CP932.
      {"C:\\" + std::string(34, 'd') + kanji, "", &Settings::targetPath},
      {"C:\\" + std::string(35, 'd') + kanji,
       "tovik:dir(対象ドライブ/ディレクトリ)が長すぎます(39バイトまで)\n"},
      {"-n" + std::string(39, 'c'), "", &Settings::cardPath},
      {"-NC:\\srv\\catalogue\\archive-of-pc98-disks\\main.tvk",
       "tovik:-N(カードファイル名)が長すぎます(39バイトまで)\n"},
      {"/L" + std::string(39, 'l'), "", &Settings::librarySetNames},
      {"-l" + std::string(40, 'l'), "tovik:-L(ライブラリセット)が長すぎます(39バイトまで)\n"},
  };
  for (const Case& c : cases) {
    config_ = Configuration{};
    CaptureStderr();
    int status = StatusOf([&] { ParseCommandLine(settings, {c.arg}); });
    EXPECT_EQ(status, c.message.empty() ? -1 : 1) << c.arg;
    EXPECT_EQ(GetCapturedStderr(), c.message) << c.arg;
    if (c.field) {
      EXPECT_EQ((settings.*c.field).size(), 39u) << c.arg;
    }
  }
}

class WorkFilesTest : public Startup {
 protected:
  std::string Dir() const { return dir_.str() + "/"; }
  testing::TempDir dir_;
};

TEST_F(WorkFilesTest, NamesFollowTheWorkDirectory) {
  settings.workDirectory = "c:\\work\\";
  settings.cachePath = "d:\\cache\\";
  NameWorkFiles(config_);
  EXPECT_EQ(workFiles.check, "c:\\work\\tovikDI~.$$$");
  EXPECT_EQ(workFiles.listing, "c:\\work\\tovikVD~.$$$");
  EXPECT_EQ(workFiles.entries, "c:\\work\\tovikLB~.$$$");
  EXPECT_EQ(workFiles.pages, "c:\\work\\tovikPT~.$$$");
  EXPECT_EQ(workFiles.newCards, "c:\\work\\tovikCD~.$$$");
  EXPECT_EQ(workFiles.listPaths, "c:\\work\\tovikLN~.$$$");
  EXPECT_EQ(settings.cachePath, "d:\\cache\\tovikpsl.tmp");

  config_ = Configuration{};
  NameWorkFiles(config_);
  EXPECT_EQ(workFiles.check, "tovikDI~.$$$");  // the current directory
  EXPECT_EQ(settings.cachePath, "");
}

TEST_F(WorkFilesTest, TempdirReplacesTheEnvironmentBeforeTheNamesAreBuilt) {
  EnvVar tmp("TMP", "c:\\from-env");
  SetDefaultPaths(config_, Dir() + "TOVIK");
  dir_.Write("tovik.cfg", "TEMPDIR=d:\\work\r\nSCANDLIB=d:\\lib\r\n");
  LoadSettings(config_);
  NameWorkFiles(config_);
  EXPECT_EQ(workFiles.newCards, "d:\\work\\tovikCD~.$$$");
  EXPECT_EQ(settings.cachePath, "d:\\lib\\tovikpsl.tmp");
}

TEST_F(WorkFilesTest, OverlongDirectoriesAreRefused) {
  settings.workDirectory = "c:\\" + std::string(64, 'w') + "\\";  // 68 bytes: one too many
  CaptureStderr();
  EXPECT_EQ(StatusOf([this] { NameWorkFiles(config_); }), 1);
  EXPECT_EQ(GetCapturedStderr(), "tovik:テンポラリのディレクトリ名が長すぎます\n");

  settings.workDirectory = "c:\\" + std::string(63, 'w') + "\\";
  settings.cachePath = "c:\\" + std::string(64, 's') + "\\";
  CaptureStderr();
  EXPECT_EQ(StatusOf([this] { NameWorkFiles(config_); }), 1);
  EXPECT_EQ(GetCapturedStderr(), "tovik:SCANDLIBのディレクトリ名が長すぎます\n");
  EXPECT_EQ(workFiles.check.size(), 79u);  // the longest work directory that fits
}

TEST_F(WorkFilesTest, DeletesOnlyLeftoverWorkFiles) {
  for (const char* name : {"tovikDI~.$$$", "TOVIKVD~.$$$", "tovikDF~.$$$", "tovikTM.$$$",
                           "tovikpsl.tmp", "notes.txt", "tovikCD~.txt"}) {
    dir_.Write(name, "x");
  }
  std::filesystem::create_directory(dir_.path() / "tovikXX~.$$$");
  // In a shared directory a link of a work-file name is someone else's trap, not a leftover.
  std::filesystem::create_symlink(dir_.path() / "notes.txt", dir_.path() / "tovikLN~.$$$");
  // Nor is a file of another user (only root can make one here).
  const bool otherUsersFile =
      geteuid() == 0 && chown(dir_.Write("tovikPT~.$$$", "theirs").c_str(), 65534, 65534) == 0;
  testing::DriveMapping drive('W', dir_.str());  // whatever the length of the host path
  settings.workDirectory = "W:\\";
  NameWorkFiles(config_);
  if (otherUsersFile) {
    EXPECT_EQ(dir_.Read("tovikPT~.$$$"), "theirs");
    std::filesystem::remove(dir_.path() / "tovikPT~.$$$");
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "tovikCD~.txt", "tovikLN~.$$$",
                                            "tovikTM.$$$", "tovikXX~.$$$", "tovikpsl.tmp"}));
  EXPECT_EQ(dir_.Read("notes.txt"), "x");
}

}  // namespace
}  // namespace tovik
