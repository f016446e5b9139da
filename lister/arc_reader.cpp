#include "lister/arc_reader.h"

#include <algorithm>
#include <string>

#include "lister/little_endian.h"

namespace tovik::lister {

namespace {

constexpr unsigned char kMark = 0x1A;
constexpr std::size_t kMethodAt = 1;
constexpr std::size_t kNameAt = 2;
constexpr std::size_t kNameLength = 13;
constexpr std::size_t kPackedSizeAt = 15;
constexpr std::size_t kOriginalSizeAt = 25;
constexpr std::size_t kHeaderSize = 29;
constexpr std::size_t kOldHeaderSize = 25;  // method 1: no original size

constexpr unsigned kMethodEnd = 0;
constexpr unsigned kMethodOldStored = 1;
constexpr unsigned kLastFileMethod = 11;  // 10 and 11 are PAK's
constexpr unsigned kFirstInfoMethod = 20;
constexpr unsigned kLastInfoMethod = 29;
constexpr unsigned kMethodDirectory = 30;
// Deeper than any DOS path could go: a chain of directories beyond it is damage.
constexpr int kMaxDepth = 32;

enum class Outcome { Member, Directory, Skip, End, Bad };

struct Header {
  std::string name;
  std::uint32_t original = 0;
  std::uint64_t data = 0;
  std::uint64_t next = 0;
};

bool IsNameByte(unsigned c) {
  return c > 0x20 && c != 0x7F;  // Shift-JIS bytes included
}

Outcome ReadHeader(ByteSource& src, std::uint64_t pos, Header& h) {
  std::string b;
  if (!ReadExact(src, pos, 2, b)) {
    // The end mark is sometimes lost at the very end, or padding follows it.
    return pos >= src.Size() ? Outcome::End : Outcome::Bad;
  }
  if (U8(b, 0) != kMark) return Outcome::Bad;
  const unsigned method = U8(b, kMethodAt);
  if (method == kMethodEnd) return Outcome::End;
  const bool file = method <= kLastFileMethod;
  const bool directory = method == kMethodDirectory;
  if (!file && !directory && (method < kFirstInfoMethod || method > kLastInfoMethod))
    return Outcome::Bad;
  const std::size_t size = method == kMethodOldStored ? kOldHeaderSize : kHeaderSize;
  if (!ReadExact(src, pos, size, b)) return Outcome::Bad;
  const std::string field = b.substr(kNameAt, kNameLength);
  const std::size_t nul = field.find('\0');
  if (nul == 0 || nul == std::string::npos) return Outcome::Bad;
  h.name = field.substr(0, nul);
  for (unsigned char c : h.name)
    if (!IsNameByte(c)) return Outcome::Bad;
  const std::uint32_t packed = U32(b, kPackedSizeAt);
  h.original = method == kMethodOldStored ? packed : U32(b, kOriginalSizeAt);
  h.data = pos + size;
  h.next = h.data + packed;
  if (directory) return Outcome::Directory;
  return file ? Outcome::Member : Outcome::Skip;
}

// One archive, the whole file or a directory's nested one, from `pos` up to `end`. A nested
// archive has its end mark too, but its size in the directory's header is what the walk
// trusts: the members after the directory follow at that size.
bool Walk(ByteSource& src, std::uint64_t pos, std::uint64_t end, const std::string& prefix,
          int depth, ArchiveContents& contents) {
  for (;;) {
    if (pos >= end) return true;  // the end mark lost at the very end
    Header h;
    Outcome outcome = ReadHeader(src, pos, h);
    if (outcome == Outcome::End) return true;
    if (outcome == Outcome::Bad) return false;
    // A member whose data are cut short is still listed, and so is what a cut directory holds.
    if (outcome == Outcome::Member) contents.members.push_back({prefix + h.name, h.original});
    if (outcome == Outcome::Directory &&
        (depth == kMaxDepth || !Walk(src, h.data, std::min(h.next, end), prefix + h.name + '/',
                                     depth + 1, contents)))
      return false;
    if (h.next > end) return false;
    pos = h.next;  // a header moves on by at least its own size: the walk ends
  }
}

}  // namespace

bool IsArcHeaderAt(ByteSource& src, std::uint64_t offset) {
  Header h;
  const Outcome outcome = ReadHeader(src, offset, h);
  return outcome == Outcome::Member || outcome == Outcome::Directory;
}

ArchiveContents ReadArc(ByteSource& src, std::uint64_t offset) {
  ArchiveContents contents;
  contents.kind = "ARC";
  contents.damaged = !Walk(src, offset, src.Size(), "", 0, contents);
  return contents;
}

}  // namespace tovik::lister
