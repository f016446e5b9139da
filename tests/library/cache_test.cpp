#include "library/cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/library_texts.h"
#include "library/matching.h"
#include "library/pages.h"
#include "library_fixture.h"
#include "platform/syscalls.h"

namespace tovik {
namespace {

TEST(CacheHeader, LittleEndianLayout) {
  CacheHeader h;
  h.stats = {0x01020304, 0x0A0B0C0D, 0x0102};
  h.recordCount = 0x11223344;
  h.sectionLength = {0x10000, 5, 0x21};
  std::uint8_t raw[kCacheHeaderBytes];
  std::memset(raw, 0xEE, sizeof raw);
  EncodeCacheHeader(h, raw);
  const std::uint8_t expected[kCacheHeaderBytes] = {
      'T',  'O',  'V',  'I',  'K',  '1',  '2',  '3',  0x04, 0x03, 0x02, 0x01, 0x0D,
      0x0C, 0x0B, 0x0A, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x01, 0x00,
      0x05, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0,    0,    0,    0};
  EXPECT_EQ(0, std::memcmp(raw, expected, sizeof raw));
  CacheHeader back;
  ASSERT_TRUE(DecodeCacheHeader(raw, back));
  EXPECT_EQ(back.stats, h.stats);
  EXPECT_EQ(back.recordCount, h.recordCount);
  EXPECT_EQ(back.sectionLength, h.sectionLength);
  raw[7] = '4';
  EXPECT_FALSE(DecodeCacheHeader(raw, back));
}

// The cache's copies in blocks, with the activity mark of each block.
class CacheCopy : public ::testing::Test {
 protected:
  void TearDown() override { platform::Sys() = platform::RealSysCalls(); }
  static std::string Pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
  }
  // Copies from a fresh input of `size` bytes, positioned at `startAt`, into a fresh output.
  int Copy(std::size_t size, std::int32_t offset, std::uint32_t count, std::int64_t startAt = 0) {
    input = Pattern(size);
    dir.Write("in.bin", input);
    platform::File in(dir.str() + "/in.bin", platform::OpenMode::Read,
                      platform::Translation::Binary);
    platform::File out(dir.str() + "/out.bin", platform::OpenMode::Write,
                       platform::Translation::Binary);
    EXPECT_TRUE(in.ok() && out.ok());
    in.Seek(startAt);
    const int result = CopyCacheRange(library, ui, out, in, offset, count);
    out.Close();
    return result;
  }
  testing::TempDir dir;
  Library library;
  testing::MarkRecordingUi ui;
  std::string input;
};

TEST_F(CacheCopy, BlockStepsAndMarkRhythm) {
  struct Case {
    std::uint16_t counterBefore;
    std::uint32_t count;
    const char* marks;
  } cases[] = {
      {0, 10000, "SSS"},  // 4096 + 4096 + 1808
      {0, 8192, "SSS"},   // the third step reads nothing
      {0, 4096 * 4 + 1, "SSSSH"},
      {3, 10000, "SHH"},  // values 3, 4, 5: the mark turns after the first block
      {7, 100, "H"},
      {65535, 8193, "HSS"},  // the counter runs on past 16 bits
  };
  for (const Case& c : cases) {
    library.copyBlockCount = c.counterBefore;
    ui.marks.clear();
    ASSERT_EQ(Copy(20000, 0, c.count), 0);
    EXPECT_EQ(ui.marks, c.marks) << c.count;
    EXPECT_EQ(library.copyBlockCount, std::uint16_t(c.counterBefore + ui.marks.size()));
    EXPECT_TRUE(dir.Read("out.bin") == input.substr(0, c.count)) << c.count;
  }
}

TEST_F(CacheCopy, OffsetsAndTheEndOfTheInput) {
  // -1: from where the input stands.
  ASSERT_EQ(Copy(10000, -1, 300, 5000), 0);
  EXPECT_TRUE(dir.Read("out.bin") == input.substr(5000, 300));
  // An offset moves the input first.
  ASSERT_EQ(Copy(10000, 9000, 300, 5000), 0);
  EXPECT_TRUE(dir.Read("out.bin") == input.substr(9000, 300));
  // Near the end: what is left, and success.
  ASSERT_EQ(Copy(10000, 9900, 10000), 0);
  EXPECT_TRUE(dir.Read("out.bin") == input.substr(9900));
}

TEST_F(CacheCopy, NothingToCopyShowsNoMark) {
  ASSERT_EQ(Copy(100, 0, 0), 0);
  EXPECT_EQ(library.copyBlockCount, 0);
  EXPECT_EQ(ui.marks, "");
}

TEST_F(CacheCopy, FailedReadOrWriteIsMinusOne) {
  platform::Sys().read = [](int, void*, size_t) -> ssize_t { return -1; };
  EXPECT_EQ(Copy(10000, 0, 10000), -1);
  platform::Sys() = platform::RealSysCalls();
  // Writes reach the file in large pieces: a copy past that size meets the failure.
  platform::Sys().write = [](int, const void*, size_t) -> ssize_t { return -1; };
  EXPECT_EQ(Copy(200000, 0, 200000), -1);
}

class Cache : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directories(dir.path() / "W" / "SCAN");
    config.settings.cachePath = "W:\\SCAN\\tovikpsl.tmp";
  }
  std::string CacheBytes() const { return dir.Read("W/SCAN/tovikpsl.tmp"); }
  void Load() {
    std::filesystem::remove(dir.path() / "W" / "tovikLB~.$$$");
    std::filesystem::remove(dir.path() / "W" / "tovikPT~.$$$");
    std::filesystem::remove(dir.path() / "W" / "tovikLN~.$$$");
    library.recordCount = 0;
    LoadLibrary(config, library, ui);
  }
  bool EntriesHaveIds() const { return Work("tovikLB~.$$$").find('\x03') != std::string::npos; }
};

TEST_F(Cache, WrittenOnceThenRestoredWhileTheListsStayTheSame) {
  Load();
  const std::string cache = CacheBytes();
  const std::string entries = Work("tovikLB~.$$$");
  const std::string pages = Work("tovikPT~.$$$");
  const std::string paths = Work("tovikLN~.$$$");
  ASSERT_EQ(cache.size(), kCacheHeaderBytes + pages.size() + entries.size() + paths.size());
  EXPECT_TRUE(cache.substr(kCacheHeaderBytes) == pages + entries + paths);
  CacheHeader h;
  ASSERT_TRUE(DecodeCacheHeader(reinterpret_cast<const std::uint8_t*>(cache.data()), h));
  EXPECT_EQ(h.recordCount, 8u);
  EXPECT_EQ(h.stats.listFileCount, 3);

  // Other settings do not make the cache stale: the restored lines keep the earlier fields.
  config.settings.IDLINE = 0;
  ui.lastCount[int(RunningCount::RecordsLoaded)] = 0;
  Load();
  EXPECT_EQ(library.recordCount, 8u);
  EXPECT_EQ(Work("tovikLB~.$$$"), entries);
  EXPECT_TRUE(Work("tovikPT~.$$$") == pages);
  EXPECT_EQ(Work("tovikLN~.$$$"), paths);
  EXPECT_EQ(ui.Count(RunningCount::RecordsLoaded), 8u);
  EXPECT_TRUE(CacheBytes() == cache);
}

TEST_F(Cache, EditedOrAddedListRebuilds) {
  Load();
  config.settings.IDLINE = 0;
  {
    std::ofstream(dir.path() / "L/ONE/LIB1.LST", std::ios::app | std::ios::binary)
        << "NEW.TXT           1 93-04-01 PCS00009 new\r\n";
  }
  Load();
  EXPECT_EQ(library.recordCount, 9u);
  EXPECT_FALSE(EntriesHaveIds());
  config.settings.IDLINE = 4;
  std::filesystem::copy(dir.path() / "L/ONE/LIB1.LST", dir.path() / "L/ONE/LIB9.LST");
  Load();
  EXPECT_EQ(library.recordCount, 13u);
  EXPECT_TRUE(EntriesHaveIds());
}

TEST_F(Cache, DamagedCacheRebuilds) {
  Load();
  const std::string good = CacheBytes();
  const std::string damaged[] = {
      good.substr(0, good.size() - 1),  // truncated: lengths do not add up
      good.substr(0, 20),               // shorter than its header
      "TOVIK124" + good.substr(8),      // another magic
      good.substr(0, 22) + std::string(4, '\xff') + good.substr(26),  // bad section length
  };
  for (const std::string& bytes : damaged) {
    dir.Write("W/SCAN/tovikpsl.tmp", bytes);
    config.settings.IDLINE = 0;  // a rebuild shows in the entry lines
    Load();
    EXPECT_EQ(library.recordCount, 8u);
    EXPECT_FALSE(EntriesHaveIds());
    const std::string rebuilt = CacheBytes();
    EXPECT_TRUE(rebuilt != bytes);
    config.settings.IDLINE = 4;
    Load();  // the rebuilt cache is whole and restored
    EXPECT_FALSE(EntriesHaveIds());
    EXPECT_TRUE(CacheBytes() == rebuilt);
  }
}

TEST_F(Cache, NoScandlibNoCache) {
  config.settings.cachePath.clear();
  Load();
  EXPECT_EQ(library.recordCount, 8u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "W/SCAN/tovikpsl.tmp"));
}

TEST_F(Cache, EmptyLibraryCache) {
  config.templates.count = 0;
  Load();
  CacheHeader h;
  const std::string cache = CacheBytes();
  ASSERT_TRUE(DecodeCacheHeader(reinterpret_cast<const std::uint8_t*>(cache.data()), h));
  EXPECT_EQ(h.recordCount, 0u);
  EXPECT_EQ(h.sectionLength[0], 0u);
  Load();  // restored: matching reads no page
  SetFiles({"GAME.LZH"});
  library.reloadPending = false;
  MatchLibrary(config, library, pass, ui);
  EXPECT_EQ(pass.fileTable[0].link, -1);
}

TEST_F(Cache, CacheThatCannotBeWrittenIsReportedAndTheLoadStands) {
  config.settings.cachePath = "W:\\NODIR\\tovikpsl.tmp";
  Load();
  EXPECT_EQ(library.recordCount, 8u);
  ASSERT_GE(ui.events.size(), 2u);
  EXPECT_EQ(ui.events[ui.events.size() - 2],
            std::string("message@18 2 ") + library_texts::kCacheFailed);
  EXPECT_EQ(ui.events.back(), "pause 10");
}

}  // namespace
}  // namespace tovik
