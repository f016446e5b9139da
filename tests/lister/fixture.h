// Committed archive fixtures (tests/fixtures/lister) and the names stored in them.
#pragma once

#include <string>
#include <vector>

#include "lister/archive_contents.h"

namespace tovik::lister::fixtures {

// The bytes of a fixture; fails the test loudly (throws) when it is missing.
std::string ReadFixture(const std::string& name);

// The bytes of a gzipped fixture, unpacked.
std::string ReadGzippedFixture(const std::string& name);

// A small DOS program stub before an archive: a self-extracting archive as the era made them.
std::string SelfExtracting(const std::string& archive);

// Base names of the members, in archive order.
std::vector<std::string> BaseNames(const ArchiveContents& contents);

// A level-2 LZH of stored (-lh0-) members with these names and contents, built by the header
// layout: for headers that no archiver here writes on demand.
std::string MakeLevel2Lzh(const std::vector<std::pair<std::string, std::string>>& members);

// An archive written by libarchive in memory: `format` and `filter` as archive_write_set_format
// and archive_write_add_filter take them (ARCHIVE_FORMAT_*, ARCHIVE_FILTER_*), `options` as
// archive_write_set_options does. Names are given to the writer as UTF-8.
std::string WriteArchive(int format, int filter,
                         const std::vector<std::pair<std::string, std::string>>& members,
                         const char* options = nullptr);

// An archive bomb of a few hundred bytes: bzip2 inside bzip2 of a tar whose one member,
// ZERO.DAT, holds 8 GiB of zeros. The zeros are one bzip2 stream repeated (a bzip2 stream may be
// followed by another), so building it costs a single compression of 45 MB.
std::string MakeBzip2Bomb();
inline const std::string kBombMember = "ZERO.DAT";

// The member names of the fixture tree, as CP932 bytes.
inline const std::string kReadme = "README.TXT";
inline const std::string kSofuto = "\x83\x5C\x83\x74\x83\x67\x95\x5C.DOC";  // ソフト表: trail 0x5C
inline const std::string kPo = "\x83\x7C.EXE";                              // ポ: trail 0x7C
inline const std::string kKana = "\xB1\xB2\xB3.TXT";                        // half-width ｱｲｳ
inline const std::string kDup = "\xEE\xEF\xFA\x40\x87\x9A\x81\xE6.TXT";     // NEC and IBM codes
inline const std::string kBad = "\x85\x40\xA0\x81\x7FQZ\x81.TXT";           // invalid sequences
inline const std::string kHyo = "\x95\x5C.C";                               // SUB\表.C

}  // namespace tovik::lister::fixtures
