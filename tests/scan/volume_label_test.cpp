#include "scan/volume_label.h"

#include <gtest/gtest.h>

#include "platform/find.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

class ScanVolumeLabel : public ::testing::Test {
 protected:
  static std::size_t LabelsOnQ() {
    return platform::FindFiles("Q:\\*.*", platform::kAttrVolume).size();
  }

  Settings settings_;
  testing::TempDir dir_;
  testing::DriveMapping drive_{'Q', dir_.str()};
};

TEST_F(ScanVolumeLabel, ElevenLettersComeBackWithoutTheDotInTheCharsCase) {
  ASSERT_EQ(WriteVolumeLabel('Q', "ABCDEFGHIJK"), 0);
  ASSERT_EQ(platform::FindFiles("Q:\\*.*", platform::kAttrVolume).at(0).name, "ABCDEFGH.IJK");
  EXPECT_EQ(ReadVolumeLabel(settings_, 'Q'), "ABCDEFGHIJK");
  settings_.CHARS = 1;
  EXPECT_EQ(ReadVolumeLabel(settings_, 'Q'), "abcdefghijk");
}

TEST_F(ScanVolumeLabel, NoLabelReadsEmptyAndANewLabelReplacesTheOld) {
  EXPECT_EQ(ReadVolumeLabel(settings_, 'Q'), "");
  ASSERT_EQ(WriteVolumeLabel('Q', "FIRST"), 0);
  ASSERT_EQ(WriteVolumeLabel('Q', "DISK2"), 0);
  EXPECT_EQ(ReadVolumeLabel(settings_, 'Q'), "DISK2");
  EXPECT_EQ(LabelsOnQ(), 1u);
}

TEST_F(ScanVolumeLabel, UnknownDriveReadsEmptyAndRefusesALabel) {
  EXPECT_EQ(ReadVolumeLabel(settings_, 'J'), "");
  EXPECT_EQ(WriteVolumeLabel('J', "NEW"), 0xFF);
  EXPECT_EQ(WriteVolumeLabel('Q', "TWELVE_BYTES"), 0xFF);
}

TEST_F(ScanVolumeLabel, RefusedNameKeepsTheOldLabel) {
  ASSERT_EQ(WriteVolumeLabel('Q', "KEEPME"), 0);
  for (const char* refused : {"A*B", "TWELVE_BYTES", "   ", "A.B", ""}) {
    EXPECT_EQ(WriteVolumeLabel('Q', refused), 0xFF) << refused;
    EXPECT_EQ(ReadVolumeLabel(settings_, 'Q'), "KEEPME") << refused;
  }
}

}  // namespace
}  // namespace tovik
