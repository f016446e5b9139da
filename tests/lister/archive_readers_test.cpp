#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "lister/archive_probe.h"
#include "lister/byte_source.h"

namespace tovik::lister {
namespace {

using namespace fixtures;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Expected {
  const char* fixture;
  const char* kind;
  std::vector<std::string> names;
};

class ReaderTest : public ::testing::TestWithParam<Expected> {};

TEST_P(ReaderTest, NamesKeepTheirStoredBytes) {
  const Expected& e = GetParam();
  const std::string bytes = ReadFixture(e.fixture);
  MemorySource src(bytes.data(), bytes.size());
  auto contents = ReadArchive(src);
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(contents->kind, e.kind);
  EXPECT_FALSE(contents->damaged);
  EXPECT_THAT(BaseNames(*contents), ElementsAreArray(e.names));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReaderTest,
    ::testing::Values(
        Expected{"level0.lzh",
                 "LZH",
                 {kReadme, kSofuto, kPo, kKana, "DUPNAME1.TXT", "BADNAME1.TXT", kHyo}},
        Expected{"level1.lzh",
                 "LZH",
                 {kReadme, kSofuto, kPo, kKana, "DUPNAME1.TXT", "BADNAME1.TXT", kHyo}},
        Expected{"level2.lzh",
                 "LZH",
                 {kReadme, kSofuto, kPo, kKana, "DUPNAME1.TXT", "BADNAME1.TXT", kHyo}},
        Expected{"patched0.lzh", "LZH", {kReadme, kSofuto, kPo, kKana, kDup, kBad, kHyo}},
        Expected{"patched1.lzh", "LZH", {kReadme, kSofuto, kPo, kKana, kDup, kBad, kHyo}},
        Expected{"patched2.lzh", "LZH", {kReadme, kSofuto, kPo, kKana, kDup, kBad, kHyo}},
        Expected{"methods.lzh", "LZH", {kReadme, kSofuto, kPo, kKana}},
        Expected{"names.arj", "ARJ", {kReadme, kHyo, kPo, kKana, kDup, kBad}},
        Expected{"names.zip", "ZIP", {kBad, kReadme, kPo, kSofuto, kKana, kDup, kHyo}},
        Expected{"names.tgz", "TAR", {kReadme, kHyo, kSofuto, kPo, kBad, kKana, kDup}},
        Expected{"names.7z", "7Z", {kReadme, kHyo, kSofuto, kPo, kKana}},
        Expected{"utf8.zip", "ZIP", {kSofuto, kReadme}}, Expected{"empty.zip", "ZIP", {}}),
    [](const auto& info) {
      std::string name = info.param.fixture;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

TEST(LzhReader, HeaderOf256BytesIsNoEndMark) {
  const std::string longName = std::string(218, 'L') + ".TXT";  // 34 + 222 = 256 bytes
  const std::string bytes = MakeLevel2Lzh({{longName, "one"}, {"TWO.TXT", "two"}});
  ASSERT_EQ(bytes[0], '\0');
  MemorySource src(bytes.data(), bytes.size());
  auto contents = ReadArchive(src);
  ASSERT_TRUE(contents);
  EXPECT_THAT(BaseNames(*contents), ElementsAreArray({longName, std::string("TWO.TXT")}));
  EXPECT_FALSE(contents->damaged);
}

}  // namespace
}  // namespace tovik::lister
