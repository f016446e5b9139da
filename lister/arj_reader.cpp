#include "lister/arj_reader.h"

#include <string>

#include "lister/crc.h"
#include "lister/little_endian.h"

namespace tovik::lister {

namespace {

// Header: magic 0x60 0xEA, 16-bit size of the basic header (0 ends the archive), the basic
// header, its CRC-32, then extended headers (16-bit size, data, CRC-32) up to a size of 0.
constexpr unsigned char kMagic0 = 0x60;
constexpr unsigned char kMagic1 = 0xEA;
constexpr std::size_t kMaxBasicSize = 2600;
// Offsets inside the basic header.
constexpr std::size_t kFirstSizeAt = 0;  // size of the fixed part; the name follows it
constexpr std::size_t kFileTypeAt = 6;
constexpr std::size_t kPackedSizeAt = 12;
constexpr std::size_t kOriginalSizeAt = 16;
constexpr std::size_t kMinFirstSize = 20;

constexpr unsigned kTypeBinary = 0;
constexpr unsigned kTypeText = 1;
constexpr unsigned kTypeMain = 2;


enum class Outcome { Header, End, Bad };

struct Header {
  unsigned type = 0;
  std::string name;
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
  std::uint64_t dataAt = 0;  // offset after the header and its extended headers
};

Outcome ReadHeader(ByteSource& src, std::uint64_t pos, Header& h) {
  std::string b;
  if (!ReadExact(src, pos, 4, b)) return Outcome::Bad;  // an ARJ ends with an end header
  if (U8(b, 0) != kMagic0 || U8(b, 1) != kMagic1) return Outcome::Bad;
  std::size_t size = U16(b, 2);
  if (size == 0) return Outcome::End;
  if (size < kMinFirstSize + 2 || size > kMaxBasicSize) return Outcome::Bad;
  if (!ReadExact(src, pos + 4, size + 4, b)) return Outcome::Bad;
  if (Crc32(b.data(), size) != U32(b, size)) return Outcome::Bad;
  std::size_t first = U8(b, kFirstSizeAt);
  if (first < kMinFirstSize || first >= size) return Outcome::Bad;
  h.type = U8(b, kFileTypeAt);
  h.packed = U32(b, kPackedSizeAt);
  h.original = U32(b, kOriginalSizeAt);
  std::size_t nameEnd = b.find('\0', first);
  if (nameEnd == std::string::npos || nameEnd >= size) return Outcome::Bad;
  h.name = b.substr(first, nameEnd - first);
  std::uint64_t at = pos + 4 + size + 4;
  for (;;) {
    std::string ext;
    if (!ReadExact(src, at, 2, ext)) return Outcome::Bad;
    std::size_t extSize = U16(ext, 0);
    at += 2;
    if (extSize == 0) break;
    at += extSize + 4;  // its contents do not matter for a listing
    if (at > src.Size()) return Outcome::Bad;
  }
  h.dataAt = at;
  return Outcome::Header;
}

}  // namespace

bool IsArjHeaderAt(ByteSource& src, std::uint64_t offset) {
  Header h;
  return ReadHeader(src, offset, h) == Outcome::Header && h.type == kTypeMain;
}

ArchiveContents ReadArj(ByteSource& src, std::uint64_t offset) {
  ArchiveContents contents;
  contents.kind = "ARJ";
  Header main;
  if (ReadHeader(src, offset, main) != Outcome::Header || main.type != kTypeMain) {
    contents.damaged = true;
    return contents;
  }
  const std::uint64_t size = src.Size();
  for (std::uint64_t pos = main.dataAt;;) {
    Header h;
    Outcome outcome = ReadHeader(src, pos, h);
    if (outcome == Outcome::End) break;
    if (outcome == Outcome::Bad) {
      contents.damaged = true;
      break;
    }
    if (h.type == kTypeBinary || h.type == kTypeText)
      contents.members.push_back({h.name, h.original});
    std::uint64_t next = h.dataAt + h.packed;  // always past pos: the walk ends
    if (next > size) {
      contents.damaged = true;
      break;
    }
    pos = next;
  }
  return contents;
}

}  // namespace tovik::lister
