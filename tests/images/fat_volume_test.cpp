// The image reader against mtools' view of the same images.
#include "platform/fat_volume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "images/image_maker.h"
#include "support/temp_dir.h"
#include "text/encoding.h"

namespace tovik::platform {
namespace {

using testing::Bytes;

using testing::DiskKind;
using testing::kE5Name;
using testing::kKanjiName;
using Kind = DiskKind;
enum class Wrap { Raw, Fdi, D88 };

// A test builds an image with Make, opens it with OpenBytes, then compares listing, attributes,
// label and free space with mtools, and file contents with what was put in. Make has to run before
// ExpectContents because it fills files; on an empty list the loop there would check nothing.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseMtoolsIn(tmp.str()); }

  std::string Make(Kind kind) {
    testing::SampleDisk disk = testing::MakeSampleDisk(tmp.str(), kind);
    files = disk.files;
    return disk.image;
  }

  // Moves the bytes through the container parser into the volume. ASSERT macros cannot be used in
  // a function that returns a value, so EXPECT_TRUE records a failed step and the throw stops the
  // test before an empty optional is read.
  FatVolume OpenBytes(Bytes bytes) {
    std::optional<DiskImage> image = DiskImage::Parse(std::move(bytes));
    EXPECT_TRUE(image);
    if (!image) throw std::runtime_error("no image");
    IoError err = IoError::None;
    std::optional<FatVolume> v = FatVolume::Open(std::move(*image), &err);
    EXPECT_TRUE(v) << Describe(err);
    if (!v) throw std::runtime_error("no volume");
    return std::move(*v);
  }

  static Bytes Wrapped(const Bytes& raw, Wrap wrap, const testing::Geometry& g) {
    switch (wrap) {
      case Wrap::Raw:
        return raw;
      case Wrap::Fdi:
        return testing::WrapFdi(raw, g);
      case Wrap::D88:
        return testing::WrapD88(raw, g);
    }
    return raw;
  }

  // The directory as mdir shows it: every entry but the label, names in UTF-8. mdir keeps the
  // case hints of long-name systems and shows a first byte 0xE5 in its own way; both are left
  // out of the comparison (DOS shows upper case, and the 0xE5 rule is checked on its own).
  static std::vector<testing::MtoolsEntry> Shown(const std::vector<FatDirEntry>& entries) {
    std::vector<testing::MtoolsEntry> out;
    for (const FatDirEntry& e : entries) {
      if (e.isVolumeLabel()) continue;
      std::string name = e.rawName[0] == 0xE5 ? "?" : Cp932ToUtf8Lossy(e.DosName());
      out.push_back({name, e.isDirectory(), e.isDirectory() ? 0 : e.size});
    }
    return out;
  }
  static std::string UpperAscii(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
  }

  // Compares a volume with mtools' view of the raw image `img`, directory by directory.
  void ExpectSameAsMtools(const FatVolume& v, const std::string& img) {
    std::vector<FatDirEntry> root;
    ASSERT_EQ(v.ListDirectory(nullptr, root), IoError::None);
    testing::MtoolsView view = testing::Mdir(img, "::");
    std::vector<testing::MtoolsEntry> mine = Shown(root);
    ASSERT_EQ(mine.size(), view.entries.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (mine[i].name != "?") {
        EXPECT_EQ(mine[i].name, UpperAscii(view.entries[i].name)) << i;
      }
      EXPECT_EQ(mine[i].directory, view.entries[i].directory) << mine[i].name;
      EXPECT_EQ(mine[i].size, view.entries[i].size) << mine[i].name;
    }
    FatFreeSpace free = v.FreeSpace();
    EXPECT_EQ(std::uint64_t(free.freeClusters) * free.sectorsPerCluster * free.bytesPerSector,
              view.bytesFree);

    for (const char* path : {"SUB", "SUB\\DEEPER"}) {
      FatDirEntry dir;
      ASSERT_EQ(v.Lookup(path, dir), IoError::None) << path;
      std::vector<FatDirEntry> entries;
      ASSERT_EQ(v.ListDirectory(&dir, entries), IoError::None);
      // The reader takes DOS separators and mtools takes slashes: SUB\DEEPER becomes ::SUB/DEEPER.
      std::string mtoolsDir = "::" + std::string(path);
      std::replace(mtoolsDir.begin(), mtoolsDir.end(), '\\', '/');
      std::vector<testing::MtoolsEntry> sub = Shown(entries),
                                        theirs = testing::Mdir(img, mtoolsDir).entries;
      ASSERT_EQ(sub.size(), theirs.size()) << path;
      for (std::size_t i = 0; i < sub.size(); ++i) EXPECT_EQ(sub[i].name, theirs[i].name) << path;
    }

    for (const FatDirEntry& e : root) {
      if (e.isVolumeLabel() || e.isDirectory() || e.rawName[0] == 0xE5) continue;
      std::string letters;
      if (e.attr & 0x20) letters += 'A';
      if (e.attr & 0x04) letters += 'S';
      if (e.attr & 0x02) letters += 'H';
      if (e.attr & 0x01) letters += 'R';
      std::string name = Cp932ToUtf8Lossy(e.DosName());
      EXPECT_EQ(letters, testing::Mattrib(img, "::" + name)) << name;
    }

    // DosName puts a dot after the eighth character of a long label, while mtools gives the label
    // without one. ABCDEFGHIJK becomes ABCDEFGH.IJK before the comparison; PC98DISK has just eight
    // characters and stays.
    std::optional<FatDirEntry> label = v.VolumeLabel();
    std::string mtoolsLabel = testing::Mlabel(img);
    EXPECT_EQ(label ? label->DosName() : "",
              mtoolsLabel.size() > 8 ? mtoolsLabel.substr(0, 8) + "." + mtoolsLabel.substr(8)
                                     : mtoolsLabel);
  }

  void ExpectContents(const FatVolume& v) {
    for (const auto& [name, bytes] : files) {
      // GONE.TMP has been deleted on the disk, and the other two are host names of files that the
      // disk lists under kKanjiName and kE5Name, so these names cannot be looked up.
      if (name == "GONE.TMP" || name == "KANJI.TXT" || name == "E5NAME.DOC") continue;
      FatDirEntry e;
      ASSERT_EQ(v.Lookup(name, e), IoError::None) << name;
      std::string got;
      ASSERT_EQ(v.ReadFile(e, got), IoError::None) << name;
      EXPECT_EQ(got, bytes) << name;
    }
    FatDirEntry e;
    // The path goes down into DEEPER and back up through "..", and its lower-case parts must match
    // the upper-case names on the disk.
    ASSERT_EQ(v.Lookup("sub\\deeper\\..\\INNER.DOC", e), IoError::None);
    std::string got;
    ASSERT_EQ(v.ReadFile(e, got), IoError::None);
    EXPECT_EQ(got, tmp.Read("src/INNER.DOC"));
  }

  tovik::testing::TempDir tmp;
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(ImageTest, EveryFormatReadsAsMtoolsSeesIt) {
  struct Case {
    Kind kind;
    Wrap wrap;
    testing::Geometry geometry;
    bool fat16;
  };
  // The four numbers of a geometry multiply to the size of the raw image, as in 512 * 15 * 2 * 80
  // = 1,228,800 bytes. The container builders need them; a raw image goes without.
  const Case cases[] = {
      {Kind::Pc98_2hd, Wrap::Raw, testing::kPc98_2hd, false},
      {Kind::Pc98_2hd, Wrap::Fdi, testing::kPc98_2hd, false},
      {Kind::Pc98_2hd, Wrap::D88, testing::kPc98_2hd, false},
      {Kind::Pc1440, Wrap::Raw, testing::kPc_1440, false},
      {Kind::Pc1440, Wrap::D88, testing::kPc_1440, false},
      {Kind::Pc1200, Wrap::Raw, {512, 15, 2, 80}, false},
      {Kind::Pc720, Wrap::Fdi, {512, 9, 2, 80}, false},
      {Kind::Fat16, Wrap::Raw, {512, 32, 2, 256}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind) * 10 + int(c.wrap));
    std::string img = Make(c.kind);
    FatVolume v = OpenBytes(Wrapped(testing::ReadBytes(img), c.wrap, c.geometry));
    EXPECT_EQ(v.isFat16(), c.fat16);
    ExpectSameAsMtools(v, img);
    ExpectContents(v);
  }
}

// In a FAT directory a first byte 0xE5 marks a deleted entry, so a name that really starts with
// 0xE5 is stored with 0x05 in its place. The listing has to turn that back and still leave out the
// deleted file.
TEST_F(ImageTest, NamesAsStoredWithTheDeletedMarkUndone) {
  FatVolume v = OpenBytes(testing::ReadBytes(Make(Kind::Pc98_2hd)));
  std::vector<FatDirEntry> root;
  ASSERT_EQ(v.ListDirectory(nullptr, root), IoError::None);
  std::vector<std::string> names;
  for (const FatDirEntry& e : root) names.push_back(e.DosName());
  // Physical order, not sorted; the deleted GONE.TMP and mixed.txt's long-name entry are left
  // out, its short name kept.
  EXPECT_THAT(names, ::testing::ElementsAre("PC98DISK", "ZETA.TXT", "README", "EMPTY.TXT",
                                            "DATA.BIN", "MIXED.TXT", kKanjiName + ".TXT",
                                            kE5Name.substr(0, 6) + ".DOC", "SUB"));
  FatDirEntry sub;
  ASSERT_EQ(v.Lookup("SUB", sub), IoError::None);
  std::vector<FatDirEntry> inSub;
  ASSERT_EQ(v.ListDirectory(&sub, inSub), IoError::None);
  ASSERT_EQ(inSub.size(), 4u);
  EXPECT_EQ(inSub[0].DosName(), ".");
  EXPECT_EQ(inSub[1].DosName(), "..");
  FatDirEntry kanji;
  EXPECT_EQ(v.Lookup(kKanjiName + ".txt", kanji), IoError::None);
  // A missing last part of a path is NotFound. An earlier part that is missing, or that is a file
  // such as README, gives PathNotFound.
  EXPECT_EQ(v.Lookup("NOSUCH.TXT", kanji), IoError::NotFound);
  EXPECT_EQ(v.Lookup("NOSUCH\\FILE.TXT", kanji), IoError::PathNotFound);
  EXPECT_EQ(v.Lookup("README\\FILE.TXT", kanji), IoError::PathNotFound);
}

// Old PC-98 disks carry no parameter block; the media byte in the FAT names the format.
TEST_F(ImageTest, StandardGeometryWithoutParameterBlock) {
  std::string img = Make(Kind::Pc98_2hd);
  Bytes raw = testing::ReadBytes(img);
  // Clears the 25 bytes from 0x0B to 0x23, where the boot sector keeps its parameter block, and
  // leaves the rest as it was.
  std::fill(raw.begin() + 0x0B, raw.begin() + 0x24, 0);
  for (Wrap wrap : {Wrap::Raw, Wrap::D88}) {
    FatVolume v = OpenBytes(Wrapped(raw, wrap, testing::kPc98_2hd));
    EXPECT_EQ(v.geometry().bytesPerSector, 1024u);
    EXPECT_EQ(v.geometry().rootEntries, 192u);
    ExpectContents(v);
  }
  // With 1,024-byte sectors, offset 1024 is the first byte of the first FAT. The container still
  // parses; opening the volume has to fail, since nothing names the format any more.
  raw[1024] = 0xF7;  // unknown media byte
  std::optional<DiskImage> image = DiskImage::Parse(raw);
  ASSERT_TRUE(image);
  IoError err = IoError::None;
  EXPECT_FALSE(FatVolume::Open(std::move(*image), &err));
  EXPECT_EQ(err, IoError::Other);
}

// Byte surgery on a PC-98 2HD image: 1,024-byte sectors, FATs at sectors 1-4, the root at 5.
struct Pc98Layout {
  static constexpr std::size_t kSector = 1024, kFat1 = 1024, kFat2 = 3072, kRoot = 5120;
  // The root holds 192 entries of 32 bytes, 6144 bytes or six sectors, so the data area begins at
  // 5120 + 6144 = 11264.
  static constexpr std::size_t kData = kRoot + 6 * kSector;
  // Finds an entry by its stored name: eight plus three characters, padded with blanks, without a
  // dot. The search starts at the root and returns the first match. A name that is not there gives
  // the size of the image, so callers must ask for existing names.
  static std::size_t Entry(const Bytes& raw, const std::string& name11) {
    auto at = std::search(raw.begin() + kRoot, raw.end(), name11.begin(), name11.end());
    return std::size_t(at - raw.begin());
  }
  static std::uint32_t Cluster(const Bytes& raw, std::size_t entry) {
    return raw[entry + 26] | std::uint32_t(raw[entry + 27]) << 8;
  }
  static void SetCluster(Bytes& raw, std::size_t entry, std::uint32_t c) {
    raw[entry + 26] = std::uint8_t(c);
    raw[entry + 27] = std::uint8_t(c >> 8);
  }
  // FAT12 packs two 12-bit links into three bytes, so the link of cluster c starts at byte c + c /
  // 2. For cluster 4 that is byte 6, and the low 12 bits count; for cluster 5 it is byte 7, and
  // the high 12 bits count.
  static std::uint32_t Next(const Bytes& raw, std::uint32_t c) {
    std::size_t at = kFat1 + c + c / 2;
    std::uint32_t pair = raw[at] | std::uint32_t(raw[at + 1]) << 8;
    return c & 1 ? pair >> 4 : pair & 0xFFF;
  }
  // Writes the link to both FAT copies and keeps the half byte that belongs to the neighbouring
  // cluster. With c = 5 and v = 0x123, byte 7 keeps its low half and gets 3 in the high one, and
  // byte 8 becomes 0x12.
  static void SetNext(Bytes& raw, std::uint32_t c, std::uint32_t v) {
    for (std::size_t fat : {kFat1, kFat2}) {
      std::size_t at = fat + c + c / 2;
      if (c & 1) {
        raw[at] = std::uint8_t((raw[at] & 0x0F) | (v << 4));
        raw[at + 1] = std::uint8_t(v >> 4);
      } else {
        raw[at] = std::uint8_t(v);
        raw[at + 1] = std::uint8_t((raw[at + 1] & 0xF0) | (v >> 8));
      }
    }
  }
  // Cluster numbers begin at 2 and a cluster is one sector here: cluster 2 lies at 11264, cluster
  // 3 at 12288.
  static std::size_t ClusterOffset(std::uint32_t c) { return kData + (c - 2) * kSector; }
};

// Damaged disks end in an error or a short result, never in a crash or an endless walk.
TEST_F(ImageTest, DamagedImagesGiveErrors) {
  using L = Pc98Layout;
  const Bytes good = testing::ReadBytes(Make(Kind::Pc98_2hd));
  const std::size_t readme = L::Entry(good, "README     "), sub = L::Entry(good, "SUB        ");
  const std::uint32_t readmeCluster = L::Cluster(good, readme), subCluster = L::Cluster(good, sub);
  ASSERT_EQ(L::Next(good, readmeCluster), readmeCluster + 1);  // README takes three clusters

  // root, readme and sub are the results of listing the root, reading README and listing SUB.
  // Where opens is false they are not looked at.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool opens;
    IoError root, readme, sub;
  };
  const IoError ok = IoError::None, io = IoError::Io;
  const Case cases[] = {
      {"cut inside the FAT", [](Bytes& b) { b.resize(3000); }, false, ok, ok, ok},
      {"cut inside the root", [](Bytes& b) { b.resize(L::kRoot + 64); }, true, io, io, io},
      {"cut after the root", [](Bytes& b) { b.resize(L::kData + 512); }, true, ok, io, io},
      {"a FAT loop", [&](Bytes& b) { L::SetNext(b, readmeCluster + 1, readmeCluster); }, true, ok,
       io, ok},
      {"a chain ending early", [&](Bytes& b) { L::SetNext(b, readmeCluster, 0xFFF); }, true, ok, io,
       ok},
      {"a chain into a free cluster", [&](Bytes& b) { L::SetNext(b, readmeCluster, 0); }, true, ok,
       io, ok},
      {"a first cluster out of range", [&](Bytes& b) { L::SetCluster(b, readme, 0xFF0); }, true, ok,
       io, ok},
      {"a size beyond the disk", [&](Bytes& b) { b[readme + 31] = 0x7F; }, true, ok, io, ok},
      // A directory whose chain loops through clusters full of entries.
      {"a directory loop",
       [&](Bytes& b) {
         // Links the cluster to itself and fills its slots from offset 64 on with copies of
         // README's entry, behind the two dot entries. A slot that starts with a zero byte ends a
         // directory, so without the copies the listing could stop before it follows the link.
         L::SetNext(b, subCluster, subCluster);
         for (std::size_t at = 64; at < L::kSector; at += 32)
           std::copy_n(b.begin() + std::ptrdiff_t(readme), 32,
                       b.begin() + std::ptrdiff_t(L::ClusterOffset(subCluster) + at));
       },
       true, ok, ok, io},
      {"a subdirectory at cluster 0", [&](Bytes& b) { L::SetCluster(b, sub, 0); }, true, ok, ok,
       io},
      {"a directory running off the disk", [&](Bytes& b) { L::SetCluster(b, sub, 1300); }, true, ok,
       ok, io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    c.damage(bytes);
    std::optional<DiskImage> image = DiskImage::Parse(bytes);
    ASSERT_TRUE(image);
    std::optional<FatVolume> v = FatVolume::Open(std::move(*image));
    ASSERT_EQ(bool(v), c.opens);
    if (!v) continue;
    std::vector<FatDirEntry> root;
    EXPECT_EQ(v->ListDirectory(nullptr, root), c.root);
    FatDirEntry e;
    std::string contents;
    IoError readmeResult = v->Lookup("README", e);
    if (readmeResult == ok) readmeResult = v->ReadFile(e, contents);
    EXPECT_EQ(readmeResult, c.readme);
    // A failed read must not hand back the part it had already read.
    if (readmeResult != ok) {
      EXPECT_EQ(contents, "");
    }
    IoError subResult = v->Lookup("SUB", e);
    std::vector<FatDirEntry> inSub;
    if (subResult == ok) subResult = v->ListDirectory(&e, inSub);
    EXPECT_EQ(subResult, c.sub);
    // The disk has 1232 sectors with room for 32 entries in each, so a longer listing would mean
    // that some sector was read more than once.
    EXPECT_LE(inSub.size(), 1232u * 32);
    v->FreeSpace();
  }
}

// A container cut short still opens; what lies beyond the cut reads as a fault.
TEST_F(ImageTest, CutShortContainersFaultBeyondTheCut) {
  const Bytes raw = testing::ReadBytes(Make(Kind::Pc98_2hd));
  for (Wrap wrap : {Wrap::Fdi, Wrap::D88}) {
    SCOPED_TRACE(int(wrap));
    Bytes bytes = Wrapped(raw, wrap, testing::kPc98_2hd);
    // After the first two tracks: the root, ZETA.TXT, the deleted GONE.TMP and README.
    constexpr std::size_t kKept = 2 * 8;
    // Sixteen sectors stay. The FDI file has a 4096-byte header with bare sectors behind it, 20480
    // bytes in total; the D88 file has a 0x2B0-byte header and 16 bytes before the data of each
    // sector, 17328 in total.
    bytes.resize(wrap == Wrap::Fdi ? 4096 + kKept * 1024 : 0x2B0 + kKept * (16 + 1024));
    FatVolume v = OpenBytes(bytes);
    FatDirEntry e;
    std::string contents;
    ASSERT_EQ(v.Lookup("README", e), IoError::None);
    EXPECT_EQ(v.ReadFile(e, contents), IoError::None);
    EXPECT_EQ(contents, testing::SampleText(3000, 3));
    ASSERT_EQ(v.Lookup("DATA.BIN", e), IoError::None);
    EXPECT_EQ(v.ReadFile(e, contents), IoError::Io);
  }
  // A D88 track cut inside: its sectors are stored as R 1, 3, 5, 7, 2, ..., so R 1-7 odd
  // remain. ZETA.TXT's sector (R 4) is gone, and must not be taken from the ones that remain.
  Bytes d88 = Wrapped(raw, Wrap::D88, testing::kPc98_2hd);
  // Keeps the first track and four sectors of the second, which holds sectors 8 to 15 of the disk.
  // ZETA.TXT's data comes right after the root, in sector 11, which is R 4 of that track. Its
  // directory entry lies in the first track and is still found.
  d88.resize(0x2B0 + (8 + 4) * (16 + 1024));
  FatVolume v = OpenBytes(d88);
  FatDirEntry e;
  std::string contents;
  ASSERT_EQ(v.Lookup("ZETA.TXT", e), IoError::None);
  EXPECT_EQ(v.ReadFile(e, contents), IoError::Io);
}

// A directory that holds itself is walked only as deep as a DOS path reaches.
TEST_F(ImageTest, DirectoryHoldingItselfEndsAtThePathLimit) {
  using L = Pc98Layout;
  Bytes raw = testing::ReadBytes(Make(Kind::Pc98_2hd));
  std::uint32_t subCluster = L::Cluster(raw, L::Entry(raw, "SUB        "));
  std::size_t inSub = L::ClusterOffset(subCluster);
  // Searches SUB's own cluster, not the root. The end is moved back by one to leave out the
  // literal's terminating zero.
  auto deeper = std::search(raw.begin() + std::ptrdiff_t(inSub),
                            raw.begin() + std::ptrdiff_t(inSub + L::kSector),
                            std::begin("DEEPER     "), std::end("DEEPER     ") - 1);
  // DEEPER now starts at SUB's cluster, so entering it leads back to SUB, and INNER.DOC is found
  // below the second DEEPER as well.
  L::SetCluster(raw, std::size_t(deeper - raw.begin()), subCluster);
  FatVolume v = OpenBytes(raw);
  FatDirEntry e;
  EXPECT_EQ(v.Lookup("SUB\\DEEPER\\DEEPER\\INNER.DOC", e), IoError::None);
  EXPECT_EQ(v.Lookup("README.", e), IoError::None);  // a dot with no extension after it
  // The path grows by seven characters a round: nine rounds make 3 + 63 = 66, the first length
  // above 64. Its parts all exist, so it is the limit that has to stop the walk.
  std::string path = "SUB";
  while (path.size() <= 64) path += "\\DEEPER";
  EXPECT_EQ(v.Lookup(path, e), IoError::PathNotFound);
}

}  // namespace
}  // namespace tovik::platform

namespace tovik::platform {
namespace {

// An image is read in one piece of its size; what has no size to go by (a pipe) or passes the
// limit is still read, or refused, as a whole.
TEST(ReadImageFile, WholeFilesPipesAndTheLimit) {
  tovik::testing::TempDir tmp;
  Bytes bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
  const std::string file = tmp.str() + "/image.hdm";
  testing::WriteBytes(file, bytes);
  EXPECT_EQ(ReadImageFile(file), bytes);

  const std::string fifo = tmp.str() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for writing waits for a reader, so the writer needs its own thread. It has to
  // be joined before the thread object goes away, as destroying a joinable std::thread ends the
  // program.
  std::thread writer([&] { testing::WriteBytes(fifo, bytes); });
  const std::optional<Bytes> piped = ReadImageFile(fifo);
  writer.join();
  EXPECT_EQ(piped, bytes);

  const std::string big = tmp.str() + "/big.img";
  testing::WriteBytes(big, {});
  std::filesystem::resize_file(big, kMaxImageBytes + 1);  // sparse: no disk space taken
  IoError err = IoError::None;
  EXPECT_FALSE(ReadImageFile(big, &err));
  EXPECT_EQ(err, IoError::Other);
}

}  // namespace
}  // namespace tovik::platform
