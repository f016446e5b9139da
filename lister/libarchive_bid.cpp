#include "lister/libarchive_bid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovik::lister {

namespace {

// The longest look at the start: a tar header block.
constexpr std::size_t kHeadBytes = 512;
// The end of central directory record of a ZIP is looked for within this much of the end, and
// is as long as this without its comment.
constexpr std::size_t kZipTailBytes = 16 * 1024;
constexpr std::size_t kZipEndRecord = 22;
// A volume descriptor of ISO 9660 after the system area: its type, then "CD001".
constexpr std::uint64_t kIsoMarkAt = 32768 + 1;
// The searches of RAR and 7-Zip for the archive inside a self-extracting program begin here
// (7-Zip's later still); CAB's begins at the start of a DOS program.
constexpr std::uint64_t kSfxSearchFrom = 0x10000;
constexpr std::size_t kTarChecksumAt = 148;
constexpr std::size_t kTarChecksumLength = 8;

using Bytes = std::string_view;

bool StartsWith(Bytes b, Bytes mark) {
  return b.substr(0, mark.size()) == mark;
}

unsigned At(Bytes b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}

std::uint32_t Le32(Bytes b, std::size_t i) {
  return At(b, i) | At(b, i + 1) << 8 | At(b, i + 2) << 16 | std::uint32_t(At(b, i + 3)) << 24;
}

// Raw LZMA has no mark: libarchive guesses it from the properties byte and the dictionary size
// (a power of two, or a size that the encoder halved for want of memory). Its check of the
// uncompressed size only adds to the bid.
bool MayBeLzma(Bytes head) {
  if (head.size() < 5 || At(head, 0) > (4 * 5 + 4) * 9 + 8) return false;
  const std::uint32_t dictionary = Le32(head, 1);
  const bool power = (dictionary & (dictionary - 1)) == 0;
  if (power && dictionary >= (1u << 12) && dictionary <= (1u << 30)) return true;
  return dictionary >= 0x00300000 && dictionary <= 0x03F00000 && (dictionary & 0xFFFFF) == 0;
}

// A decompressor bidding makes the question one about the stream it unfolds: left to
// libarchive.
bool MayBeCompressed(Bytes head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x1F\x8B"sv) || StartsWith(head, "\x1F\x9D"sv) ||  // gzip, compress
      StartsWith(head, "BZh"sv) || StartsWith(head, "\xFD\x37zXZ\0"sv) ||
      StartsWith(head, "LZIP"sv) || StartsWith(head, "\x28\xB5\x2F\xFD"sv) ||            // zstd
      StartsWith(head, "\x04\x22\x4D\x18"sv) || StartsWith(head, "\x02\x21\x4C\x18"sv))  // lz4
    return true;
  // The skippable frames of zstd and lz4, which newer bidders accept before a frame.
  if (head.size() >= 4 && (At(head, 0) & 0xF0) == 0x50 && head.substr(1, 3) == "\x2A\x4D\x18"sv)
    return true;
  return MayBeLzma(head);
}

// tar bids on a block of zeros and on a block whose checksum field holds only octal digits,
// blanks and NULs (then summed); anything else in that field fails its checksum at once.
bool MayBeTar(Bytes head) {
  if (head.size() < kHeadBytes) return false;
  bool zeros = true;
  for (char c : head.substr(0, kHeadBytes))
    if (c != '\0') {
      zeros = false;
      break;
    }
  if (zeros) return true;
  for (char c : head.substr(kTarChecksumAt, kTarChecksumLength))
    if (c != ' ' && c != '\0' && (c < '0' || c > '7')) return false;
  return true;
}

bool MayBeArchiveAtStart(Bytes head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "PK"sv) || StartsWith(head, "7z\xBC\xAF\x27\x1C"sv) ||
      StartsWith(head, "Rar!\x1A\x07"sv) || StartsWith(head, "MSCF"sv) ||
      StartsWith(head, "xar!"sv) || StartsWith(head, "0707"sv) ||        // cpio in ASCII
      StartsWith(head, "\x71\xC7"sv) || StartsWith(head, "\xC7\x71"sv))  // binary cpio
    return true;
  return MayBeTar(head);
}

bool HasZipEndRecord(Bytes tail) {
  if (tail.size() < kZipEndRecord) return false;
  using namespace std::string_view_literals;
  const std::size_t at = tail.find("PK\x05\x06"sv);
  // Any record that fits before the end; libarchive checks only the last and looks no further.
  return at != Bytes::npos && at <= tail.size() - kZipEndRecord;
}

// The CAB search of a small DOS program, over the whole of it in pieces that overlap by the
// mark's length less one.
bool HasCabMark(ByteSource& src, char* buffer, std::size_t bufferSize) {
  using namespace std::string_view_literals;
  constexpr Bytes kMark = "MSCF"sv;
  const std::uint64_t size = src.Size();
  for (std::uint64_t at = 0; at < size; at += bufferSize - (kMark.size() - 1)) {
    const long got = src.ReadAt(at, buffer, bufferSize);
    if (got < 0) return true;  // left to libarchive
    if (Bytes(buffer, std::size_t(got)).find(kMark) != Bytes::npos) return true;
    if (at + std::uint64_t(got) >= size) break;
  }
  return false;
}

bool ReadAll(ByteSource& src, std::uint64_t offset, char* buffer, std::size_t n) {
  return src.ReadAt(offset, buffer, n) == long(n);
}

}  // namespace

bool MayBeLibarchiveArchive(ByteSource& src) {
  using namespace std::string_view_literals;
  const std::uint64_t size = src.Size();
  if (size == 0) return false;  // libarchive bids on no empty stream

  // Small files, most of a disk, are read once: head and tail are the same bytes.
  char tailBuffer[kZipTailBytes];
  char headBuffer[kHeadBytes];
  const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(size, kZipTailBytes));
  const bool small = size <= kZipTailBytes;
  if (!(small ? ReadAll(src, 0, tailBuffer, tailSize) : ReadAll(src, 0, headBuffer, kHeadBytes)))
    return true;
  const Bytes head =
      small ? Bytes(tailBuffer, tailSize).substr(0, kHeadBytes) : Bytes(headBuffer, kHeadBytes);
  if (MayBeCompressed(head) || MayBeArchiveAtStart(head)) return true;
  const bool dosProgram = StartsWith(head, "MZ"sv);
  if ((dosProgram || StartsWith(head, "\x7F\x45LF"sv)) && size > kSfxSearchFrom) return true;

  if (!small && !ReadAll(src, size - tailSize, tailBuffer, tailSize)) return true;
  const Bytes tail(tailBuffer, tailSize);
  if (HasZipEndRecord(tail)) return true;

  if (size >= kIsoMarkAt + 5) {
    char mark[5];
    if (!ReadAll(src, kIsoMarkAt, mark, sizeof mark)) return true;
    if (std::memcmp(mark, "CD001", sizeof mark) == 0) return true;
  }

  if (!dosProgram) return false;
  if (small) return tail.find("MSCF"sv) != Bytes::npos;
  return HasCabMark(src, tailBuffer, sizeof tailBuffer);
}

}  // namespace tovik::lister
