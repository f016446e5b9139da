#include "lister/lzh_reader.h"

#include <cstring>
#include <string>

#include "lister/crc.h"
#include "lister/little_endian.h"

namespace tovik::lister {

namespace {

// Common to all levels: the method field and the level byte.
constexpr std::size_t kMethodAt = 2;
constexpr std::size_t kMethodLength = 5;
constexpr std::size_t kPackedSizeAt = 7;
constexpr std::size_t kOriginalSizeAt = 11;
constexpr std::size_t kLevelAt = 20;
// Levels 0 and 1: size byte, checksum byte, name length and name.
constexpr std::size_t kChecksumAt = 1;
constexpr std::size_t kNameLengthAt = 21;
constexpr std::size_t kNameAt = 22;
// Level 2: 16-bit total header size, then the first extended header's size at 24.
constexpr std::size_t kLevel2FirstExtAt = 24;
constexpr std::size_t kLevel2MinSize = 26;
// Level 3: a 16-bit word size of 4 in place of the header size, the 32-bit total header size
// at 24 and the first extended header's 32-bit size at 28; extended headers end in 32-bit sizes.
constexpr unsigned kLevel3WordSize = 4;
constexpr std::size_t kLevel3TotalAt = 24;
constexpr std::size_t kLevel3FirstExtAt = 28;
constexpr std::size_t kLevel3MinSize = 32;
// Far beyond any header an archiver writes; a larger size is damage, not a header to allocate.
constexpr std::uint32_t kLevel3MaxSize = 1 << 20;

constexpr unsigned char kExtHeaderCrc = 0x00;
constexpr unsigned char kExtFileName = 0x01;
constexpr unsigned char kExtDirectory = 0x02;

bool IsMethodField(const std::string& b) {
  // "-lh5-", "-lzs-", "-lhd-", "-pm2-" ...: dashes around three printable characters.
  if (b[kMethodAt] != '-' || b[kMethodAt + 4] != '-') return false;
  for (std::size_t i = kMethodAt + 1; i < kMethodAt + 4; ++i)
    if (U8(b, i) < 0x21 || U8(b, i) > 0x7E) return false;
  return true;
}

struct Header {
  std::string method;
  std::string name;       // file name (may hold directories, levels 0 and 1)
  std::string directory;  // extended header 0x02
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
  std::uint64_t next = 0;  // offset of the following header
};

enum class Outcome { Member, End, Bad };

// Applies one extended header (type byte first) of levels 1 and 2.
void TakeExtended(const std::string& ext, Header& h) {
  if (ext.empty()) return;
  if (U8(ext, 0) == kExtFileName) h.name = ext.substr(1);
  if (U8(ext, 0) == kExtDirectory) h.directory = ext.substr(1);
}

Outcome ReadLevel01(ByteSource& src, std::uint64_t pos, const std::string& first, Header& h) {
  std::size_t total = U8(first, 0) + 2;
  std::string b;
  if (total < kNameAt + 2 || !ReadExact(src, pos, total, b)) return Outcome::Bad;
  unsigned sum = 0;
  for (std::size_t i = kMethodAt; i < total; ++i) sum += U8(b, i);
  if ((sum & 0xFF) != U8(b, kChecksumAt)) return Outcome::Bad;
  std::size_t nameLength = U8(b, kNameLengthAt);
  if (kNameAt + nameLength > total) return Outcome::Bad;
  h.name = b.substr(kNameAt, nameLength);
  std::uint64_t skip = h.packed;
  if (U8(b, kLevelAt) == 1) {
    // The extended headers follow the basic header; the packed size counts them.
    if (kNameAt + nameLength + 5 > total) return Outcome::Bad;
    std::uint64_t extPos = pos + total;
    std::uint64_t extTotal = 0;
    for (unsigned size = U16(b, total - 2); size != 0;) {
      std::string ext;
      if (size < 3 || extTotal + size > skip || !ReadExact(src, extPos, size, ext))
        return Outcome::Bad;
      TakeExtended(ext.substr(0, size - 2), h);
      extPos += size;
      extTotal += size;
      size = U16(ext, size - 2);
    }
  }
  h.next = pos + total + skip;
  return Outcome::Member;
}

// The extended headers inside a level 2 or 3 header `b`, read whole: each ends in the size of
// the next, `sizeBytes` wide. The header's CRC is checked where an extended header gives one.
bool TakeExtendedHeaders(std::string& b, std::size_t firstSizeAt, std::size_t sizeBytes,
                         Header& h) {
  auto sizeAt = [&](std::size_t at) -> std::uint64_t {
    return sizeBytes == 2 ? U16(b, at) : U32(b, at);
  };
  std::size_t crcAt = 0;
  std::size_t at = firstSizeAt + sizeBytes;
  for (std::uint64_t size = sizeAt(firstSizeAt); size != 0;) {
    if (size < sizeBytes + 1 || size > b.size() - at) return false;
    if (U8(b, at) == kExtHeaderCrc && size >= sizeBytes + 3) crcAt = at + 1;
    TakeExtended(b.substr(at, size - sizeBytes), h);
    at += size;
    size = sizeAt(at - sizeBytes);
  }
  if (crcAt != 0) {
    unsigned stored = U16(b, crcAt);
    b[crcAt] = b[crcAt + 1] = 0;
    if (Crc16(b.data(), b.size()) != stored) return false;
  }
  return true;
}

Outcome ReadLevel2(ByteSource& src, std::uint64_t pos, const std::string& first, Header& h) {
  std::size_t total = U16(first, 0);
  std::string b;
  if (total < kLevel2MinSize || !ReadExact(src, pos, total, b)) return Outcome::Bad;
  if (!TakeExtendedHeaders(b, kLevel2FirstExtAt, 2, h)) return Outcome::Bad;
  h.next = pos + total + h.packed;
  return Outcome::Member;
}

Outcome ReadLevel3(ByteSource& src, std::uint64_t pos, Header& h) {
  std::string b;
  if (!ReadExact(src, pos, kLevel3MinSize, b)) return Outcome::Bad;
  if (U16(b, 0) != kLevel3WordSize) return Outcome::Bad;
  const std::uint32_t total = U32(b, kLevel3TotalAt);
  if (total < kLevel3MinSize || total > kLevel3MaxSize || !ReadExact(src, pos, total, b))
    return Outcome::Bad;
  if (!TakeExtendedHeaders(b, kLevel3FirstExtAt, 4, h)) return Outcome::Bad;
  h.next = pos + total + h.packed;
  return Outcome::Member;
}

Outcome ReadHeader(ByteSource& src, std::uint64_t pos, Header& h) {
  std::string first;
  if (!ReadExact(src, pos, 1, first)) return Outcome::End;  // no end mark: tolerated
  const bool endMark = first[0] == 0;
  if (!ReadExact(src, pos, kNameAt, first) || !IsMethodField(first))
    return endMark ? Outcome::End : Outcome::Bad;
  if (endMark) {
    // A level-2 header of 256, 512 ... bytes also starts with a zero byte; anything else
    // after the end mark is not looked at.
    if (U8(first, kLevelAt) != 2) return Outcome::End;
    h.method = first.substr(kMethodAt, kMethodLength);
    h.packed = U32(first, kPackedSizeAt);
    h.original = U32(first, kOriginalSizeAt);
    return ReadLevel2(src, pos, first, h) == Outcome::Member ? Outcome::Member : Outcome::End;
  }
  h.method = first.substr(kMethodAt, kMethodLength);
  h.packed = U32(first, kPackedSizeAt);
  h.original = U32(first, kOriginalSizeAt);
  switch (U8(first, kLevelAt)) {
    case 0:
    case 1:
      return ReadLevel01(src, pos, first, h);
    case 2:
      return ReadLevel2(src, pos, first, h);
    case 3:
      return ReadLevel3(src, pos, h);
    default:
      return Outcome::Bad;
  }
}

}  // namespace

bool IsLzhHeaderAt(ByteSource& src, std::uint64_t offset) {
  Header h;
  return ReadHeader(src, offset, h) == Outcome::Member;
}

ArchiveContents ReadLzh(ByteSource& src, std::uint64_t offset) {
  ArchiveContents contents;
  contents.kind = "LZH";
  const std::uint64_t size = src.Size();
  for (std::uint64_t pos = offset;;) {
    Header h;
    Outcome outcome = ReadHeader(src, pos, h);
    if (outcome == Outcome::End) break;
    if (outcome == Outcome::Bad) {
      contents.damaged = true;
      break;
    }
    if (h.method != "-lhd-") {
      // PMarc's archives are LZH headers with methods of its own.
      if (contents.members.empty() && h.method.compare(0, 3, "-pm") == 0) contents.kind = "PMA";
      std::string path = h.directory;
      // The directory field often ends in its separator already.
      if (!path.empty() && path.back() != '\xFF' && !h.name.empty()) path += '\xFF';
      contents.members.push_back({path + h.name, h.original});
    }
    // Every header moves forward by at least its own size, so the walk ends.
    if (h.next > size) {
      contents.damaged = true;
      break;
    }
    pos = h.next;
  }
  return contents;
}

}  // namespace tovik::lister
