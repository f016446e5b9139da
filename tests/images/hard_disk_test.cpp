// Hard-disk images: every container and both partition schemes, read through a drive mapped
// to the image or to one of its partitions, against mtools reading the same partition at its
// offset in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "images/hard_disk_maker.h"
#include "images/image_test.h"
#include "platform/disk_image.h"
#include "platform/fat_volume.h"
#include "platform/find.h"
#include "platform/partitions.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::Bytes;
using testing::HardDiskContainer;

constexpr testing::Geometry kScsi{512, 17, 8, 160};
constexpr testing::Geometry kSasi{256, 33, 8, 170};  // THD's own geometry

struct Seen {
  std::string name;
  std::uint32_t size;
  bool directory;
};

// The root of drive H: as the search gives it, the label apart.
std::vector<Seen> RootOfH(std::string* label = nullptr, std::vector<DirEntry>* raw = nullptr) {
  std::vector<Seen> out;
  for (const DirEntry& e : FindFiles("H:\\*.*", kAttrDirectory)) {
    out.push_back({e.name, e.size, (e.attr & kAttrDirectory) != 0});
    if (raw) raw->push_back(e);
  }
  if (label) {
    std::vector<DirEntry> l = FindFiles("H:\\*.*", kAttrVolume);
    *label = l.empty() ? "" : l[0].name;
  }
  return out;
}

std::vector<Seen> MtoolsRoot(const std::string& image, std::uint64_t offset) {
  std::vector<Seen> out;
  for (const testing::MtoolsEntry& e :
       testing::Mdir(image + "@@" + std::to_string(offset), "::").entries)
    if (e.name != "." && e.name != "..") out.push_back({e.name, e.size, e.directory});
  return out;
}

// The label's copy in the boot sector of the volume at `offset`, as minfo shows it.
std::string BootSectorLabel(const std::string& image, std::uint64_t offset) {
  const std::string info =
      testing::Run("minfo -i " + testing::Quote(image + "@@" + std::to_string(offset)) + " ::");
  const std::string key = "disk label=\"";
  const std::size_t at = info.find(key);
  if (at == std::string::npos) return "(none)";
  return info.substr(at + key.size(), 11);
}

void ExpectSame(const std::vector<Seen>& ours, const std::vector<Seen>& mtools) {
  ASSERT_EQ(ours.size(), mtools.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].name, mtools[i].name);
    EXPECT_EQ(ours[i].directory, mtools[i].directory) << ours[i].name;
    if (!ours[i].directory) {
      EXPECT_EQ(ours[i].size, mtools[i].size) << ours[i].name;
    }
  }
}

class HardDiskTest : public ImageTest {
 protected:

  // A PC-98 disk: a FAT16 partition, one of another system, a FAT12 one without a label.
  Bytes Pc98(const testing::Geometry& g, std::vector<std::uint64_t>& starts) {
    const std::uint32_t logical = g.sectorSize < 512 ? 1024 : 512;
    std::vector<testing::Pc98Entry> entries;
    entries.push_back({testing::MakeFatVolume(tmp.str(), 16, 8160, logical, "SYSTEM", "first"),
                       0xA1, "MS-DOS 6.20"});
    entries.push_back({{}, 0xC4, "FreeBSD", 3});
    entries.push_back({testing::MakeFatVolume(tmp.str(), 12, 2040, logical, "", "second data"),
                       0x81, "DATA", 0, true});
    return testing::MakePc98Disk(g, entries, &starts);
  }

};

TEST_F(HardDiskTest, EveryContainerOfAPc98DiskReadsAsMtoolsReadsItsPartitions) {
  struct Case {
    HardDiskContainer container;
    testing::Geometry geometry;
    const char* file;
  };
  const Case cases[] = {
      {HardDiskContainer::Raw, kScsi, "disk.hdd"},   {HardDiskContainer::Hdi, kScsi, "disk.hdi"},
      {HardDiskContainer::Nhd, kScsi, "disk.nhd"},   {HardDiskContainer::Thd, kSasi, "disk.thd"},
      {HardDiskContainer::Virtual98, kScsi, "v98.hdd"}, {HardDiskContainer::Slh, kScsi, "disk.slh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::uint64_t> starts;
    std::uint64_t header = 0;
    const std::string path = tmp.str() + "/" + c.file;
    testing::WriteBytes(path, testing::WrapHardDisk(c.container, Pc98(c.geometry, starts),
                                                    c.geometry, &header));
    {
      testing::DriveMapping h('H', path);  // the first DOS partition
      std::string label;
      std::vector<DirEntry> raw;
      ExpectSame(RootOfH(&label, &raw), MtoolsRoot(path, header + starts[0]));
      EXPECT_EQ(label, "SYSTEM");
      ASSERT_FALSE(raw.empty());
      EXPECT_EQ(raw[0].dosDate, testing::kHardDiskFileDate);
      EXPECT_EQ(raw[0].dosTime, testing::kHardDiskFileTime);
      EXPECT_EQ(FindFiles("H:\\SUB\\*.*", 0).size(), 1u);
    }
    {
      // The partition of another system takes no number: #2 is the FAT12 one.
      testing::DriveMapping h('H', path + "#2");
      std::string label = "?";
      ExpectSame(RootOfH(&label), MtoolsRoot(path, header + starts[2]));
      EXPECT_EQ(label, "");
    }
    {
      testing::DriveMapping h('H', path + "#3");
      EXPECT_TRUE(RootOfH().empty());
    }
  }
  EXPECT_EQ(codes, std::vector<int>(6, 2));  // #3 of each: not ready
}

TEST_F(HardDiskTest, Pc98TableListsEveryEntryWithItsNameAndDosNumber) {
  std::vector<std::uint64_t> starts;
  const std::string path = tmp.str() + "/disk.hdi";
  std::uint64_t header = 0;
  testing::WriteBytes(path, testing::WrapHardDisk(HardDiskContainer::Hdi, Pc98(kScsi, starts),
                                                  kScsi, &header));
  std::optional<DiskImage> disk = DiskImage::Open(path);
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->format(), ImageFormat::Hdi);
  EXPECT_TRUE(disk->hardDisk());
  const std::vector<Partition> parts = ReadPartitions(*disk);
  ASSERT_EQ(parts.size(), 3u);
  const std::uint64_t cylinder = 512 * 17 * 8;
  struct Want {
    int dos;
    std::uint8_t type;
    std::uint64_t start, length;
    const char* name;
  };
  const Want want[] = {{1, 0xA1, cylinder, 120 * cylinder, "MS-DOS 6.20"},
                       {0, 0xC4, 121 * cylinder, 3 * cylinder, "FreeBSD"},
                       {2, 0x81, 124 * cylinder, 30 * cylinder, "DATA"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].scheme, PartitionScheme::Pc98);
    EXPECT_EQ(parts[i].dosNumber, want[i].dos) << i;
    EXPECT_EQ(parts[i].type, want[i].type) << i;
    EXPECT_EQ(parts[i].start, want[i].start) << i;
    EXPECT_EQ(parts[i].start, starts[i]) << i;
    EXPECT_EQ(parts[i].length, want[i].length) << i;
    EXPECT_EQ(parts[i].name, want[i].name) << i;
  }
}

TEST_F(HardDiskTest, MbrWithLogicalPartitionsFat16Fat32AndFat12AsMtoolsSeesThem) {
  const std::string path = tmp.str() + "/dosv.img";
  std::vector<std::uint64_t> starts;
  // Larger than a floppy image can be, so that it is read from the file as needed.
  testing::MakeMbrDisk(path, 100,
                       {{testing::MakeFatVolume(tmp.str(), 16, 8160, 512, "PRIMARY", "p"), "6"}},
                       {{testing::MakeFatVolume(tmp.str(), 32, 34816, 512, "BIG32", "fat32 data"),
                         "c"},
                        {testing::MakeFatVolume(tmp.str(), 12, 2040, 512, "SMALL", "s"), "1"}},
                       starts);
  ASSERT_EQ(starts.size(), 3u);
  std::optional<DiskImage> disk = DiskImage::Open(path);
  ASSERT_TRUE(disk);
  EXPECT_TRUE(disk->hardDisk());
  const std::vector<Partition> parts = ReadPartitions(*disk);
  ASSERT_EQ(parts.size(), 3u);
  const char* labels[] = {"PRIMARY", "BIG32", "SMALL"};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(parts[n - 1].scheme, PartitionScheme::Mbr);
    EXPECT_EQ(parts[n - 1].dosNumber, n);
    EXPECT_EQ(parts[n - 1].logical, n > 1);
    EXPECT_EQ(parts[n - 1].start, starts[n - 1]);
    testing::DriveMapping h('H', path + "#" + std::to_string(n));
    std::string label;
    std::vector<DirEntry> raw;
    ExpectSame(RootOfH(&label, &raw), MtoolsRoot(path, starts[n - 1]));
    EXPECT_EQ(label, labels[n - 1]);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw[0].dosTime, testing::kHardDiskFileTime);
    // Free space exact from the FAT, as mtools counts it.
    std::optional<DiskImage> part = DosPartition(*disk, n);
    ASSERT_TRUE(part);
    std::optional<FatVolume> v = FatVolume::Open(*part);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->isFat32(), n == 2);
    const FatFreeSpace f = v->FreeSpace();
    EXPECT_EQ(std::uint64_t(f.freeClusters) * f.sectorsPerCluster * f.bytesPerSector,
              testing::Mdir(path + "@@" + std::to_string(starts[n - 1]), "::").bytesFree);
  }
  // FAT32's 69,000-odd clusters shown in clusters twice as large, below 65,536.
  testing::DriveMapping h('H', path + "#2");
  platform::DiskFree free;
  ASSERT_TRUE(GetDiskFree('H' - 'A' + 1, free));
  EXPECT_EQ(free.sectorsPerCluster, 2);
  EXPECT_LE(free.totalClusters, 0xFFFF);
  EXPECT_GT(free.totalClusters, 0x8000);
}

TEST_F(HardDiskTest, LabelOfAPartitionIsWrittenInPlaceAndSeenByMtools) {
  std::vector<std::uint64_t> starts;
  std::uint64_t header = 0;
  const std::string path = tmp.str() + "/disk.nhd";
  testing::WriteBytes(path, testing::WrapHardDisk(HardDiskContainer::Nhd, Pc98(kScsi, starts),
                                                  kScsi, &header));
  const auto size = std::filesystem::file_size(path);
  testing::DriveMapping h('H', path + "#2");
  EXPECT_EQ(CreateVolumeLabel('H', "GAMES98"), 0);
  EXPECT_EQ(testing::Mlabel(path + "@@" + std::to_string(header + starts[2])), "GAMES98");
  EXPECT_EQ(BootSectorLabel(path, header + starts[2]), "GAMES98    ");
  EXPECT_EQ(testing::Mlabel(path + "@@" + std::to_string(header + starts[0])), "SYSTEM");
  EXPECT_EQ(BootSectorLabel(path, header + starts[0]), "SYSTEM     ");
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

// FAT32 keeps the extended block after its own fields (label at 0x47); the bytes at 0x2B,
// where FAT12 and FAT16 keep the label, hold its root directory's cluster.
TEST_F(HardDiskTest, LabelOfAFat32PartitionInItsOwnBootSectorPlace) {
  const std::string path = tmp.str() + "/fat32.img";
  std::vector<std::uint64_t> starts;
  testing::MakeMbrDisk(path, 100,
                       {{testing::MakeFatVolume(tmp.str(), 16, 8160, 512, "PRIMARY", "p"), "6"},
                        {testing::MakeFatVolume(tmp.str(), 32, 34816, 512, "BIG32", "data"), "c"}},
                       {}, starts);
  ASSERT_EQ(starts.size(), 2u);
  const std::vector<Seen> root = MtoolsRoot(path, starts[1]);
  testing::DriveMapping h('H', path + "#2");
  EXPECT_TRUE(DeleteVolumeLabel('H'));
  EXPECT_EQ(BootSectorLabel(path, starts[1]), "NO NAME    ");
  EXPECT_EQ(CreateVolumeLabel('H', "NEW32"), 0);
  EXPECT_EQ(testing::Mlabel(path + "@@" + std::to_string(starts[1])), "NEW32");
  EXPECT_EQ(BootSectorLabel(path, starts[1]), "NEW32      ");
  ExpectSame(MtoolsRoot(path, starts[1]), root);
  ExpectSame(RootOfH(), root);
  EXPECT_EQ(BootSectorLabel(path, starts[0]), "PRIMARY    ");
  EXPECT_TRUE(codes.empty());
}

TEST_F(HardDiskTest, DamagedDisksFailWithoutACrash) {
  std::vector<std::uint64_t> starts;
  std::uint64_t header = 0;
  const Bytes good = testing::WrapHardDisk(HardDiskContainer::Hdi, Pc98(kScsi, starts), kScsi,
                                           &header);
  const std::string path = tmp.str() + "/bad.hdi";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"cut in the first partition's FAT",
       [&](Bytes& b) { b.resize(std::size_t(header + starts[0] + 2048)); }},
      {"entries beyond the disk",
       [&](Bytes& b) {
         for (std::size_t i = 0; i < 3; ++i) b[header + 512 + i * 32 + 11] = 0xFF;
       }},
      {"a table of noise",
       [&](Bytes& b) {
         for (std::size_t i = 0; i < 512; ++i) b[header + 512 + i] = std::uint8_t(i * 37 + 11);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.damage(b);
    testing::WriteBytes(path, b);
    codes.clear();
    testing::DriveMapping h('H', path);
    EXPECT_TRUE(RootOfH().empty());
    FindFiles("H:\\SUB\\*.*", kAttrDirectory);
    EXPECT_FALSE(codes.empty());
  }
  // README.TXT is cluster 2 of the FAT16 volume; chained to itself, a read longer than one
  // cluster meets it again.
  Bytes b = good;
  const std::size_t boot = std::size_t(header + starts[0]);
  const std::size_t fat = boot + (b[boot + 14] | b[boot + 15] << 8) * 512u;
  b[fat + 4] = 2;
  b[fat + 5] = 0;
  testing::WriteBytes(path, b);
  std::optional<DiskImage> disk = DiskImage::Open(path);
  ASSERT_TRUE(disk);
  std::optional<FatVolume> v = FatVolume::Open(*DosPartition(*disk, 1));
  ASSERT_TRUE(v);
  FatDirEntry readme;
  ASSERT_EQ(v->Lookup("README.TXT", readme), IoError::None);
  readme.size = 4096;
  std::string contents;
  EXPECT_EQ(v->ReadFile(readme, contents), IoError::Io);
}

}  // namespace
}  // namespace tovik::platform
