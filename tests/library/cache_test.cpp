#include "library/cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/matching.h"
#include "library/pages.h"
#include "library_fixture.h"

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

class Cache : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directories(dir.path() / "W" / "SCAN");
    settings.cachePath = "W:\\SCAN\\tovikpsl.tmp";
  }
  std::string CacheBytes() const { return dir.Read("W/SCAN/tovikpsl.tmp"); }
  void Load() {
    std::filesystem::remove(dir.path() / "W" / "tovikLB~.$$$");
    std::filesystem::remove(dir.path() / "W" / "tovikPT~.$$$");
    std::filesystem::remove(dir.path() / "W" / "tovikLN~.$$$");
    libraryRecordCount = 0;
    LoadLibrary();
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
  settings.IDLINE = 0;
  Load();
  EXPECT_EQ(libraryRecordCount, 8u);
  EXPECT_EQ(Work("tovikLB~.$$$"), entries);
  EXPECT_TRUE(Work("tovikPT~.$$$") == pages);
  EXPECT_EQ(Work("tovikLN~.$$$"), paths);
  EXPECT_EQ(Screen().RowText(21).substr(51, 6), "     8");
  EXPECT_TRUE(CacheBytes() == cache);
}

TEST_F(Cache, EditedOrAddedListRebuilds) {
  Load();
  settings.IDLINE = 0;
  {
    std::ofstream(dir.path() / "L/ONE/LIB1.LST", std::ios::app | std::ios::binary)
        << "NEW.TXT           1 93-04-01 PCS00009 new\r\n";
  }
  Load();
  EXPECT_EQ(libraryRecordCount, 9u);
  EXPECT_FALSE(EntriesHaveIds());
  settings.IDLINE = 4;
  std::filesystem::copy(dir.path() / "L/ONE/LIB1.LST", dir.path() / "L/ONE/LIB9.LST");
  Load();
  EXPECT_EQ(libraryRecordCount, 13u);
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
    settings.IDLINE = 0;  // a rebuild shows in the entry lines
    Load();
    EXPECT_EQ(libraryRecordCount, 8u);
    EXPECT_FALSE(EntriesHaveIds());
    const std::string rebuilt = CacheBytes();
    EXPECT_TRUE(rebuilt != bytes);
    settings.IDLINE = 4;
    Load();  // the rebuilt cache is whole and restored
    EXPECT_FALSE(EntriesHaveIds());
    EXPECT_TRUE(CacheBytes() == rebuilt);
  }
}

TEST_F(Cache, NoScandlibNoCache) {
  settings.cachePath.clear();
  Load();
  EXPECT_EQ(libraryRecordCount, 8u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "W/SCAN/tovikpsl.tmp"));
}

TEST_F(Cache, EmptyLibraryCache) {
  templateCount = 0;
  Load();
  CacheHeader h;
  const std::string cache = CacheBytes();
  ASSERT_TRUE(DecodeCacheHeader(reinterpret_cast<const std::uint8_t*>(cache.data()), h));
  EXPECT_EQ(h.recordCount, 0u);
  EXPECT_EQ(h.sectionLength[0], 0u);
  Load();  // restored: matching reads no page
  SetFiles({"GAME.LZH"});
  libraryReloadPending = false;
  MatchLibrary();
  EXPECT_EQ(fileTable[0].link, -1);
}

TEST_F(Cache, CacheThatCannotBeWrittenIsReportedAndTheLoadStands) {
  settings.cachePath = "W:\\NODIR\\tovikpsl.tmp";
  console->keys.push_back(' ');
  Load();
  EXPECT_EQ(libraryRecordCount, 8u);
  EXPECT_NE(Screen().RowText(18).find("\x82\xaa\x8d\xec\x90\xac"), std::string::npos);
}

}  // namespace
}  // namespace tovik
