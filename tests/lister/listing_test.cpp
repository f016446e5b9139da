#include "lister/listing.h"

#include <archive.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "card_columns.h"
#include "fixture.h"
#include "lister/member_names.h"
#include "platform/find.h"
#include "support/temp_dir.h"
#include "text/encoding.h"

namespace tovik::lister {
namespace {

using namespace fixtures;
using ::testing::ElementsAreArray;

std::uint16_t DosDate(int year, int month, int day) {
  return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}
std::uint16_t DosTime(int hour, int minute) {
  return std::uint16_t(hour << 11 | minute << 5);
}

// The key the merge must compute for these fields, worked out apart from the line.
std::uint32_t ExpectedKey(int year, int month, int day, int hour, int minute) {
  int yy = year % 100;
  if (yy < 78) yy += 100;
  return ((((std::uint32_t(yy - 78) * 16 + month) * 32 + day) * 32 + hour) * 64 + minute);
}

TEST(FileLine, ColumnsThatTheMergeReads) {
  struct Case {
    std::string name;
    std::uint32_t size;
    int year, month, day, hour, minute;
  } cases[] = {
      {"README.TXT", 0, 1980, 1, 1, 0, 0},
      {"A", 7, 1999, 12, 31, 23, 59},
      {"ABCDEFGH.LZH", 123456789, 2023, 11, 14, 22, 13},  // a name of 12 bytes, 9 digits
      {"\x95\x5C.DOC", 1000000000, 2077, 6, 5, 4, 3},     // 10 digits move date and time
      {"BIG.ISO", 4294967295u, 2107, 12, 31, 23, 59},     // the largest size and date
  };
  for (const auto& c : cases) {
    platform::DirEntry e;
    e.name = c.name;
    e.size = c.size;
    e.dosDate = DosDate(c.year, c.month, c.day);
    e.dosTime = DosTime(c.hour, c.minute);
    const ArchiveContents archive{"LZH", {}, true};
    for (const ArchiveContents* a : {static_cast<const ArchiveContents*>(nullptr), &archive}) {
      const std::string line = FileLine(e, a);
      SCOPED_TRACE(line);
      std::string padded = c.name;
      padded.resize(12, ' ');
      EXPECT_EQ(line.substr(0, 12), padded);
      EXPECT_NE(line.substr(12, 4).find(' '), std::string::npos);  // a blank after the name
      EXPECT_EQ(CardFileSize(line), c.size);
      EXPECT_EQ(CardTimeKey(line), ExpectedKey(c.year, c.month, c.day, c.hour, c.minute));
      EXPECT_LE(line.size(), kMaxLineLength);
    }
  }
}

TEST(FileLine, FixedColumnsForSizesUpToNineDigits) {
  platform::DirEntry e{"FOO.TXT", 0, 840, DosDate(2023, 11, 14), DosTime(22, 13)};
  EXPECT_EQ(FileLine(e, nullptr), "FOO.TXT            840 23-11-14 22:13");
  ArchiveContents lzh{"LZH", {}, false};
  EXPECT_EQ(FileLine(e, &lzh), "FOO.TXT            840 23-11-14 22:13  LZH");
}

TEST(JoinDosPath, TrailByte5CIsNoSeparator) {
  EXPECT_EQ(JoinDosPath("A:\\", "*.*"), "A:\\*.*");
  EXPECT_EQ(JoinDosPath("A:", "*.*"), "A:*.*");
  EXPECT_EQ(JoinDosPath("A:\\SUB", "*.*"), "A:\\SUB\\*.*");
  EXPECT_EQ(JoinDosPath("A:\\\x83\x5C", "*.*"), "A:\\\x83\x5C\\*.*");  // A:\ソ
}

// A directory with archives, plain files, a read-only file, and entries that the walk never
// records: a hidden file, a FIFO (system; opening it would block) and a subdirectory.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("A.LZH", ReadFixture("level2.lzh"));
    dir_.Write("B.TXT", "plain text\r\n");
    dir_.Write("C.ZIP", ReadFixture("names.zip"));
    dir_.Write("D.ARJ", ReadFixture("names.arj"));
    dir_.Write("RO.LZH", ReadFixture("methods.lzh"));
    chmod((dir_.path() / "RO.LZH").c_str(), 0444);
    dir_.Write(".HIDDEN", ReadFixture("level0.lzh"));
    dir_.Write("SUB/INNER.TXT", "inner");
    mkfifo((dir_.path() / "PIPE").c_str(), 0644);
  }

  std::vector<std::string> List(const std::string& dosDir, std::vector<std::string> patterns) {
    std::vector<std::string> lines;
    ListDirectory(dosDir, patterns, [&](const std::string& l) { lines.push_back(l); });
    return lines;
  }

  static std::vector<std::string> FileLineNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const auto& l : lines) {
      if (l.rfind(" -> ", 0) == 0) continue;
      std::string name = l.substr(0, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    return names;
  }

  static std::vector<std::string> SearchNames(const std::vector<std::string>& patterns) {
    std::vector<std::string> names;
    for (const auto& p : patterns)
      for (const auto& e : platform::FindFiles("A:\\" + p, platform::kAttrReadOnly))
        names.push_back(e.name);
    return names;
  }

  testing::TempDir dir_;
  testing::DriveMapping drive_{'A', dir_.str()};
};

TEST_F(ListingTest, FilesInTheSearchOrderAndSelection) {
  const auto names = FileLineNames(List("A:\\", {}));
  EXPECT_THAT(names, ElementsAreArray(SearchNames({"*.*"})));
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("A.LZH", "B.TXT", "C.ZIP", "D.ARJ", "RO.LZH"));
}

TEST_F(ListingTest, PatternsInTurnAndAFileOfTwoPatternsTwice) {
  const std::vector<std::string> patterns = {"*.LZH", "*.ZIP", "A.*"};
  const auto names = FileLineNames(List("A:", patterns));
  EXPECT_THAT(names, ElementsAreArray(SearchNames(patterns)));
  EXPECT_THAT(names, ElementsAreArray({"A.LZH", "RO.LZH", "C.ZIP", "A.LZH"}));
}

TEST_F(ListingTest, MemberLinesFollowTheirArchive) {
  const auto lines = List("A:\\", {"A.LZH", "B.TXT", "D.ARJ"});
  std::vector<std::string> expected;
  expected.push_back(lines[0]);
  for (const auto& n : {kReadme, kSofuto, kPo, kKana, std::string("DUPNAME1.TXT"),
                        std::string("BADNAME1.TXT"), kHyo})
    expected.push_back(" -> " + n);
  expected.push_back(lines[8]);
  expected.push_back(lines[9]);
  for (const auto& n : {kReadme, kHyo, kPo, kKana, kDup, kBad}) expected.push_back(" -> " + n);
  EXPECT_THAT(lines, ElementsAreArray(expected));
  EXPECT_EQ(lines[0].substr(0, 12), "A.LZH       ");
  EXPECT_NE(lines[0].find("LZH", 12), std::string::npos);
  EXPECT_EQ(lines[8].substr(0, 12), "B.TXT       ");
  EXPECT_EQ(lines[8].size(), 37u);  // a plain file: nothing after the time
  EXPECT_NE(lines[9].find("ARJ", 12), std::string::npos);
}

TEST_F(ListingTest, EmptyArchivesHaveNoMemberLines) {
  dir_.Write("E.LZH", ReadFixture("empty.lzh"));
  dir_.Write("F.ZIP", ReadFixture("empty.zip"));
  const auto lines = List("A:\\", {"E.LZH", "F.ZIP", "B.TXT"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 12), "E.LZH       ");
  EXPECT_EQ(lines[1].substr(0, 12), "F.ZIP       ");
  EXPECT_NE(lines[1].find("ZIP", 12), std::string::npos);
  EXPECT_EQ(lines[2].substr(0, 12), "B.TXT       ");
}

// The kind stands after the time as for the older formats; a copy cut short keeps the members
// before the cut and says so.
TEST_F(ListingTest, NewFormatsWholeAndCutShort) {
  struct Case {
    const char* fixture;
    std::string kind;
    std::size_t cut;  // bytes kept of the damaged copy
    std::vector<std::string> members, kept;
  } cases[] = {
      {"level3.lzh", "LZH", 150, {kReadme, kSofuto, kHyo}, {kReadme}},
      {"names.pma", "PMA", 100, {kReadme, kSofuto, kPo}, {kReadme}},
      {"names.zoo", "ZOO", 320, {kReadme, kSofuto, kHyo}, {kReadme, kSofuto}},
      {"names.arc", "ARC", 100, {kReadme, kSofuto, kPo}, {kReadme}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = ReadFixture(c.fixture);
    dir_.Write("WHOLE.X", bytes);
    dir_.Write("CUT.X", bytes.substr(0, c.cut));
    for (const auto& [name, damaged, members] :
         {std::tuple{"WHOLE.X", false, c.members}, std::tuple{"CUT.X", true, c.kept}}) {
      const auto lines = List("A:\\", {name});
      ASSERT_EQ(lines.size(), members.size() + 1) << name;
      EXPECT_EQ(lines[0].substr(37), "  " + c.kind + (damaged ? " damaged" : "")) << name;
      for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(lines[i + 1], " -> " + members[i]);
    }
  }
}

TEST_F(ListingTest, MemberNamesOutsideCp932StayShiftJis) {
  dir_.Write("U.ZIP", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                   {{"\xF0\x9F\x98\x80.txt", ""}, {"表😀ソé.txt", ""}},
                                   "zip:hdrcharset=UTF-8"));
  const auto lines = List("A:\\", {"U.ZIP"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], " -> _.txt");
  EXPECT_EQ(lines[2], " -> \x95\x5C_\x83\x5C_.txt");
  for (const auto& line : lines) EXPECT_TRUE(Cp932ToUtf8(line).has_value()) << line;
}

TEST_F(ListingTest, ZeroFilledFileIsAPlainFile) {
  dir_.Write("ZERO.DAT", std::string(10240, '\0'));
  const auto lines = List("A:\\", {"ZERO.DAT"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 12), "ZERO.DAT    ");
  EXPECT_EQ(lines[0].size(), 37u);  // nothing after the time: no kind
}

TEST_F(ListingTest, DirectoryWithTrailByte5CAndMissingDirectory) {
  std::filesystem::create_directory(dir_.path() / "ソ");
  dir_.Write("ソ/X.LZH", ReadFixture("level1.lzh"));
  const auto lines = List("A:\\\x83\x5C", {});
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 12), "X.LZH       ");
  EXPECT_EQ(lines[2], " -> " + kSofuto);
  EXPECT_TRUE(List("A:\\NOSUCH", {}).empty());
}

// Files read ahead on other threads give the same lines and samples as the listing's thread
// alone, in the same order: for names that take the listing's own path (a host name in lower
// case, a long one), Unicode member names, an empty file, and enough files to hand out.
TEST_F(ListingTest, ReadAheadListsAndSamplesAsTheListingAlone) {
  dir_.Write("lower.txt", "lower case on the host\r\n");
  dir_.Write("A long name.txt", "a long name\r\n");
  dir_.Write("U.ZIP",
             WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                          {{"表😀ソé.txt", "x"}, {"plain.txt", "y"}}, "zip:hdrcharset=UTF-8"));
  dir_.Write("EMPTY.DAT", "");
  for (int i = 0; i < 24; ++i)
    dir_.Write("T" + std::to_string(i) + ".TXT", std::string(std::size_t(i) * 700, 'x'));
  const std::vector<platform::DirEntry> files = FindListedFiles("A:\\", {});
  ASSERT_GT(files.size(), 30u);
  const auto list = [&](platform::WorkerThreads* readers) {
    std::vector<std::string> out;
    const FileSamples samples{[&](std::size_t i, const TextSample& sample) {
      std::string shown = std::to_string(i) + (sample.taken ? " text:" : " not text:");
      for (const std::string& line : sample.lines) shown += " [" + line + "]";
      out.push_back(shown);
    }};
    ListFiles(
        "A:\\", files, [&](const std::string& line) { out.push_back(line); },
        [&] { out.push_back("(file done)"); }, &samples, readers);
    return out;
  };
  const std::vector<std::string> alone = list(nullptr);
  std::vector<std::string> names;
  for (const platform::DirEntry& file : files) names.push_back(file.name);
  EXPECT_THAT(names, ::testing::IsSupersetOf({"LOWER.TXT", "U.ZIP"}));
  EXPECT_THAT(names, ::testing::Contains(::testing::HasSubstr("~")));  // the long name's alias
  EXPECT_THAT(alone, ::testing::Contains(" -> plain.txt"));
  platform::WorkerThreads readers(3);
  for (int round = 0; round < 10; ++round) EXPECT_EQ(list(&readers), alone) << round;
}

}  // namespace
}  // namespace tovik::lister
