// A drive mapped to an image file, through the platform calls the program makes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "images/image_maker.h"
#include "images/image_test.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using testing::Bytes;
using ::testing::ElementsAreArray;

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

class ImageDriveTest : public ImageTest {
 protected:

  // The sample disk as drive A:, in the given container.
  std::string MapSample(testing::DiskKind kind, const std::function<Bytes(const Bytes&)>& wrap) {
    disk = testing::MakeSampleDisk(tmp.str(), kind);
    std::string path = tmp.str() + "/drive-a.img";
    testing::WriteBytes(path, wrap(testing::ReadBytes(disk.image)));
    mapping.emplace('A', path);
    return path;
  }

  testing::SampleDisk disk;
  std::optional<tovik::testing::DriveMapping> mapping;
};

Bytes AsIs(const Bytes& raw) {
  return raw;
}

TEST_F(ImageDriveTest, SearchKeepsPhysicalOrderAndMasks) {
  MapSample(testing::DiskKind::Pc98_2hd, AsIs);
  const std::string kanji = testing::kKanjiName + ".TXT";
  const std::string e5 = testing::kE5Name.substr(0, 6) + ".DOC";
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"A:\\*.*", 0x11, {"EMPTY.TXT", "DATA.BIN", "MIXED.TXT", kanji, e5, "SUB"}},
      {"A:*.*", 0x01, {"EMPTY.TXT", "DATA.BIN", "MIXED.TXT", kanji, e5}},
      {"a:\\*.*",
       0x17,
       {"ZETA.TXT", "README", "EMPTY.TXT", "DATA.BIN", "MIXED.TXT", kanji, e5, "SUB"}},
      {"A:\\*.TXT", 0x01, {"EMPTY.TXT", "MIXED.TXT", kanji}},
      {"A:\\*.*", kAttrVolume, {"PC98DISK"}},
      {"A:\\SUB\\*.*", 0x11, {".", "..", "DEEPER", "INNER.DOC"}},
      {"A:\\sub\\deeper\\*.*", 0x01, {"LEAF.TXT"}},
      {"A:\\SUB\\*.*", kAttrVolume, {}},
      {"A:\\NOSUCH\\*.*", 0x11, {}},
      {"A:\\README\\*.*", 0x11, {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Names(FindFiles(c.pattern, c.mask)), ElementsAreArray(c.names))
        << c.pattern << " " << int(c.mask);
  }
  std::vector<DirEntry> data = FindFiles("A:\\DATA.BIN", 0x01);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].size, 5000u);
  EXPECT_EQ(data[0].attr, kAttrReadOnly | kAttrArchive);
  EXPECT_TRUE(codes.empty());
}

TEST_F(ImageDriveTest, FilesReadAndNothingElseWrites) {
  std::string image = MapSample(testing::DiskKind::Pc98_2hd, [](const Bytes& raw) {
    return testing::WrapD88(raw, testing::kPc98_2hd);
  });
  const Bytes before = testing::ReadBytes(image);

  File inner("A:\\SUB\\INNER.DOC", OpenMode::Read, Translation::Binary);
  ASSERT_TRUE(inner.ok()) << Describe(inner.error());
  std::string got(2000, '\0');
  long n = inner.Read(got.data(), got.size());
  got.resize(std::size_t(std::max(n, 0L)));
  EXPECT_EQ(got, testing::SampleText(1500, 8));
  EXPECT_EQ(inner.Size(), 1500);
  EXPECT_TRUE(inner.Seek(1490));
  std::string line;
  EXPECT_TRUE(inner.ReadLine(line, 100));
  EXPECT_EQ(line, testing::SampleText(1500, 8).substr(1490));

  EXPECT_FALSE(File("A:\\NOSUCH.TXT", OpenMode::Read, Translation::Binary).ok());
  EXPECT_FALSE(File("A:\\SUB", OpenMode::Read, Translation::Binary).ok());
  EXPECT_TRUE(codes.empty());

  for (OpenMode mode : {OpenMode::Write, OpenMode::Append, OpenMode::ReadWrite,
                        OpenMode::ReadWriteCreate, OpenMode::CreateNew}) {
    File f("A:\\NEW.TXT", mode, Translation::Text);
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error(), IoError::AccessDenied);
  }
  EXPECT_EQ(RemoveFile("A:\\README"), IoError::AccessDenied);
  EXPECT_EQ(RenameFile("A:\\README", "A:\\README.OLD"), IoError::AccessDenied);
  EXPECT_THAT(codes, ::testing::Each(0));
  EXPECT_EQ(codes.size(), 7u);
  EXPECT_EQ(testing::ReadBytes(image), before);

  EXPECT_TRUE(FileExists("A:\\SUB\\DEEPER\\LEAF.TXT"));
  EXPECT_FALSE(FileExists("A:\\SUB"));
  EXPECT_TRUE(DirectoryExists("A:\\SUB\\DEEPER"));
  EXPECT_TRUE(DirectoryExists("A:\\"));
  FileStatus st;
  ASSERT_TRUE(StatFile("A:\\DATA.BIN", st));
  EXPECT_EQ(st.size, 5000u);
  EXPECT_EQ(FullPath("a:\\sub\\deeper\\..\\inner.doc"), "A:\\SUB\\INNER.DOC");
}

// A name or label holding a line end would break the listing line and the card apart: the
// control bytes show as "_", and the name shown still opens the file.
TEST_F(ImageDriveTest, ControlBytesInNamesAndLabelShowAsUnderscores) {
  MapSample(testing::DiskKind::Pc98_2hd, [](Bytes raw) {
    auto patch = [&raw](const std::string& from, const std::string& to, bool all) {
      auto at = raw.begin();
      int found = 0;
      while ((at = std::search(at, raw.end(), from.begin(), from.end())) != raw.end()) {
        std::copy(to.begin(), to.end(), at);
        ++found;
        if (!all) break;
      }
      EXPECT_GT(found, 0) << from;
    };
    patch("DATA    BIN", "DA\nTA   BIN", false);
    patch("EMPTY   TXT", "EMP\x7FY   T\rT", false);
    patch("PC98DISK   ", "PC98\nDISK  ", true);  // the boot sector's copy and the entry
    return raw;
  });
  std::vector<std::string> names = Names(FindFiles("A:\\*.*", kAttrReadOnly));
  EXPECT_NE(std::find(names.begin(), names.end(), "DA_TA.BIN"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "EMP_Y.T_T"), names.end());
  EXPECT_THAT(Names(FindFiles("A:\\*.*", kAttrVolume)), ElementsAreArray({"PC98_DIS.K"}));

  File data("A:\\da_ta.bin", OpenMode::Read, Translation::Binary);
  ASSERT_TRUE(data.ok()) << Describe(data.error());
  std::string got(6000, '\0');
  got.resize(std::size_t(std::max(data.Read(got.data(), got.size()), 0L)));
  EXPECT_EQ(got, testing::SampleText(5000, 4));
  EXPECT_EQ(FindFiles("A:\\EMP_Y.T_T", kAttrReadOnly).size(), 1u);
}

TEST_F(ImageDriveTest, FreeSpaceFromTheFat) {
  std::string image = MapSample(testing::DiskKind::Pc1440, AsIs);
  DiskFree free;
  ASSERT_TRUE(GetDiskFree(1, free));
  EXPECT_EQ(free.bytesPerSector, 512);
  EXPECT_EQ(free.sectorsPerCluster, 1);
  EXPECT_EQ(free.totalClusters, 2847);
  EXPECT_EQ(std::uint64_t(free.freeClusters) * 512, testing::Mdir(image, "::").bytesFree);
}

// The label is the one thing written: in place, in every container, as mtools then sees it.
TEST_F(ImageDriveTest, LabelDeletedThenCreatedIsSeenByMtools) {
  struct Case {
    const char* what;
    std::function<Bytes(const Bytes&)> wrap, unwrap;
  };
  const Case cases[] = {
      {"raw", AsIs, AsIs},
      {"fdi", [](const Bytes& raw) { return testing::WrapFdi(raw, testing::kPc98_2hd); },
       [](const Bytes& fdi) { return Bytes(fdi.begin() + 4096, fdi.end()); }},
      {"d88", [](const Bytes& raw) { return testing::WrapD88(raw, testing::kPc98_2hd); },
       testing::UnwrapD88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mapping.reset();
    std::string image = MapSample(testing::DiskKind::Pc98_2hd, c.wrap);
    const std::size_t size = testing::ReadBytes(image).size();
    EXPECT_TRUE(DeleteVolumeLabel('A'));
    EXPECT_THAT(Names(FindFiles("A:\\*.*", kAttrVolume)), ::testing::IsEmpty());
    EXPECT_EQ(CreateVolumeLabel('a', "new disk 12"), 0);
    EXPECT_THAT(Names(FindFiles("A:\\*.*", kAttrVolume)), ElementsAreArray({"NEW DISK. 12"}));
    Bytes after = testing::ReadBytes(image);
    EXPECT_EQ(after.size(), size);
    std::string raw = tmp.str() + "/unwrapped.img";
    testing::WriteBytes(raw, c.unwrap(after));
    EXPECT_EQ(testing::Mlabel(raw), "NEW DISK 12");
    EXPECT_EQ(testing::Mdir(raw, "::").entries.size(), 8u);  // the files are all still there
  }
  EXPECT_TRUE(codes.empty());
}

TEST_F(ImageDriveTest, LabelOnDiskWithoutOneAndOnProtectedDisk) {
  std::string image = MapSample(testing::DiskKind::Pc1200, AsIs);
  EXPECT_FALSE(DeleteVolumeLabel('A'));
  EXPECT_EQ(CreateVolumeLabel('A', "FRESH"), 0);
  EXPECT_EQ(testing::Mlabel(image), "FRESH");
  EXPECT_EQ(CreateVolumeLabel('A', "BAD*NAME"), 0xFF);
  EXPECT_TRUE(codes.empty());

  mapping.reset();
  image = MapSample(testing::DiskKind::Pc98_2hd, [](const Bytes& raw) {
    return testing::WrapD88(raw, testing::kPc98_2hd, /*writeProtected=*/true);
  });
  const Bytes before = testing::ReadBytes(image);
  EXPECT_FALSE(DeleteVolumeLabel('A'));
  EXPECT_EQ(CreateVolumeLabel('A', "OTHER"), 0xFF);
  EXPECT_EQ(testing::ReadBytes(image), before);
  EXPECT_THAT(codes, ElementsAreArray({0, 0}));  // the deletion asks as the creation does
}

// An image file that may not be written is a write-protected disk: the write-protect prompt
// (not a refused name) for the old label's deletion and for the new one, and retry goes on
// once the file may be written, so the disk never ends up with two labels.
TEST_F(ImageDriveTest, ReadOnlyImageFileIsAWriteProtectedDisk) {
  const std::string image = MapSample(testing::DiskKind::Pc98_2hd, AsIs);
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  const Bytes before = testing::ReadBytes(image);
  // As the dialog's label setting does it: the old label deleted, then the new one created.
  EXPECT_FALSE(DeleteVolumeLabel('A'));
  EXPECT_EQ(CreateVolumeLabel('A', "NEWLABEL"), 0xFF);
  EXPECT_THAT(codes, ElementsAreArray({0, 0}));
  EXPECT_EQ(testing::ReadBytes(image), before);

  codes.clear();
  SetCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    chmod(image.c_str(), 0644);
    return CriticalAnswer::Retry;
  });
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  EXPECT_TRUE(DeleteVolumeLabel('A'));
  EXPECT_EQ(CreateVolumeLabel('A', "NEWLABEL"), 0);
  EXPECT_THAT(codes, ElementsAreArray({0}));
  EXPECT_THAT(Names(FindFiles("A:\\*.*", kAttrVolume)), ElementsAreArray({"NEWLABEL"}));
  EXPECT_EQ(testing::Mlabel(image), "NEWLABEL");
}

TEST_F(ImageDriveTest, MissingOrUnreadableImageIsNotReady) {
  std::string path = tmp.Write("junk.img", std::string(5000, 'x'));
  tovik::testing::DriveMapping a('A', path);
  EXPECT_THAT(FindFiles("A:\\*.*", 0x11), ::testing::IsEmpty());
  EXPECT_FALSE(File("A:\\X.TXT", OpenMode::Read, Translation::Binary).ok());
  EXPECT_FALSE(codes.empty());
  EXPECT_THAT(codes, ::testing::Each(2));
}

// A pass over an image finds what a pass over a directory holding the same files finds, in
// another order.
TEST_F(ImageDriveTest, WalkMatchesADirectoryWithTheSameFiles) {
  std::string src = tmp.str() + "/tree";
  auto put = [&](const std::string& rel, std::size_t size, int minute) {
    std::string path = src + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << testing::SampleText(size, char(minute));
    struct tm tm {};
    tm.tm_year = 96, tm.tm_mon = 4, tm.tm_mday = 7, tm.tm_hour = 9, tm.tm_min = minute;
    tm.tm_sec = 20, tm.tm_isdst = -1;
    struct timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  put("ZOO.LZH", 3000, 1);
  put("ALPHA.TXT", 10, 2);
  put("DOCS/MANUAL.DOC", 2500, 3);
  put("DOCS/OLD/NOTE.TXT", 0, 4);
  put("BETA", 1024, 5);
  std::string image = tmp.str() + "/walk.img";
  testing::Run("mformat -C -i " + testing::Quote(image) + " -f 1440 ::");
  for (const char* top : {"ZOO.LZH", "DOCS", "ALPHA.TXT", "BETA"})
    testing::Run("mcopy -s -m -i " + testing::Quote(image) + " " + testing::Quote(src + "/" + top) +
                 " ::");

  using Seen = std::tuple<std::string, std::uint32_t, std::uint16_t, std::uint16_t>;
  std::function<void(const std::string&, const std::string&, std::vector<Seen>&)> walk =
      [&](const std::string& root, const std::string& sub, std::vector<Seen>& out) {
        for (const DirEntry& e : FindFiles(root + sub + "*.*", 0x11))
          if ((e.attr & kAttrDirectory) && e.name[0] != '.') walk(root, sub + e.name + "\\", out);
        for (const DirEntry& e : FindFiles(root + sub + "*.*", 0x01))
          out.emplace_back(sub + e.name, e.size, e.dosDate, e.dosTime);
      };
  tovik::testing::DriveMapping a('A', image), b('B', src);
  std::vector<Seen> onImage, onDirectory;
  walk("A:\\", "", onImage);
  walk("B:\\", "", onDirectory);
  EXPECT_EQ(std::get<0>(onImage.front()), "DOCS\\OLD\\NOTE.TXT");
  EXPECT_EQ(std::get<0>(onImage.back()), "BETA");  // physical order: as copied
  std::sort(onImage.begin(), onImage.end());
  std::sort(onDirectory.begin(), onDirectory.end());
  EXPECT_EQ(onImage, onDirectory);
  EXPECT_EQ(onImage.size(), 5u);
}

// The companion lister reads archives on an image drive through the same platform code.
TEST_F(ImageDriveTest, ListerListsArchivesInsideAnImage) {
  const std::string arkliz = std::string(TOVIK_BINARY_DIR) + "/bin/arkliz";
  const std::string fixtures = std::string(TOVIK_FIXTURES) + "/lister/";
  std::string dir = tmp.str() + "/archives", image = tmp.str() + "/archives.img";
  std::filesystem::create_directories(dir);
  testing::Run("mformat -C -i " + testing::Quote(image) + " -f 1440 ::");
  for (const char* name : {"empty.zip", "level1.lzh", "methods.lzh"}) {
    std::filesystem::copy_file(fixtures + name, dir + "/" + name);
    testing::Run("mcopy -m -i " + testing::Quote(image) + " " + testing::Quote(dir + "/" + name) +
                 " ::");
  }
  tovik::testing::DriveMapping a('A', image), b('B', dir);
  std::string onImage = testing::Run(testing::Quote(arkliz) + " -Q 'A:\\'");
  std::string onDirectory = testing::Run(testing::Quote(arkliz) + " -Q 'B:\\'");
  EXPECT_NE(onImage.find("LEVEL1.LZH"), std::string::npos) << onImage;
  EXPECT_NE(onImage.find(" -> README.TXT"), std::string::npos) << onImage;
  EXPECT_EQ(onImage, onDirectory);
}

}  // namespace
}  // namespace tovik::platform
