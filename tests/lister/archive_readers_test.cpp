#include <archive.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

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
  std::vector<std::uint64_t> sizes = {};  // checked when given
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
  if (!e.sizes.empty()) {
    std::vector<std::uint64_t> sizes;
    for (const auto& m : contents->members) sizes.push_back(m.size);
    EXPECT_THAT(sizes, ElementsAreArray(e.sizes));
  }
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
        Expected{"utf8.zip", "ZIP", {kSofuto, kReadme}}, Expected{"empty.zip", "ZIP", {}},
        Expected{"level3.lzh", "LZH", {kReadme, kSofuto, kHyo}, {63, 45, 29}},
        Expected{"names.pma", "PMA", {kReadme, kSofuto, kPo}, {63, 3, 7}},
        // The deleted OLD.TXT is left out; 表.C comes from the long name and directory fields.
        Expected{"names.zoo", "ZOO", {kReadme, kSofuto, kHyo}, {63, 45, 10}},
        Expected{"names.arc", "ARC", {kReadme, kSofuto, kPo}, {63, 45, 3}},
        // Members inside directories (nested two deep), and one after the directory.
        Expected{"subdir.arc", "ARC", {kReadme, kHyo, kPo, kSofuto}, {63, 10, 2, 45}},
        Expected{"stored.rar", "RAR", {kReadme, "HELLO.C"}, {63, 10}},
        Expected{"names.cab", "CAB", {kReadme, "HELLO.C", kSofuto}, {63, 10, 3}}),
    [](const auto& info) {
      std::string name = info.param.fixture;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// Paths keep their directories, in the separator each format stores.
TEST(ReaderPaths, DirectoriesStayInThePath) {
  struct Case {
    const char* fixture;
    std::size_t member;
    std::string path;
  } cases[] = {{"level1.lzh", 6, "SUB\xFF" + kHyo}, {"level2.lzh", 6, "SUB\xFF" + kHyo},
               {"level3.lzh", 2, "SUB\xFF" + kHyo}, {"names.zoo", 2, "SUB/" + kHyo},
               {"stored.rar", 1, "SUB/HELLO.C"},    {"names.cab", 1, "SUB/HELLO.C"},
               {"subdir.arc", 1, "SUB/" + kHyo},    {"subdir.arc", 2, "SUB/DEEP/" + kPo},
               {"subdir.arc", 3, kSofuto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = ReadFixture(c.fixture);
    MemorySource src(bytes.data(), bytes.size());
    auto contents = ReadArchive(src);
    ASSERT_TRUE(contents && contents->members.size() > c.member);
    EXPECT_EQ(contents->members[c.member].path, c.path);
  }
}

// The listing needs only the headers: every method id is a member, whatever its packing, and
// the directory entry (-lhd-) is none. Levels 0 to 3 take turns in ids.lzh.
TEST(LzhReader, EveryMethodIdIsListed) {
  const std::string bytes = ReadFixture("ids.lzh");
  MemorySource src(bytes.data(), bytes.size());
  auto contents = ReadArchive(src);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->kind, "LZH");
  EXPECT_FALSE(contents->damaged);
  const std::vector<std::string> ids = {"LH0", "LH1", "LH2", "LH3", "LH4", "LH5", "LH6", "LH7",
                                        "LHX", "LZS", "LZ4", "LZ5", "PM0", "PM1", "PM2"};
  ASSERT_EQ(contents->members.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(contents->members[i].path, ids[i] + ".DAT");
    EXPECT_EQ(contents->members[i].size, 1000 + i);
  }
}

// The DOS programs that unpack an archive sit before it; the members are listed all the same.
TEST(SelfExtracting, MembersAfterAProgramAreListed) {
  for (const char* fixture : {"level1.lzh", "level3.lzh", "names.arj", "names.zip"}) {
    SCOPED_TRACE(fixture);
    const std::string plain = ReadFixture(fixture);
    const std::string sfx = SelfExtracting(plain);
    MemorySource plainSrc(plain.data(), plain.size()), sfxSrc(sfx.data(), sfx.size());
    auto expected = ReadArchive(plainSrc);
    auto contents = ReadArchive(sfxSrc);
    ASSERT_TRUE(expected && contents);
    EXPECT_EQ(contents->kind, expected->kind);
    EXPECT_FALSE(contents->damaged);
    EXPECT_THAT(BaseNames(*contents), ElementsAreArray(BaseNames(*expected)));
    EXPECT_FALSE(contents->members.empty());
  }
}

// Made by the generator: a DOS program (its code holding a 0x1A and an "-lh" that are no
// headers) with the archive as its overlay, and the .COM program of the small LZH
// self-extractors, which has no header at all.
TEST(SelfExtracting, ArchivesAfterAProgramAreListed) {
  struct Case {
    const char* sfx;
    const char* plain;
    bool overlayAsIs;  // zip -A moves the offsets of a ZIP's directory
  } cases[] = {{"sfxzoo.exe", "names.zoo", true}, {"sfxarc.exe", "names.arc", true},
               {"sfxpma.exe", "names.pma", true}, {"sfxlzh.exe", "level1.lzh", true},
               {"sfxarj.exe", "names.arj", true}, {"sfxzip.exe", "names.zip", false},
               {"sfxlzh.com", "level1.lzh", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sfx);
    const std::string plain = ReadFixture(c.plain), sfx = ReadFixture(c.sfx);
    ASSERT_GT(sfx.size(), plain.size());
    if (c.overlayAsIs) {
      ASSERT_EQ(sfx.substr(sfx.size() - plain.size()), plain);
    }
    MemorySource plainSrc(plain.data(), plain.size()), sfxSrc(sfx.data(), sfx.size());
    auto expected = ReadArchive(plainSrc);
    auto contents = ReadArchive(sfxSrc);
    ASSERT_TRUE(expected && contents);
    EXPECT_EQ(contents->kind, expected->kind);
    EXPECT_FALSE(contents->damaged);
    EXPECT_FALSE(contents->members.empty());
    ASSERT_EQ(contents->members.size(), expected->members.size());
    for (std::size_t i = 0; i < expected->members.size(); ++i) {
      EXPECT_EQ(contents->members[i].path, expected->members[i].path);
      EXPECT_EQ(contents->members[i].size, expected->members[i].size);
    }
  }
}

// Without a header to say it is a program, only a file that starts as a .COM program does, and
// whose LZH archive reads cleanly to its end, is taken for one: the bytes "-lh5-" alone, or a
// whole archive behind data, are no self-extracting archive.
TEST(SelfExtracting, OnlyAComProgramWithAWholeArchiveIsOne) {
  const std::string com = ReadFixture("sfxlzh.com");
  const std::string archive = ReadFixture("level1.lzh");
  const std::string program = com.substr(0, com.size() - archive.size());
  // The first member alone, then the end mark: its one header decides.
  const std::size_t firstLength =
      std::uint8_t(archive[0]) + 2 + (std::uint8_t(archive[7]) | std::uint8_t(archive[8]) << 8);
  const std::string oneMember = program + archive.substr(0, firstLength) + '\0';
  {
    MemorySource src(oneMember.data(), oneMember.size());
    auto contents = ReadArchive(src);
    ASSERT_TRUE(contents);
    EXPECT_THAT(BaseNames(*contents), ElementsAre(kReadme));
  }
  std::string noChecksum = oneMember;
  noChecksum[program.size() + 1] ^= 0x55;
  const struct {
    const char* what;
    std::string bytes;
  } plainFiles[] = {
      {"the program alone", program},
      {"a method id in data", std::string(200, '\x90') + "-lh5-" + std::string(200, '\0')},
      {"a whole archive behind text", "Read me first.\r\n" + archive},
      {"a whole archive behind zeros", std::string(512, '\0') + archive},
      {"a header whose checksum fails", noChecksum},
      {"an archive cut short", com.substr(0, com.size() - 100)},
      {"an archive run on into more data", com.substr(0, com.size() - 1) + "garbage"},
      {"the archive after 64 KiB of program", program + std::string(65536, '\x90') + archive},
  };
  for (const auto& f : plainFiles) {
    SCOPED_TRACE(f.what);
    MemorySource src(f.bytes.data(), f.bytes.size());
    EXPECT_FALSE(ReadArchive(src).has_value());
  }
}

// A program holding ARC look-alikes (a 0x1A before a known method and a name) but no archive
// that reaches its end mark is a plain file.
TEST(SelfExtracting, ArcLookAlikeInAProgramIsNoArchive) {
  std::string program = ReadFixture("sfxarc.exe").substr(0, 512);
  const std::string arc = ReadFixture("names.arc");
  program += arc.substr(0, 40);  // a header whose data run on into the code
  program += std::string(600, char(0x90));
  MemorySource src(program.data(), program.size());
  EXPECT_FALSE(ReadArchive(src).has_value());
}

TEST(IsoImage, FilesOfTheImageAreMembers) {
  const std::string bytes = ReadGzippedFixture("names.iso.gz");
  MemorySource src(bytes.data(), bytes.size());
  auto contents = ReadArchive(src);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->kind, "ISO");
  EXPECT_FALSE(contents->damaged);
  // Rock Ridge names, which libarchive prefers; Joliet holds the same UTF-16 ones.
  EXPECT_THAT(BaseNames(*contents), ::testing::UnorderedElementsAre(kReadme, "HELLO.C", kSofuto));
}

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

// Names that CP932 cannot hold whole: every such character becomes "_", the rest keeps its
// CP932 form, and nothing of the UTF-8 is left.
TEST(UnicodeNames, CharactersCp932CannotHoldBecomeUnderscores) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"\xF0\x9F\x98\x80.txt", "a"}, {"表😀ソé.txt", "b"}, {"日本.txt", "c"}};
  const std::vector<std::string> expected = {"_.txt", "\x95\x5C_\x83\x5C_.txt",
                                             "\x93\xFA\x96\x7B.txt"};
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip, UTF-8 flag",
       WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, members, "zip:hdrcharset=UTF-8")},
      {"7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, members)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource src(c.bytes.data(), c.bytes.size());
    auto contents = ReadArchive(src);
    ASSERT_TRUE(contents.has_value());
    EXPECT_THAT(BaseNames(*contents), ElementsAreArray(expected));
  }
}

// A tar that holds only a pax global header (libarchive reads past it to the end mark at once);
// `checksumError` is added to the stored checksum.
std::string GlobalHeaderOnlyTar(unsigned checksumError = 0) {
  const std::string payload = "17 comment=hello\n";
  std::string h(512, '\0');
  auto put = [&](std::size_t at, const std::string& text) { h.replace(at, text.size(), text); };
  put(0, "pax_global_header");
  put(100, "0000644");
  put(124, "00000000021");  // the payload's 17 bytes
  put(156, "g");
  put(257, std::string("ustar\0"
                       "00",
                       8));
  put(148, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum + checksumError);
  put(148, std::string(field) + '\0');
  std::string body = payload;
  body.resize(512, '\0');
  return h + body + std::string(1024, '\0');
}

// A block of zeros is a tar's end mark, and libarchive reads it as an empty tar: without a
// header block before it a file is no archive. An empty tar as tar writes it is nothing but
// such blocks, so it lists as a plain file too.
TEST(TarHeaders, ArchiveOnlyWithAHeaderBlock) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* kind;  // nullptr: a plain file
    std::vector<std::string> names;
  } cases[] = {
      {"512 zeros", std::string(512, '\0'), nullptr, {}},
      {"1024 zeros", std::string(1024, '\0'), nullptr, {}},
      {"10240 zeros", std::string(10240, '\0'), nullptr, {}},
      {"empty tar", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {}), nullptr, {}},
      {"empty tar, gzip",
       WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, {}),
       nullptr,
       {}},
      {"one member",
       WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"A.TXT", "a"}}),
       "TAR",
       {"A.TXT"}},
      {"one empty member",
       WriteArchive(ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FILTER_GZIP, {{"B.TXT", ""}}),
       "TAR",
       {"B.TXT"}},
      {"pax global header only", GlobalHeaderOnlyTar(), "TAR", {}},
      {"global header, bad checksum", GlobalHeaderOnlyTar(1), nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource src(c.bytes.data(), c.bytes.size());
    auto contents = ReadArchive(src);
    if (!c.kind) {
      EXPECT_FALSE(contents.has_value());
      continue;
    }
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->kind, c.kind);
    EXPECT_THAT(BaseNames(*contents), ElementsAreArray(c.names));
  }
}

}  // namespace
}  // namespace tovik::lister
