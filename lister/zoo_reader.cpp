#include "lister/zoo_reader.h"

#include <string>

#include "lister/little_endian.h"

namespace tovik::lister {

namespace {

constexpr std::uint32_t kTag = 0xFDC4A7DC;
// Archive header.
constexpr std::size_t kArchiveTagAt = 20;
constexpr std::size_t kFirstEntryAt = 24;
constexpr std::size_t kMinusAt = 28;
constexpr std::size_t kArchiveHeaderSize = 34;
// Directory entry.
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kNextAt = 6;
constexpr std::size_t kOriginalSizeAt = 20;
constexpr std::size_t kDeletedAt = 30;
constexpr std::size_t kNameAt = 38;
constexpr std::size_t kNameLength = 13;
constexpr std::size_t kEntrySize = 51;  // type 1; type 2 goes on with its variable part
constexpr std::size_t kVarLengthAt = 51;
constexpr std::size_t kVarPartAt = 56;  // long name length, directory length, long name ...
constexpr std::size_t kLongNameAt = 58;
constexpr std::size_t kEntrySize2 = 56;

// Up to the first NUL: fields are NUL-terminated, the long ones count their NUL.
std::string Field(const std::string& b, std::size_t at, std::size_t length) {
  std::string s = b.substr(at, length);
  std::size_t nul = s.find('\0');
  return nul == std::string::npos ? s : s.substr(0, nul);
}

enum class Outcome { Member, Skip, End, Bad };

struct Entry {
  std::string path;
  std::uint32_t original = 0;
  std::uint64_t next = 0;
};

// `base`: where the archive starts, from which its offsets count.
Outcome ReadEntry(ByteSource& src, std::uint64_t base, std::uint64_t pos, Entry& e) {
  std::string b;
  if (!ReadExact(src, pos, kEntrySize, b) || U32(b, 0) != kTag) return Outcome::Bad;
  if (U32(b, kNextAt) == 0) return Outcome::End;
  e.next = base + U32(b, kNextAt);
  // Entries are chained forward: an offset at or before this entry would loop.
  if (e.next <= pos) return Outcome::Bad;
  e.original = U32(b, kOriginalSizeAt);
  e.path = Field(b, kNameAt, kNameLength);
  if (U8(b, kTypeAt) == 2 && ReadExact(src, pos, kEntrySize2, b)) {
    const std::size_t varLength = U16(b, kVarLengthAt);
    std::string var;
    if (varLength >= 2 && ReadExact(src, pos + kVarPartAt, varLength, var)) {
      const std::size_t nameLength = U8(var, 0);
      const std::size_t dirLength = U8(var, 1);
      if (2 + nameLength + dirLength > varLength) return Outcome::Bad;
      const std::size_t longAt = kLongNameAt - kVarPartAt;
      if (std::string name = Field(var, longAt, nameLength); !name.empty()) e.path = name;
      if (std::string dir = Field(var, longAt + nameLength, dirLength); !dir.empty())
        e.path = dir + '/' + e.path;
    } else if (varLength != 0) {
      return Outcome::Bad;
    }
  }
  return U8(b, kDeletedAt) != 0 ? Outcome::Skip : Outcome::Member;
}

}  // namespace

bool IsZooHeaderAt(ByteSource& src, std::uint64_t offset) {
  std::string b;
  if (!ReadExact(src, offset, kArchiveHeaderSize, b) || U32(b, kArchiveTagAt) != kTag)
    return false;
  return std::uint32_t(U32(b, kFirstEntryAt) + U32(b, kMinusAt)) == 0;
}

ArchiveContents ReadZoo(ByteSource& src, std::uint64_t offset) {
  ArchiveContents contents;
  contents.kind = "ZOO";
  std::string b;
  if (!IsZooHeaderAt(src, offset) || !ReadExact(src, offset, kArchiveHeaderSize, b)) {
    contents.damaged = true;
    return contents;
  }
  // Offsets count from the archive's start: a self-extracting archive shifts them all.
  for (std::uint64_t pos = offset + U32(b, kFirstEntryAt);;) {
    Entry e;
    Outcome outcome = ReadEntry(src, offset, pos, e);
    if (outcome == Outcome::End) break;
    if (outcome == Outcome::Bad) {
      contents.damaged = true;
      break;
    }
    if (outcome == Outcome::Member) contents.members.push_back({e.path, e.original});
    pos = e.next;  // past pos: the walk ends
  }
  return contents;
}

}  // namespace tovik::lister
