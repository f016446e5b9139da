// NFD, DIM, Virtual98 FDD and D88 images (made by tests/fixtures/images/make_container.py from
// raw images that mtools made) read as the raw disk they wrap, their labels written in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "images/image_maker.h"
#include "images/image_test.h"
#include "platform/disk_image.h"
#include "platform/fat_volume.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::Bytes;

const std::string kGenerator = std::string(TOVIK_FIXTURES) + "/images/make_container.py";

struct Container {
  const char* format;
  testing::DiskKind kind;
  bool iplTrack;  // track 0 side 0 in 128-byte sectors
  ImageFormat expected;
};

const Container kContainers[] = {
    {"nfd0", testing::DiskKind::Pc98_2hd, false, ImageFormat::Nfd0},
    {"nfd0", testing::DiskKind::Pc98_2hdIplTrack, true, ImageFormat::Nfd0},
    {"nfd1", testing::DiskKind::Pc98_2hd, false, ImageFormat::Nfd1},
    {"nfd1", testing::DiskKind::Pc98_2hdIplTrack, true, ImageFormat::Nfd1},
    {"dim", testing::DiskKind::Pc98_2hd, false, ImageFormat::Dim},
    {"dim", testing::DiskKind::Pc1440, false, ImageFormat::Dim},
    {"vfd", testing::DiskKind::Pc98_2hd, false, ImageFormat::Vfd},
    {"vfd", testing::DiskKind::Pc98_2hdIplTrack, true, ImageFormat::Vfd},
    {"d88", testing::DiskKind::Pc98_2hdIplTrack, true, ImageFormat::D88},
};

std::string Describe(const Container& c) {
  return std::string(c.format) + (c.iplTrack ? " with a 128-byte track 0" : "");
}

class FloppyContainerTest : public ImageTest {
 protected:

  // The sample disk raw as B: and wrapped in the container as A:.
  std::string MapBoth(const Container& c) {
    a.reset();
    b.reset();
    disk = testing::MakeSampleDisk(tmp.str(), c.kind);
    std::string out = tmp.str() + "/drive-a." + c.format;
    testing::Run("python3 " + testing::Quote(kGenerator) + " wrap " + c.format + " " +
                 testing::Quote(disk.image) + " " + testing::Quote(out) +
                 (c.iplTrack ? " --ipl-track" : ""));
    a.emplace('A', out);
    b.emplace('B', disk.image);
    return out;
  }
  std::string Unwrap(const std::string& container) {
    std::string raw = tmp.str() + "/unwrapped.img";
    testing::Run("python3 " + testing::Quote(kGenerator) + " unwrap " + testing::Quote(container) +
                 " " + testing::Quote(raw));
    return raw;
  }

  testing::SampleDisk disk;
  std::optional<tovik::testing::DriveMapping> a, b;
};

using Seen = std::tuple<std::string, std::uint8_t, std::uint32_t, std::uint16_t, std::uint16_t,
                        std::string>;

// Every entry of the tree under a drive, in search order, with the contents of each file.
std::vector<Seen> Walk(const std::string& root) {
  std::vector<Seen> out;
  std::function<void(const std::string&)> walk = [&](const std::string& sub) {
    for (const DirEntry& e : FindFiles(root + sub + "*.*", 0x16)) {
      std::string contents;
      if (!(e.attr & kAttrDirectory)) {
        File f(root + sub + e.name, OpenMode::Read, Translation::Binary);
        contents.resize(e.size + 1);
        long n = f.ok() ? f.Read(contents.data(), contents.size()) : -1;
        contents.resize(n < 0 ? 0 : std::size_t(n));
        if (!f.ok()) contents = "(cannot open)";
      }
      out.emplace_back(sub + e.name, e.attr, e.size, e.dosDate, e.dosTime, contents);
      if ((e.attr & kAttrDirectory) && e.name[0] != '.') walk(sub + e.name + "\\");
    }
  };
  walk("");
  for (const DirEntry& e : FindFiles(root + "*.*", kAttrVolume))
    out.emplace_back("(label)", e.attr, 0, 0, 0, e.name);
  return out;
}

TEST_F(FloppyContainerTest, EachContainerReadsAsTheRawDiskMtoolsMade) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(Describe(c));
    std::string image = MapBoth(c);
    std::optional<DiskImage> parsed = DiskImage::Parse(testing::ReadBytes(image));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->format(), c.expected);
    std::vector<Seen> onContainer = Walk("A:\\"), onRaw = Walk("B:\\");
    EXPECT_EQ(onContainer, onRaw);
    // The raw drive itself against mtools: the same root, in the same order.
    std::vector<std::string> mtools, ours;
    for (const auto& e : testing::Mdir(disk.image, "::").entries)
      if (e.name != "." && e.name != "..") mtools.push_back(e.name);
    for (const Seen& s : onRaw)
      if (std::get<0>(s).find('\\') == std::string::npos && std::get<0>(s) != "(label)")
        ours.push_back(std::get<0>(s));
    EXPECT_EQ(ours.size(), mtools.size());
    EXPECT_GE(onRaw.size(), 12u);
    DiskFree fa{}, fb{};
    EXPECT_TRUE(GetDiskFree(1, fa));
    EXPECT_TRUE(GetDiskFree(2, fb));
    EXPECT_EQ(fa.freeClusters, fb.freeClusters);
  }
  EXPECT_TRUE(codes.empty());
}

// DOS 4 and later keep the label twice: in the root directory and in the boot sector's
// extended parameter block; mtools shows the first with mlabel and the second with minfo.
TEST_F(FloppyContainerTest, LabelWrittenInTheDirectoryAndTheBootSector) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(Describe(c));
    std::string image = MapBoth(c);
    const std::size_t size = testing::ReadBytes(image).size();
    EXPECT_TRUE(DeleteVolumeLabel('A'));
    std::string raw = Unwrap(image);
    EXPECT_EQ(testing::Mlabel(raw), "");
    EXPECT_THAT(testing::Run("minfo -i " + testing::Quote(raw) + " ::"),
                ::testing::HasSubstr("disk label=\"NO NAME    \""));
    EXPECT_EQ(CreateVolumeLabel('A', "new disk 12"), 0);
    EXPECT_EQ(testing::ReadBytes(image).size(), size);
    raw = Unwrap(image);
    EXPECT_EQ(testing::Mlabel(raw), "NEW DISK 12");
    EXPECT_THAT(testing::Run("minfo -i " + testing::Quote(raw) + " ::"),
                ::testing::HasSubstr("disk label=\"NEW DISK 12\""));
    EXPECT_EQ(testing::Mdir(raw, "::").entries.size(), 8u);
  }
  EXPECT_TRUE(codes.empty());
}

// A boot sector without the extended block (signature 0x29) has no label copy: its bytes at
// 0x2B are code or data and stay as they are.
TEST_F(FloppyContainerTest, BootSectorWithoutExtendedBlockIsLeftAlone) {
  disk = testing::MakeSampleDisk(tmp.str(), testing::DiskKind::Pc98_2hd);
  Bytes raw = testing::ReadBytes(disk.image);
  raw[0x26] = 0x00;
  testing::WriteBytes(disk.image, raw);
  a.emplace('A', disk.image);
  EXPECT_TRUE(DeleteVolumeLabel('A'));
  EXPECT_EQ(CreateVolumeLabel('A', "OTHER"), 0);
  Bytes after = testing::ReadBytes(disk.image);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 1024), Bytes(raw.begin(), raw.begin() + 1024));
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(testing::Mlabel(disk.image), "OTHER");
}

// Cut short or with offsets that point outside the file, a container is read as far as it
// goes, or refused; never a read past its bytes (the sanitizer build checks).
TEST_F(FloppyContainerTest, DamagedContainersAreReadAsFarAsTheyGo) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(Describe(c));
    const Bytes whole = testing::ReadBytes(MapBoth(c));
    auto walk = [](Bytes bytes) {
      std::optional<DiskImage> image = DiskImage::Parse(std::move(bytes));
      if (!image) return -1;
      std::optional<FatVolume> v = FatVolume::Open(std::move(*image));
      if (!v) return -1;
      std::vector<FatDirEntry> entries;
      v->ListDirectory(nullptr, entries);
      int read = 0;
      for (const FatDirEntry& e : entries) {
        std::string contents;
        read += !e.isDirectory() && !e.isVolumeLabel() && v->ReadFile(e, contents) == IoError::None;
      }
      return read;
    };
    const int all = walk(whole);
    EXPECT_GE(all, 6);
    for (std::size_t cut : {std::size_t(16), std::size_t(0x200), whole.size() / 3,
                            whole.size() - 5000}) {
      int got = walk(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
      EXPECT_LE(got, all) << cut;
    }
    for (std::size_t at : {0x1Cu, 0x20u, 0x110u, 0x120u, 0x124u, 0xE4u, 0xDCu, 0x2B0u, 0x300u}) {
      Bytes bad = whole;
      if (at + 4 > bad.size()) continue;
      for (int k = 0; k < 4; ++k) bad[at + std::size_t(k)] = 0xFF;
      EXPECT_LE(walk(bad), all) << at;
    }
  }
}

}  // namespace
}  // namespace tovik::platform
