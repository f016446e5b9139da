#include "report/disk_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "config/settings.h"
#include "platform/syscalls.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

constexpr const char* kBytes = "\x83\x6F\x83\x43\x83\x67";  // "バイト"

class DiskReportTest : public ::testing::Test {
 protected:
  DiskReportTest() : drive_('W', tmp_.str()) {
    settings.cardPath = "W:\\cards.tvk";
    settings.workDirectory = "W:\\";
    pass_.diskSpace = {1000, 100, 2, 512};
  }
  ~DiskReportTest() override { platform::Sys() = platform::RealSysCalls(); }

  void Update(const std::string& name) {
    pass_.diskName = name;
    ASSERT_TRUE(UpdateDiskReport(config_, pass_, ui_));
  }
  std::string Report() { return tmp_.Read("cards.dfr"); }
  // The name fields (first 11 bytes) of the report's lines, in order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    std::istringstream in(Report());
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, 11));
    return names;
  }
  static std::string Field(const std::string& name) {
    return name + std::string(11 - name.size(), ' ');
  }

  testing::TempDir tmp_;
  testing::DriveMapping drive_;
  Configuration config_;
  Settings& settings = config_.settings;
  Pass pass_;
  testing::RecordingUi ui_;
};

TEST_F(DiskReportTest, FormatsNameFreeAndTotalBytes) {
  std::string name = "alpha";
  EXPECT_EQ(FormatDiskLine(settings, pass_.diskSpace, name),
            std::string("ALPHA       |    102400") + kBytes + " |   1024000" + kBytes + "\n");
  EXPECT_EQ(name, "ALPHA");
  std::string longName = "ABCDEFGHIJKLMN";
  const std::string longLine = FormatDiskLine(settings, pass_.diskSpace, longName);
  EXPECT_EQ(longLine.substr(0, 17), "ABCDEFGHIJKLMN | ");
  EXPECT_EQ(longLine.size(), 51u);
}

TEST_F(DiskReportTest, ByteCountsFollowTheClusterFigures) {
  struct Case {
    DiskSpace space;
    const char* freeText;
    const char* totalText;
  } cases[] = {
      {{1000, 100, 2, 512}, "   102400", "  1024000"},
      {{0, 0, 0, 0}, "        0", "        0"},
      {{65535, 65535, 64, 512}, "2147450880", "2147450880"},  // the largest DOS reports
      // 64 KB clusters overflow 16 bits: the count is not wrapped to 0 but capped.
      {{65535, 1, 128, 512}, "    65536", "2147483647"},
  };
  for (const Case& c : cases) {
    pass_.diskSpace = c.space;
    std::string name = "D";
    EXPECT_EQ(FormatDiskLine(settings, pass_.diskSpace, name),
              std::string("D           | ") + c.freeText + kBytes + " | " + c.totalText + kBytes +
                  "\n");
  }
}

TEST_F(DiskReportTest, LinesStandInNameOrder) {
  struct Case {
    std::vector<std::string> updates;
    std::vector<std::string> names;
  } cases[] = {
      {{"BETA", "ALPHA", "GAMMA"}, {"ALPHA", "BETA", "GAMMA"}},
      {{"ALPHA", "BETA", "ALPHA"}, {"ALPHA", "BETA"}},
      {{"DATA2", "DATA"}, {"DATA", "DATA2"}},
      {{"10", "1"}, {"1", "10"}},
      {{"B", "A", ""}, {"", "A", "B"}},  // an unlabelled disk sorts first
      {{"0", "0"}, {"0"}},               // DISKNO 0: every pass shares one line
  };
  for (const Case& c : cases) {
    std::filesystem::remove(tmp_.path() / "cards.dfr");
    for (const std::string& name : c.updates) Update(name);
    std::vector<std::string> expected;
    for (const std::string& name : c.names) expected.push_back(Field(name));
    EXPECT_EQ(Names(), expected) << c.updates.size() << " updates, first " << c.updates[0];
  }
}

TEST_F(DiskReportTest, ReplacingALineKeepsTheOthersByteForByte) {
  // Lines come back with their own line ends, in the CHARS case.
  std::string data2 = "DATA2       |        1 | 2 WRITTEN BY ANOTHER VERSION\r\n";
  std::string longLine = "ZED " + std::string(120, 'z') + "\n";
  tmp_.Write("cards.dfr", std::string("ALPHA       | old\n") +
                              "DATA2       |        1 | 2 written by another version\r\n" +
                              longLine + "ZZZ no line end");
  Update("DATA");
  Update("ALPHA");
  Update("ZZZZ");
  std::string alpha =
      std::string("ALPHA       |    102400") + kBytes + " |   1024000" + kBytes + "\n";
  std::string data =
      std::string("DATA        |    102400") + kBytes + " |   1024000" + kBytes + "\n";
  std::string zzzz =
      std::string("ZZZZ        |    102400") + kBytes + " |   1024000" + kBytes + "\n";
  EXPECT_EQ(Report(), alpha + data + data2 + "ZED " + std::string(120, 'Z') + "\n" +
                          "ZZZ NO LINE END\n" + zzzz);
}

TEST_F(DiskReportTest, CharsLowerRewritesEveryLineAndStillFindsTheDisk) {
  tmp_.Write("cards.dfr", "ALPHA       | \x82\x60 old\nGAMMA       | old\n");
  settings.CHARS = 1;
  Update("ALPHA");
  Update("BETA");
  std::string alpha =
      std::string("alpha       |    102400") + kBytes + " |   1024000" + kBytes + "\n";
  std::string beta =
      std::string("beta        |    102400") + kBytes + " |   1024000" + kBytes + "\n";
  EXPECT_EQ(Report(), alpha + beta + "gamma       | old\n");
}

TEST_F(DiskReportTest, AFailedReplacementLeavesTheOldReport) {
  const std::string old = "ALPHA       | old\nBETA        | old\n";
  for (bool failRename : {true, false}) {
    tmp_.Write("cards.dfr", old);
    if (failRename) {
      platform::Sys().rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
      };
    } else {
      platform::Sys().fsync = [](int) {
        errno = ENOSPC;
        return -1;
      };
    }
    testing::RecordingUi ui;
    pass_.diskName = "ALPHA";
    EXPECT_FALSE(UpdateDiskReport(config_, pass_, ui));
    platform::Sys() = platform::RealSysCalls();
    EXPECT_EQ(Report(), old);
    // "ディスク使用状況ファイルを更新できません", the cue, then up to 10 seconds for a key.
    EXPECT_EQ(ui.events, (std::vector<std::string>{
                             "message 2 \x83\x66\x83\x42\x83\x58\x83\x4E\x8E\x67\x97\x70"
                             "\x8F\xF3\x8B\xB5\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"
                             "\x8D\x58\x90\x56\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1",
                             "cue", "pause 10"}));
    std::vector<std::string> left;
    for (auto& entry : std::filesystem::directory_iterator(tmp_.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"cards.dfr"});
  }
}

TEST_F(DiskReportTest, AReportKeptElsewhereThroughALinkStaysThere) {
  std::filesystem::create_directories(tmp_.path() / "store");
  std::filesystem::create_symlink("store/disks.dfr", tmp_.path() / "cards.dfr");
  Update("BETA");
  Update("ALPHA");
  EXPECT_TRUE(std::filesystem::is_symlink(tmp_.path() / "cards.dfr"));
  EXPECT_EQ(Names(), (std::vector<std::string>{Field("ALPHA"), Field("BETA")}));
  EXPECT_EQ(tmp_.Read("store/disks.dfr"), Report());
}

TEST_F(DiskReportTest, ReadDiskFreeKeepsTheFiguresWhenTheDriveDoesNotExist) {
  pass_.target = "w:\\";
  pass_.diskSpace = {};
  ReadDiskFree(pass_);
  EXPECT_GT(pass_.diskSpace.bytesPerSector, 0);
  EXPECT_GT(pass_.diskSpace.totalClusters, 0);
  DiskSpace known = {7, 3, 2, 512};
  pass_.diskSpace = known;
  pass_.target = "Q:\\";  // no such drive
  ReadDiskFree(pass_);
  EXPECT_EQ(pass_.diskSpace.totalClusters, 7);
  EXPECT_EQ(pass_.diskSpace.freeClusters, 3);
}

}  // namespace
}  // namespace tovik
