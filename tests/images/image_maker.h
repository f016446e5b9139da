// Test images: FAT floppies made with mtools and dosfstools, wrapped into FDI and D88, and the
// mtools view of an image to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::testing {

using Bytes = std::vector<std::uint8_t>;

// Runs a shell command line (test tools only); returns its standard output, and fails the
// current test when it exits non-zero.
std::string Run(const std::string& command);
std::string Quote(const std::string& s);  // for the shell

// mtools set up for the test: code page 932 for names, no geometry checks, UTF-8 locale.
void UseMtoolsIn(const std::string& dir);

struct Geometry {
  std::uint32_t sectorSize, sectorsPerTrack, heads, cylinders;
};
inline constexpr Geometry kPc98_2hd{1024, 8, 2, 77};
inline constexpr Geometry kPc_1440{512, 18, 2, 80};

Bytes ReadBytes(const std::string& hostPath);
void WriteBytes(const std::string& hostPath, const Bytes& bytes);

// A 4096-byte FDI header in front of the raw sectors.
Bytes WrapFdi(const Bytes& raw, const Geometry& g);
// D88 with every track's sectors stored in an interleaved order (R 1, 3, 5, ..., 2, 4, ...),
// so that only a reader going by the sector headers gets them right.
Bytes WrapD88(const Bytes& raw, const Geometry& g, bool writeProtected = false);
Bytes UnwrapD88(const Bytes& d88);

// One entry of mdir's listing.
struct MtoolsEntry {
  std::string name;  // dotted, UTF-8 as mdir prints it
  bool directory = false;
  std::uint32_t size = 0;
};
struct MtoolsView {
  std::vector<MtoolsEntry> entries;  // physical order, "." and ".." included
  std::uint64_t bytesFree = 0;
};
// mdir -a of a directory ("::" or "::SUB/DEEPER") of a raw image.
MtoolsView Mdir(const std::string& image, const std::string& dir);
// Attribute letters mattrib shows for a file ("A  S R"), squeezed ("ASR").
std::string Mattrib(const std::string& image, const std::string& file);
// The label mlabel shows, trailing blanks removed.
std::string Mlabel(const std::string& image);

// The sample disk of the tests, in `dir`/disk.img, with host copies of its files in `dir`/src:
// files in a known physical order with a deleted slot in the middle, a long-name entry,
// hidden, system and read-only files, two levels of subdirectories (SUB\INNER.DOC,
// SUB\DEEPER\LEAF.TXT), a Shift-JIS name and a name starting with 0xE5 (both patched into the
// directory, as mtools shortens double-byte names).
enum class DiskKind { Pc98_2hd, Pc98_2hdIplTrack, Pc1440, Pc1200, Pc720, Fat16 };
inline const std::string kKanjiName = "\x8A\xBF\x8E\x9A\xCC\xA7\xB2\xD9";  // 漢字ﾌｧｲﾙ
inline const std::string kE5Name = "\xE5\x40NAME  ";  // first byte 0xE5, stored as 0x05
struct SampleDisk {
  std::string image;
  std::vector<std::pair<std::string, std::string>> files;  // root files as copied, in order
};
SampleDisk MakeSampleDisk(const std::string& dir, DiskKind kind);
std::string SampleText(std::size_t n, char seed);

}  // namespace tovik::testing
