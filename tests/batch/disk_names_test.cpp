#include "batch/disk_names.h"

#include <gtest/gtest.h>

namespace tovik::batch {
namespace {

TEST(BatchDiskNames, BaseNameOfATarget) {
  Settings upper, lower;
  lower.CHARS = 1;
  const struct {
    const char* path;
    bool dos, dropExt;
    const Settings& settings;
    const char* want;
  } cases[] = {
      {"/srv/floppies/games.hdm", false, true, upper, "GAMES"},
      {"games.hdm", false, true, lower, "games"},
      {"/srv/Downloads/", false, false, upper, "DOWNLOADS"},
      {"/srv/dl.2024", false, false, upper, "DL.2024"},  // a directory keeps its dot
      {"/srv/My Disk 1.d88", false, true, upper, "MY_DISK_1"},
      {"/srv/averyverylongname.fdi", false, true, upper, "AVERYVERYLO"},
      {"/srv/.hidden", false, true, upper, ".HIDDEN"},
      {"/srv/ゲーム集.hdm", false, true, upper, "\x83Q\x81[\x83\x80\x8FW"},
      // Twelve bytes of kanji: the sixth character would pass the eleventh byte.
      {"/srv/漢字漢字漢字.hdm", false, true, upper, "\x8A\xBF\x8E\x9A\x8A\xBF\x8E\x9A\x8A\xBF"},
      {"/srv/\xF0\x9F\x92\xBE.hdm", false, true, upper, "_"},  // no CP932 form
      {"A:\\", true, false, upper, "A"},
      {"B:\\GAMES\\", true, false, upper, "GAMES"},
      {"B:\\\x83\x5C\x83t\x83g", true, false, upper, "\x83\x5C\x83t\x83g"},  // ソフト: 0x5C trail
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseDiskName(c.settings, LastComponent(c.path, c.dos, c.dropExt), c.dos, "A"),
              c.want);
  }
}

TEST(BatchDiskNames, LabelsThenBaseNamesAndNoNameTwice) {
  DiskNamer namer(DiskNameRule::Label, 0);
  std::optional<NameCollision> collision;

  DiskName a = namer.Next(0, "GAMES", "ONE", "one.hdm", collision);
  EXPECT_EQ(a.diskNumber, -1);
  EXPECT_EQ(a.key, "GAMES");
  EXPECT_FALSE(collision);

  DiskName b = namer.Next(1, "", "TWO", "two.hdm", collision);
  EXPECT_EQ(b.diskNumber, -2);
  EXPECT_EQ(b.typedName, "TWO");
  EXPECT_FALSE(collision);

  DiskName c = namer.Next(2, "games", "THREE", "three.hdm", collision);
  EXPECT_EQ(c.diskNumber, -2);
  EXPECT_EQ(c.typedName, "games~2");
  ASSERT_TRUE(collision);
  EXPECT_EQ(collision->earlier, "one.hdm");

  // An unlabelled disk whose file name is another disk's label, and an 11-byte label.
  DiskName d = namer.Next(3, "", "GAMES", "games.hdm", collision);
  EXPECT_EQ(d.typedName, "GAMES~3");
  namer.Next(4, "ELEVENBYTES", "X", "x.hdm", collision);
  DiskName e = namer.Next(5, "ELEVENBYTES", "Y", "y.hdm", collision);
  EXPECT_EQ(e.typedName, "ELEVENBYT~2");
}

TEST(BatchDiskNames, FileRuleIgnoresLabelsAndNumbersCountEveryTarget) {
  std::optional<NameCollision> collision;
  DiskNamer files(DiskNameRule::File, 0);
  EXPECT_EQ(files.Next(0, "GAMES", "ONE", "one", collision).typedName, "ONE");
  EXPECT_EQ(files.Next(1, "GAMES", "ONE", "sub/one", collision).typedName, "ONE~2");

  DiskNamer numbers(DiskNameRule::Number, 7);
  EXPECT_EQ(numbers.Next(0, "GAMES", "ONE", "one", collision).diskNumber, 7);
  EXPECT_EQ(numbers.Next(3, "GAMES", "ONE", "four", collision).diskNumber, 10);
  EXPECT_FALSE(collision);
}

}  // namespace
}  // namespace tovik::batch
