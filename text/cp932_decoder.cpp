#include "text/cp932_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik {
namespace {

bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

std::size_t LeadIndex(unsigned char lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
}

// Where the run of bytes below 0x80 that starts at `i` ends; eight bytes at a time, as card
// lines are mostly ASCII.
std::size_t AsciiEnd(const unsigned char* in, std::size_t i, std::size_t n) {
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

}  // namespace

Cp932Decoder::Cp932Decoder(const Probe& probe) {
  // The one character the probe makes of the bytes, kInvalid when it refuses them before
  // converting anything; kUnknown for every other answer (several characters, one beyond
  // U+FFFF, output before a failure), which the table cannot hold.
  const auto ask = [&probe](const std::string& bytes) -> Entry {
    std::string utf8;
    if (!probe(bytes, utf8)) return {0, 0, 0, utf8.empty() ? kInvalid : kUnknown};
    const std::optional<Utf8Char> c = Utf8CharAt(utf8);
    if (!c || c->length != utf8.size() || c->length > 3) return {0, 0, 0, kUnknown};
    Entry e{};
    utf8.copy(e.data(), c->length);
    e[3] = static_cast<char>(c->length);
    return e;
  };
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    bytes.assign(1, static_cast<char>(c));
    single_[c] = ask(bytes);
    if (c < 0x80 && single_[c] != Entry{static_cast<char>(c), 0, 0, 1}) asciiIsItself_ = false;
    bytes += '\0';
    if (IsLeadByte(c)) {
      // A lead byte that converts alone would make the converter choose between one byte and
      // two, which only the converter itself can do.
      if (single_[c][3] != kInvalid) single_[c] = {0, 0, 0, kUnknown};
      for (unsigned t = 0; t < 256; ++t) {
        bytes[1] = static_cast<char>(t);
        pair_[LeadIndex(c)][t] = ask(bytes);
      }
    } else if (single_[c][3] == kInvalid) {
      // Refused alone, but perhaps the start of a pair to the converter.
      for (unsigned t = 0; t < 256 && single_[c][3] == kInvalid; ++t) {
        bytes[1] = static_cast<char>(t);
        if (ask(bytes)[3] != kInvalid) single_[c] = {0, 0, 0, kUnknown};
      }
    }
  }
}

std::size_t Cp932Decoder::AsciiPrefix(std::string_view bytes) {
  return AsciiEnd(reinterpret_cast<const unsigned char*>(bytes.data()), 0, bytes.size());
}

Cp932Decoder::Result Cp932Decoder::Append(std::string& out, std::string_view cp932) const {
  const auto* in = reinterpret_cast<const unsigned char*>(cp932.data());
  const std::size_t n = cp932.size();
  std::size_t i = AsciiEnd(in, 0, n);
  if (i == n) {
    out.append(cp932);
    return Result::kValid;
  }
  if (!asciiIsItself_) return Result::kUnknown;
  const std::size_t start = out.size();
  out.append(cp932.data(), i);
  bool valid = true;
  // Characters are written straight into `out`, made long enough for a block of input ahead
  // and cut to what was written after it: a character that starts in the block takes at most
  // three bytes, and one more for the whole entry that is copied.
  constexpr std::size_t kBlock = 4096;
  while (i < n) {
    const std::size_t blockEnd = i + std::min(n - i, kBlock);
    const std::size_t at = out.size();
    out.resize(at + 3 * (blockEnd - i) + 1);
    char* p = out.data() + at;
    while (i < blockEnd) {
      const unsigned char c = in[i];
      if (c < 0x80) {
        const std::size_t runEnd = AsciiEnd(in, i, blockEnd);
        std::memcpy(p, in + i, runEnd - i);
        p += runEnd - i;
        i = runEnd;
        continue;
      }
      const Entry* e = &single_[c];
      std::size_t step = 1;
      if ((*e)[3] == kInvalid && IsLeadByte(c) && i + 1 < n) {
        const unsigned char next = in[i + 1];
        e = &pair_[LeadIndex(c)][next];
        if ((*e)[3] != kInvalid || IsTrailByte(next)) step = 2;
      }
      switch ((*e)[3]) {
        case kUnknown:
          out.resize(start);
          return Result::kUnknown;
        case kInvalid:
          valid = false;
          e = &kReplacement;
          break;
      }
      std::memcpy(p, e->data(), 4);
      p += (*e)[3];
      i += step;
    }
    out.resize(p - out.data());
  }
  return valid ? Result::kValid : Result::kInvalid;
}

}  // namespace tovik
