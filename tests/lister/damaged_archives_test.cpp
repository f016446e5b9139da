// Truncated and corrupted archives: the readers keep what they could read, never more, and
// always return (run these under the sanitizer build too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "lister/archive_probe.h"
#include "lister/byte_source.h"
#include "lister/lzh_reader.h"

namespace tovik::lister {
namespace {

using namespace fixtures;
using ::testing::ElementsAre;

const char* const kArchives[] = {
    "level0.lzh", "level1.lzh", "level2.lzh", "patched0.lzh", "patched2.lzh", "methods.lzh",
    "names.arj",  "names.zip",  "names.tgz",  "names.7z",     "utf8.zip",     "empty.zip",
    "level3.lzh", "ids.lzh",    "names.pma",  "names.zoo",    "names.arc",    "stored.rar",
    "names.cab",  "subdir.arc", "sfxzoo.exe", "sfxarc.exe",   "sfxpma.exe",   "sfxlzh.exe",
    "sfxarj.exe", "sfxzip.exe", "sfxlzh.com"};

std::optional<ArchiveContents> Read(const std::string& bytes) {
  MemorySource src(bytes.data(), bytes.size());
  return ReadArchive(src);
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(DamagedArchives, EveryTruncationListsAPrefixOfTheMembers) {
  for (const char* name : kArchives) {
    const std::string bytes = ReadFixture(name);
    const auto whole = BaseNames(*Read(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      auto contents = Read(bytes.substr(0, length));
      if (!contents) continue;  // no longer recognisable: listed as a plain file
      EXPECT_TRUE(IsPrefix(BaseNames(*contents), whole)) << name << " cut at " << length;
    }
  }
}

TEST(DamagedArchives, TruncatedLzhKeepsTheMembersBeforeTheCut) {
  const std::string bytes = ReadFixture("level1.lzh");
  // The third header starts after the first two members; cut a few bytes into it.
  MemorySource whole(bytes.data(), bytes.size());
  std::uint64_t third = 0;
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t packed = std::uint8_t(bytes[third + 7]) | std::uint8_t(bytes[third + 8])
                                                                      << 8;
    third += std::uint8_t(bytes[third]) + 2 + packed;
  }
  ASSERT_TRUE(IsLzhHeaderAt(whole, third));
  auto contents = Read(bytes.substr(0, third + 10));
  ASSERT_TRUE(contents);
  EXPECT_THAT(BaseNames(*contents), ElementsAre(kReadme, kSofuto));
  EXPECT_TRUE(contents->damaged);
}

TEST(DamagedArchives, BadChecksumEndsTheWalkThere) {
  for (const char* name : {"level0.lzh", "level1.lzh", "level2.lzh"}) {
    std::string bytes = ReadFixture(name);
    const auto whole = BaseNames(*Read(bytes));
    // The second header's first name byte (level 0/1) or a byte of its extended headers
    // (level 2) changes; its checksum or CRC no longer fits.
    std::uint64_t second = name[5] == '2' ? (std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8)
                                          : std::uint8_t(bytes[0]) + 2;
    second += std::uint8_t(bytes[7]) | std::uint8_t(bytes[8]) << 8;
    bytes[second + 22] ^= 0x01;
    auto contents = Read(bytes);
    ASSERT_TRUE(contents) << name;
    EXPECT_THAT(BaseNames(*contents), ElementsAre(whole[0])) << name;
    EXPECT_TRUE(contents->damaged) << name;
  }
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

// Sizes and offsets that point past the end or back into what was read: each walk stops with
// the members before the bad header and says "damaged".
TEST(DamagedArchives, SizesPastTheEndAndLoopsOfOffsets) {
  struct Case {
    const char* what;
    const char* fixture;
    std::size_t at;  // a 32-bit field
    std::uint32_t value;
    std::vector<std::string> names;
  } cases[] = {
      // In the second header (a first that does not check out is no LZH at all).
      {"LZH level 3, header size past the end", "level3.lzh", 117 + 24, 0x7FFFFFF0, {kReadme}},
      {"LZH level 3, header size past the data", "level3.lzh", 117 + 24, 0xFFFF, {kReadme}},
      {"LZH level 3, extended header past its header", "level3.lzh", 117 + 28, 0x100, {kReadme}},
      {"ZOO, first entry past the end", "names.zoo", 24, 0x10000, {}},
      // The first entry's next offset pointing at itself, then at the archive header.
      {"ZOO, next entry is this one", "names.zoo", 42 + 6, 42, {}},
      {"ZOO, next entry before this one", "names.zoo", 42 + 6, 20, {}},
      {"ARC, packed size past the end", "names.arc", 15, 0x10000, {kReadme}},
      // SUB's size cut to end inside 表.C's data, then reaching past the file's end.
      {"ARC, directory ends inside a member", "subdir.arc", 92 + 15, 40, {kReadme, kHyo}},
      {"ARC, directory past the end", "subdir.arc", 92 + 15, 0x10000, {kReadme, kHyo, kPo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = ReadFixture(c.fixture);
    ASSERT_EQ(ReadFixture("level3.lzh").substr(117, 2), std::string("\x04\x00", 2));
    Put32(bytes, c.at, c.value);
    if (c.fixture == std::string("names.zoo") && c.at == 24) Put32(bytes, 28, -c.value);
    auto contents = Read(bytes);
    ASSERT_TRUE(contents);
    EXPECT_THAT(BaseNames(*contents), ::testing::ElementsAreArray(c.names));
    EXPECT_TRUE(contents->damaged);
  }
}

TEST(DamagedArchives, CompressionBombStopsAtTheDecompressionBudget) {
  const std::string bomb = MakeBzip2Bomb();
  ASSERT_LT(bomb.size(), 1000u);
  auto contents = Read(bomb);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->kind, "TAR");
  EXPECT_THAT(BaseNames(*contents), ElementsAre(kBombMember));  // its header came first
  EXPECT_TRUE(contents->damaged);
}

TEST(DamagedArchives, RandomCorruptionNeverCrashesOrHangs) {
  std::mt19937 random(20261220);
  for (const char* name : kArchives) {
    const std::string original = ReadFixture(name);
    for (int copy = 0; copy < 300; ++copy) {
      std::string bytes = original;
      const int flips = 1 + int(random() % 4);
      for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = char(random());
      auto contents = Read(bytes);
      // Every member costs at least one header byte: more members than bytes means a loop.
      if (contents) {
        EXPECT_LE(contents->members.size(), bytes.size()) << name;
      }
    }
  }
}

}  // namespace
}  // namespace tovik::lister
