#include "platform/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/file.h"
#include "platform/host_dir.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::DriveMapping;
using testing::TempDir;

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

class Find : public ::testing::Test {
 protected:
  Find() : drive_('A', tmp_.str()) {
    tmp_.Write("b.txt", "bbb");
    tmp_.Write("A.TXT", "a");
    tmp_.Write("longfilename.html", "");
    tmp_.Write(".hidden", "");
    tmp_.Write("ro.txt", "");
    tmp_.Write("sub/inner.lzh", "");
    tmp_.Write(".hdir/x", "");
    chmod((tmp_.str() + "/ro.txt").c_str(), 0444);
    std::filesystem::create_symlink("b.txt", tmp_.path() / "link");
    mkfifo((tmp_.str() + "/pipe").c_str(), 0600);
  }
  TempDir tmp_;
  DriveMapping drive_;
};

TEST_F(Find, MasksSelectEntriesInDosOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    V names;
  } cases[] = {
      {"A:\\*.*", 0x11, V{"A.TXT", "B.TXT", "LON~0K11.HTM", "RO.TXT", "SUB"}},
      {"A:\\*.*", 0x01, V{"A.TXT", "B.TXT", "LON~0K11.HTM", "RO.TXT"}},
      {"A:\\*.*", 0x00, V{"A.TXT", "B.TXT", "LON~0K11.HTM", "RO.TXT"}},
      {"A:\\*.*", 0x17,
       V{"HDI~YQ56", "HID~0879", "A.TXT", "B.TXT", "LINK", "LON~0K11.HTM", "PIPE", "RO.TXT",
         "SUB"}},
      {"A:\\*.*", 0x03, V{"HID~0879", "A.TXT", "B.TXT", "LON~0K11.HTM", "RO.TXT"}},
      {"A:\\*.TXT", 0x01, V{"A.TXT", "B.TXT", "RO.TXT"}},
      {"A:\\SUB\\*.*", 0x11, V{".", "..", "INNER.LZH"}},
      {"A:\\SUB\\*.*", 0x01, V{"INNER.LZH"}},
      {"a:sub/*.lzh", 0x01, V{"INNER.LZH"}},
      {"A:\\NOSUCH\\*.*", 0x11, V{}},
      {"A:\\*.ZIP", 0x11, V{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(FindFiles(c.pattern, c.mask)), c.names) << c.pattern << " " << int(c.mask);
}

TEST_F(Find, AttributesSizesAndTimes) {
  ASSERT_TRUE(testing::SetLocalTime(tmp_.str() + "/b.txt", 1995, 6, 17, 13, 45, 31));
  ASSERT_EQ(truncate(tmp_.Write("huge.dat", "").c_str(), 5LL << 30), 0);  // sparse

  std::map<std::string, DirEntry> byName;
  for (const DirEntry& e : FindFiles("A:\\*.*", 0x17)) byName[e.name] = e;
  EXPECT_EQ(byName["B.TXT"].attr, 0);
  EXPECT_EQ(byName["B.TXT"].size, 3u);
  EXPECT_EQ(byName["B.TXT"].dosDate, (15 << 9) | (6 << 5) | 17);
  EXPECT_EQ(byName["B.TXT"].dosTime, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(byName["RO.TXT"].attr, kAttrReadOnly);
  EXPECT_EQ(byName["HID~0879"].attr, kAttrHidden);
  EXPECT_EQ(byName["HDI~YQ56"].attr, kAttrHidden | kAttrDirectory);
  EXPECT_EQ(byName["SUB"].attr, kAttrDirectory);
  EXPECT_EQ(byName["LINK"].attr & kAttrSystem, kAttrSystem);
  EXPECT_EQ(byName["PIPE"].attr & kAttrSystem, kAttrSystem);
  EXPECT_EQ(byName["HUGE.DAT"].size, 0xFFFFFFFFu);  // 32 bits: clamped
}

TEST_F(Find, DosAttribExtendedAttributeAddsBits) {
  std::string path = tmp_.Write("marked.txt", "");
  if (setxattr(path.c_str(), "user.DOSATTRIB", "0x23", 4, 0) != 0)
    GTEST_SKIP() << "no user xattrs on this file system";
  // The binary form, version 3: version, tag, valid flags (attributes valid), attributes.
  const char v3[] = {3, 0, 3, 0, 1, 0, 0, 0, 0x04, 0, 0, 0};
  std::string sys = tmp_.Write("sys.txt", "");
  ASSERT_EQ(setxattr(sys.c_str(), "user.DOSATTRIB", v3, sizeof v3, 0), 0);
  std::string junk = tmp_.Write("junk.txt", "");
  ASSERT_EQ(setxattr(junk.c_str(), "user.DOSATTRIB", "garbage", 7, 0), 0);

  std::map<std::string, std::uint8_t> attrs;
  for (const DirEntry& e : FindFiles("A:\\*.TXT", 0x07)) attrs[e.name] = e.attr;
  EXPECT_EQ(attrs["MARKED.TXT"], kAttrReadOnly | kAttrHidden | kAttrArchive);
  EXPECT_EQ(attrs["SYS.TXT"], kAttrSystem);
  EXPECT_EQ(attrs["JUNK.TXT"], 0);
  // Hidden by its attribute: the walk's searches never see it.
  EXPECT_EQ(Names(FindFiles("A:\\MARKED.TXT", 0x11)), std::vector<std::string>{});
  // A directory's own bits show on its "." entry.
  std::filesystem::create_directory(tmp_.path() / "SDIR");
  ASSERT_EQ(setxattr((tmp_.str() + "/SDIR").c_str(), "user.DOSATTRIB", "0x4", 3, 0), 0);
  const std::vector<DirEntry> inside = FindFiles("A:\\SDIR\\*.*", 0x17);
  ASSERT_FALSE(inside.empty());
  EXPECT_EQ(inside[0].name, ".");
  EXPECT_EQ(inside[0].attr, kAttrDirectory | kAttrSystem);
}

TEST_F(Find, VolumeLabelIsOnlyInTheRootAndOnlyForItsMask) {
  EXPECT_TRUE(FindFiles("A:\\*.*", kAttrVolume).empty());
  ASSERT_EQ(CreateVolumeLabel('A', "disk label1"), 0);
  EXPECT_EQ(Names(FindFiles("A:\\*.*", kAttrVolume)), std::vector<std::string>{"DISK LAB.EL1"});
  EXPECT_EQ(Names(FindFiles("A:*.*", kAttrVolume)), std::vector<std::string>{"DISK LAB.EL1"});
  EXPECT_TRUE(FindFiles("A:\\SUB\\*.*", kAttrVolume).empty());
  // The label's own file is no directory entry of the disk.
  EXPECT_EQ(FindFiles("A:\\*.*", 0x17).size(), 9u);
  ASSERT_EQ(CreateVolumeLabel('A', "SHORT"), 0);
  EXPECT_EQ(Names(FindFiles("A:\\*.*", kAttrVolume)), std::vector<std::string>{"SHORT"});
}

TEST_F(Find, SearchIsStableAndDirSearchWalksIt) {
  std::vector<DirEntry> first = FindFiles("A:\\*.*", 0x17);
  EXPECT_EQ(Names(FindFiles("A:\\*.*", 0x17)), Names(first));
  DirSearch search;
  std::vector<std::string> walked;
  for (bool more = search.First("A:\\*.*", 0x17); more; more = search.Next())
    walked.push_back(search.Entry().name);
  EXPECT_EQ(walked, Names(first));
  EXPECT_FALSE(search.First("A:\\*.ZIP", 0x17));
}

TEST_F(Find, ChangesByOtherProgramsShowAtOnce) {
  // Within one tick of the file system's clock: the directory's time stamp may not move.
  ASSERT_EQ(FindFiles("A:\\SUB\\*.*", 0x01).size(), 1u);
  tmp_.Write("sub/later.txt", "");
  ASSERT_EQ(FindFiles("A:\\SUB\\*.*", 0x01).size(), 2u);
  std::filesystem::rename(tmp_.path() / "sub/later.txt", tmp_.path() / "sub/renamed.txt");
  EXPECT_EQ(Names(FindFiles("A:\\SUB\\*.*", 0x01)),
            (std::vector<std::string>{"INNER.LZH", "RENAMED.TXT"}));
}

TEST_F(Find, OwnChangesShowWithoutWaitingForTimeStamps) {
  struct KeepListings {
    KeepListings() { detail::KeepListingsForTesting(true); }
    ~KeepListings() { detail::KeepListingsForTesting(false); }
  } keep;
  auto files = [] { return Names(FindFiles("A:\\SUB\\*.*", 0x01)); };
  using V = std::vector<std::string>;
  EXPECT_EQ(files(), V{"INNER.LZH"});
  File("A:\\SUB\\new.txt", OpenMode::Write, Translation::Text);
  EXPECT_EQ(files(), (V{"INNER.LZH", "NEW.TXT"}));
  // Appending to a file that is there changes no name; appending creates one that is not.
  File("A:\\SUB\\NEW.TXT", OpenMode::Append, Translation::Text).WriteString("more");
  EXPECT_EQ(files(), (V{"INNER.LZH", "NEW.TXT"}));
  File("A:\\SUB\\LOG.TXT", OpenMode::Append, Translation::Text).WriteString("log");
  EXPECT_EQ(files(), (V{"LOG.TXT", "INNER.LZH", "NEW.TXT"}));
  EXPECT_EQ(RemoveFile("A:\\SUB\\LOG.TXT"), IoError::None);
  EXPECT_EQ(RenameFile("A:\\SUB\\NEW.TXT", "A:\\SUB\\MOVED.TXT"), IoError::None);
  EXPECT_EQ(files(), (V{"MOVED.TXT", "INNER.LZH"}));  // host order: upper case first
  EXPECT_EQ(RemoveFile("A:\\SUB\\MOVED.TXT"), IoError::None);
  EXPECT_EQ(files(), V{"INNER.LZH"});
  {
    ReplacementFile r("A:\\SUB\\REPORT.DFR");
    EXPECT_TRUE(r.Commit());
  }
  EXPECT_EQ(files(), (V{"REPORT.DFR", "INNER.LZH"}));
  RunOptions options;
  options.appendStdoutTo = "A:\\SUB\\OUT.$$$";
  EXPECT_EQ(RunProgram("/bin/true", {}, options), 0);
  EXPECT_EQ(files(), (V{"OUT.$$$", "REPORT.DFR", "INNER.LZH"}));
}

TEST_F(Find, NotReadyDriveGoesToTheCriticalErrorHandler) {
  DriveMapping b('B', tmp_.str() + "/empty-drive");
  std::vector<int> codes;
  SetCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    return CriticalAnswer::Fail;
  });
  EXPECT_TRUE(FindFiles("B:\\*.*", 0x11).empty());
  SetCriticalErrorHandler(nullptr);
  EXPECT_EQ(codes, std::vector<int>{2});
}

}  // namespace
}  // namespace tovik::platform
