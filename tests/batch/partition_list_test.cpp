// --list-partitions over hard disks made by the test generator (FAT volumes by mkfs.fat, the
// MBR by sfdisk), and the disks a batch run makes of an image's partitions.
#include "batch/partition_list.h"

#include <gtest/gtest.h>

#include "batch/batch_run.h"
#include "batch/disk_names.h"
#include "images/hard_disk_maker.h"
#include "support/temp_dir.h"

namespace tovik::batch {
namespace {

using testing::HardDiskContainer;

constexpr testing::Geometry kScsi{512, 17, 8, 160};

class PartitionListTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseMtoolsIn(tmp.str()); }

  // FAT16 "SYSTEM", a FreeBSD slice, an unlabelled FAT12 "DATA", as an HDI.
  std::string Pc98Hdi() {
    std::vector<testing::Pc98Entry> entries;
    entries.push_back({testing::MakeFatVolume(tmp.str(), 16, 8160, 512, "SYSTEM", "first"),
                       0xA1, "MS-DOS 6.20"});
    entries.push_back({{}, 0xC4, "FreeBSD", 3});
    entries.push_back({testing::MakeFatVolume(tmp.str(), 12, 2040, 512, "", "second"), 0x81,
                       "DATA", 0, true});
    std::uint64_t header = 0;
    const std::string path = tmp.str() + "/system.hdi";
    testing::WriteBytes(path, testing::WrapHardDisk(HardDiskContainer::Hdi,
                                                    testing::MakePc98Disk(kScsi, entries),
                                                    kScsi, &header));
    return path;
  }

  tovik::testing::TempDir tmp;
};

std::string List(const Messages& say, const std::string& path, int* status = nullptr) {
  std::optional<platform::DiskImage> disk = platform::DiskImage::Open(path);
  if (!disk) return "";
  const std::vector<PartitionRow> rows = PartitionRows(*disk);
  if (status) {
    *status = 1;
    for (const PartitionRow& r : rows)
      if (r.dos == DosReadable::Yes) *status = 0;
  }
  return FormatPartitionList(say, "disk", *disk, rows);
}

TEST_F(PartitionListTest, Pc98TableWithItsNamesLabelsAndAPartitionDosCannotRead) {
  const std::string path = Pc98Hdi();
  const std::uint64_t cylinder = 512 * 17 * 8;  // 136 sectors
  const std::string want =
      "disk: HDI, PC-98, 3 partitions\n"
      "  #    scheme type         start   start bytes       sectors         bytes  DOS   label"
      "       name\n"
      "  #1   PC-98  A1             136         69632         16320       8355840  yes   SYSTEM"
      "      MS-DOS 6.20\n"
      "  -    PC-98  C4           16456       8425472           408        208896  no"
      "                FreeBSD\n"
      "  #2   PC-98  81           16864       8634368          4080       2088960  yes"
      "               DATA\n";
  EXPECT_EQ(List(Messages(Language::English), path), want);
  EXPECT_EQ(cylinder * 124, 8634368u);
  // Japanese headings keep the columns where the figures are.
  const std::string ja = List(Messages(Language::Japanese), path);
  EXPECT_NE(ja.find("区画 3\n  番号 方式   種類"), std::string::npos) << ja;
  EXPECT_NE(ja.find("  #1   PC-98  A1             136"), std::string::npos) << ja;
  EXPECT_NE(ja.find("不可"), std::string::npos) << ja;
}

TEST_F(PartitionListTest, MbrWithALogicalPartitionAndADamagedOne) {
  const std::string path = tmp.str() + "/dosv.img";
  std::vector<std::uint64_t> starts;
  testing::MakeMbrDisk(path, 100,
                       {{testing::MakeFatVolume(tmp.str(), 16, 8160, 512, "PRIMARY", "p"), "6"},
                        {testing::Bytes(4096, 0), "83"}},
                       {{testing::MakeFatVolume(tmp.str(), 12, 2040, 512, "SMALL", "s"), "1"}},
                       starts);
  int status = -1;
  const std::string out = List(Messages(Language::English), path, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("disk: raw, MBR, 3 partitions\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  #1   MBR    06"), std::string::npos) << out;
  EXPECT_NE(out.find("  -    MBR    83"), std::string::npos) << out;
  EXPECT_NE(out.find("  #2   MBR    01 "), std::string::npos) << out;
  const std::string start = std::to_string(starts[2]);
  EXPECT_NE(out.find(std::to_string(starts[2] / 512) + " " + std::string(13 - start.size(), ' ') +
                     start),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("yes   PRIMARY"), std::string::npos) << out;
  EXPECT_NE(out.find("yes   SMALL"), std::string::npos) << out;

  // The FAT of the first partition wiped: still listed, as one DOS cannot read.
  testing::Bytes bytes = testing::ReadBytes(path);
  std::fill(bytes.begin() + std::ptrdiff_t(starts[0]),
            bytes.begin() + std::ptrdiff_t(starts[0] + 512), 0);
  bytes.resize(std::size_t(starts[2]) + 512);  // and the disk cut inside the logical one
  testing::WriteBytes(path, bytes);
  const std::string damaged = List(Messages(Language::English), path, &status);
  EXPECT_EQ(status, 1) << damaged;
  EXPECT_NE(damaged.find("  #1   MBR    06"), std::string::npos) << damaged;
  EXPECT_NE(damaged.find("9404416  bad\n"), std::string::npos) << damaged;
}

TEST_F(PartitionListTest, ImagesExpandIntoTheirDosPartitionsInOrder) {
  const std::string hdi = Pc98Hdi();
  const std::string floppy = tmp.str() + "/floppy.img";
  testing::WriteBytes(floppy, testing::MakeFatVolume(tmp.str(), 12, 1440, 512, "FD", "f"));
  const std::vector<TargetSpec> specs = ExpandTargets({floppy, hdi, hdi + "#2", tmp.str()});
  ASSERT_EQ(specs.size(), 5u);
  const std::pair<std::string, int> want[] = {
      {floppy, 0}, {hdi, 1}, {hdi, 2}, {hdi + "#2", 0}, {tmp.str(), 0}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(specs[i].arg, want[i].first) << i;
    EXPECT_EQ(specs[i].partition, want[i].second) << i;
  }
}

TEST(BatchPartitionNames, SuffixStaysWholeWithinElevenBytes) {
  const struct {
    const char* base;
    int number;
    const char* want;
  } cases[] = {
      {"SYSTEM", 2, "SYSTEM#2"},
      {"AVERYVERYLO", 1, "AVERYVERY#1"},
      {"ABCDEFGHIJK", 12, "ABCDEFGH#12"},
      // A kanji that would straddle the cut goes whole.
      {"ABCDEFGH\x8A\xBF", 2, "ABCDEFGH#2"},
  };
  for (const auto& c : cases) EXPECT_EQ(PartitionDiskName(c.base, c.number), c.want) << c.base;
}

}  // namespace
}  // namespace tovik::batch
