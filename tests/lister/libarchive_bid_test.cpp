// The glance that keeps files which are no archive from libarchive: it must say "maybe" for
// everything a bidder of the libarchive linked here takes, held against libarchive itself.
#include "lister/libarchive_bid.h"

#include <archive.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "lister/byte_source.h"
#include "lister/crc.h"
#include "lister/libarchive_reader.h"

namespace tovik::lister {
namespace {

using namespace fixtures;
using namespace std::string_literals;

bool MayBe(const std::string& bytes) {
  MemorySource src(bytes.data(), bytes.size());
  return MayBeLibarchiveArchive(src);
}

bool LibarchiveFindsOne(const std::string& bytes) {
  MemorySource src(bytes.data(), bytes.size());
  return ReadWithLibarchiveUnchecked(src).has_value();
}

// Filler that holds none of the marks: no NUL, no "PK", "MZ" or "07" can form in it.
std::string Filler(std::size_t n) {
  return std::string(n, 'a');
}

std::string Random(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

std::string Splice(std::string into, std::size_t at, const std::string& what) {
  if (at + what.size() > into.size()) into.resize(at + what.size(), 'a');
  into.replace(at, what.size(), what);
  return into;
}

// A header block of an old tar (no "ustar" magic) and its one member's data, the checksum
// field written as `before`, the sum in `width` octal digits, then `after`.
std::string OldTarBlock(const std::string& before = "", std::size_t width = 6,
                        const std::string& after = "\0 "s) {
  std::string block(512, '\0');
  block.replace(0, 5, "A.TXT");
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000001");
  block[156] = '0';
  block.replace(148, 8, "        ");
  unsigned long sum = 0;
  for (unsigned char c : block) sum += c;
  std::string digits(width, '0');
  for (std::size_t i = width; i-- > 0; sum /= 8) digits[i] = char('0' + sum % 8);
  block.replace(148, 8, before + digits + after);
  return block + "a" + std::string(511, '\0') + std::string(1024, '\0');
}

// The 22-byte end record of a ZIP with no members: libarchive lists such a file as an empty ZIP.
const std::string kEmptyZipEnd = "PK\x05\x06"s + std::string(18, '\0');

// A 7-Zip signature header whose CRC checks out, as 7-Zip's search inside a program demands.
std::string SevenZipHeader() {
  std::string h = "7z\xBC\xAF\x27\x1C\x00\x04"s + std::string(24, '\0');
  const std::uint32_t crc = Crc32(h.data() + 12, 20);
  for (int i = 0; i < 4; ++i) h[8 + i] = char(crc >> (8 * i));
  return h;
}

TEST(LibarchiveBid, EveryMarkABidderTakesIsAMaybe) {
  const std::string pad = Filler(600);
  const std::string lzma8m = "\x5D\x00\x00\x80\x00"s + std::string(8, '\xFF');
  const std::string lzmaHalved = "\x5D\x00\x00\x30\x00"s + std::string(8, '\xFF');
  const std::string lzmaPlain = "\x00\x00\x10\x00\x00"s + "\x05\x00\x00\x00\x00\x00\x00\x00"s;
  const std::string ustar =
      WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"A.TXT", "a"}});
  const std::string zip = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.TXT", "a"}});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip local header", "PK\x03\x04"s + pad},
      {"zip spanned", "PK00"s + pad},
      {"zip end record, last place it fits", Filler(20000) + kEmptyZipEnd},
      {"zip end record, first place of the tail", Filler(4000) + kEmptyZipEnd + Filler(16362)},
      {"zip end record in a small file", kEmptyZipEnd},
      {"7z", "7z\xBC\xAF\x27\x1C"s + pad},
      {"rar", "Rar!\x1A\x07\x00"s + pad},
      {"rar5", "Rar!\x1A\x07\x01\x00"s + pad},
      {"cab", "MSCF\0\0\0\0"s + pad},
      {"xar", "xar!\x00\x1C\x00\x01"s + pad},
      {"cpio odc", "070707"s + pad},
      {"cpio newc", "070701"s + pad},
      {"cpio crc", "070702"s + pad},
      {"cpio afio", "070727"s + pad},
      {"cpio binary, big-endian", "\x71\xC7"s + pad},
      {"cpio binary, little-endian", "\xC7\x71"s + pad},
      {"ustar", ustar},
      {"old tar, checksum as %06o NUL blank", OldTarBlock()},
      {"old tar, checksum with leading blanks", OldTarBlock("  ", 4)},
      {"old tar, checksum as 7 digits and NUL", OldTarBlock("", 7, "\0"s)},
      {"tar end mark first", std::string(512, '\0') + pad},
      {"iso 9660 descriptor", Splice(Filler(50000), 32768, "\1CD001\1"s)},
      {"gzip", "\x1F\x8B\x08\x00"s + pad},
      {"bzip2", "BZh91AY&SY"s + pad},
      {"xz", "\xFD\x37zXZ\0"s + pad},
      {"lzma, 8 MiB dictionary", lzma8m + pad},
      {"lzma, halved dictionary", lzmaHalved + pad},
      {"lzma, 4 KiB dictionary and a size", lzmaPlain + pad},
      {"lzip", "LZIP\x01\x0C"s + pad},
      {"zstd", "\x28\xB5\x2F\xFD"s + pad},
      {"zstd skippable frame", "\x50\x2A\x4D\x18"s + pad},
      {"lz4", "\x04\x22\x4D\x18\x64\x40\xA7"s + pad},
      {"lz4 legacy", "\x02\x21\x4C\x18"s + pad},
      {"compress", "\x1F\x9D\x90"s + pad},
      {"program over 64 KiB (RAR, 7-Zip)", "MZ"s + Filler(0x10000)},
      {"ELF program over 64 KiB", "\x7F\x45LF"s + Filler(0x10000)},
      {"small program holding a CAB", "MZ"s + Filler(20000) + "MSCF\0\0\0\0"s + pad},
      {"program holding a CAB in its last bytes", "MZ"s + Filler(0xFFF0 - 6) + "MSCF\0\0\0\0"s},
      {"program holding a CAB across two reads", "MZ"s + Filler(16379) + "MSCF\0\0\0\0"s + pad},
      {"zip after a program", "MZ"s + Filler(3000) + zip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(MayBe(c.bytes));
  }
}

// What libarchive's own writers make, in every format and decompressor it reads here.
std::vector<std::string> WrittenArchives() {
  const std::vector<std::pair<std::string, std::string>> members = {{"A.TXT", "a"},
                                                                    {"B.DOC", Filler(3000)}};
  std::vector<std::string> made;
  auto add = [&](int format, int filter) {
    try {
      made.push_back(WriteArchive(format, filter, members));
    } catch (const std::exception&) {
      // a writer this libarchive was built without
    }
  };
  for (int format :
       {ARCHIVE_FORMAT_ZIP, ARCHIVE_FORMAT_7ZIP, ARCHIVE_FORMAT_TAR_USTAR,
        ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, ARCHIVE_FORMAT_CPIO_POSIX,
        ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FORMAT_ISO9660, ARCHIVE_FORMAT_XAR})
    add(format, ARCHIVE_FILTER_NONE);
  for (int filter :
       {ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_BZIP2, ARCHIVE_FILTER_XZ, ARCHIVE_FILTER_LZMA,
        ARCHIVE_FILTER_ZSTD, ARCHIVE_FILTER_COMPRESS, ARCHIVE_FILTER_LZ4, ARCHIVE_FILTER_LZIP})
    add(ARCHIVE_FORMAT_TAR_USTAR, filter);
  return made;
}

TEST(LibarchiveBid, ArchivesLibarchiveWritesAreMaybes) {
  const auto archives = WrittenArchives();
  ASSERT_GE(archives.size(), 12u);
  for (std::size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE("archive " + std::to_string(i));
    ASSERT_TRUE(LibarchiveFindsOne(archives[i]));
    EXPECT_TRUE(MayBe(archives[i]));
  }
}

TEST(LibarchiveBid, FilesWithoutAnyMarkAreLeftAlone) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte", "P"},
      {"text", "Version 1.2 for PC-9801\r\n\x83\x51\x81\x5B\x83\x80\r\n"s + Filler(3000)},
      {"mark one byte in", "aPK\x03\x04"s + Filler(600)},
      {"zip end record one byte too late", Filler(20000) + kEmptyZipEnd.substr(0, 21)},
      {"zip end record before the tail", Filler(4000) + kEmptyZipEnd + Filler(16363)},
      {"tar block with a letter after its checksum", OldTarBlock("", 6, "\0x"s)},
      {"tar block one byte short", std::string(511, '\0')},
      {"lzma dictionary below 4 KiB", "\x5D\x00\x08\x00\x00"s + Filler(600)},
      {"lzma dictionary of 2 GiB", "\x5D\x00\x00\x00\x80"s + Filler(600)},
      {"lzma properties over 224", "\xE1\x00\x00\x80\x00"s + Filler(600)},
      {"small program", "MZ"s + Filler(30000)},
      {"program of exactly 64 KiB with RAR's mark", "MZ"s + Filler(0xFFF7) + "Rar!\x1A\x07\x00"s},
      {"small ELF program holding a CAB", "\x7F\x45LF"s + Filler(2000) + "MSCF\0\0\0\0"s},
      {"iso mark a block late", Splice(Filler(50000), 32768 + 2048, "\1CD001\1"s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(MayBe(c.bytes));
    EXPECT_FALSE(LibarchiveFindsOne(c.bytes));
  }
}

// Whenever the glance says no, libarchive, asked all the same, finds no archive either: random
// bytes of many sizes, with each mark put at the start, at other places and near the end, and
// every fixture of the project.
TEST(LibarchiveBid, NoIsNeverWrongAboutLibarchive) {
  std::mt19937 random(20240611);
  const std::vector<std::string> marks = {"PK\x03\x04"s,
                                          "PK\x05\x06"s,
                                          kEmptyZipEnd,
                                          "7z\xBC\xAF\x27\x1C"s,
                                          SevenZipHeader(),
                                          "Rar!\x1A\x07\x00"s,
                                          "Rar!\x1A\x07\x01\x00"s,
                                          "MSCF\0\0\0\0"s,
                                          "xar!\x00\x1C"s,
                                          "070707"s,
                                          "070701"s,
                                          "\x71\xC7"s,
                                          "\xC7\x71"s,
                                          "\x1F\x8B\x08\x00"s,
                                          "BZh9"s,
                                          "\xFD\x37zXZ\0"s,
                                          "\x5D\x00\x00\x80\x00"s + std::string(8, '\xFF'),
                                          "LZIP\x01"s,
                                          "\x28\xB5\x2F\xFD"s,
                                          "\x04\x22\x4D\x18\x64\x40"s,
                                          "\x02\x21\x4C\x18"s,
                                          "\x1F\x9D\x90"s,
                                          "\1CD001\1"s,
                                          "MZ"s,
                                          "\x7F\x45LF"s,
                                          std::string(512, '\0'),
                                          OldTarBlock().substr(0, 512)};
  const std::size_t sizes[] = {0,     1,     2,     5,     13,    14,    21,    22,    100,
                               511,   512,   513,   2500,  16383, 16384, 16385, 16406, 16407,
                               32773, 32774, 34817, 49152, 65535, 65536, 65543, 65544, 70000};
  std::vector<std::string> inputs;
  for (std::size_t size : sizes) {
    inputs.push_back(Random(random, size));
    inputs.push_back(Filler(size));
  }
  for (int i = 0; i < 300; ++i) inputs.push_back(Random(random, random() % 70001));
  for (const auto& mark : marks) {
    for (std::size_t size : {std::size_t(600), std::size_t(20000), std::size_t(70000)}) {
      const std::string base = Random(random, size);
      for (std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(16), std::size_t(148),
                             std::size_t(512), std::size_t(32769), std::size_t(0x10000)})
        if (at + mark.size() <= size) inputs.push_back(Splice(base, at, mark));
      for (std::size_t fromEnd : {mark.size(), std::size_t(21), std::size_t(22), std::size_t(23),
                                  std::size_t(16384), std::size_t(16385), std::size_t(16400)})
        if (fromEnd >= mark.size() && fromEnd <= size)
          inputs.push_back(Splice(base, size - fromEnd, mark));
      // After a program's header, where self-extractors are searched for.
      for (std::size_t at : {std::size_t(100), std::size_t(0xFFF0), std::size_t(0x10000)})
        if (at + mark.size() <= size) inputs.push_back(Splice(Splice(base, 0, "MZ"), at, mark));
    }
  }
  // Archives behind a program where the searches for self-extractors begin (RAR at 64 KiB,
  // 7-Zip at 156 KiB), and with bytes after them up to where a ZIP's end record is looked for.
  auto addArchive = [&](const std::string& archive) {
    inputs.push_back(archive);
    inputs.push_back(SelfExtracting(archive));
    inputs.push_back(Random(random, 3000) + archive);
    for (std::size_t after : {1000, 10000, 16362})
      inputs.push_back(archive + Random(random, after));
    for (std::size_t at : {0x10000, 0x27000})
      inputs.push_back("MZ" + Random(random, at - 2) + archive);
  };
  for (const auto& archive : WrittenArchives()) addArchive(archive);
  const std::filesystem::path root(TOVIK_FIXTURES);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (entry.path().parent_path().filename() == "lister")
      addArchive(bytes);
    else
      inputs.push_back(bytes);
  }

  std::size_t no = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (MayBe(inputs[i])) continue;
    ++no;
    EXPECT_FALSE(LibarchiveFindsOne(inputs[i]))
        << "input " << i << ", " << inputs[i].size() << " bytes";
  }
  // Most random bytes and fillers carry no mark: the glance must have said no to many.
  EXPECT_GT(no, inputs.size() / 4);
}

}  // namespace
}  // namespace tovik::lister
