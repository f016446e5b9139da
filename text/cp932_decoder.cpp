#include "text/cp932_decoder.h"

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

// A code point below U+10000 as UTF-8 at `p`; returns the position after it.
char* PutUtf8(char* p, std::uint16_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

}  // namespace

Cp932Decoder::Cp932Decoder(const Probe& probe) {
  // The one code point the probe makes of the bytes, kInvalid when it refuses them before
  // converting anything; kUnknown for every other answer (several characters, one beyond
  // U+FFFF, output before a failure), which the table cannot hold.
  const auto ask = [&probe](const std::string& bytes) -> std::uint16_t {
    std::string utf8;
    if (!probe(bytes, utf8)) return utf8.empty() ? kInvalid : kUnknown;
    const std::optional<Utf8Char> c = Utf8CharAt(utf8);
    if (!c || c->length != utf8.size() || c->code >= kUnknown) return kUnknown;
    return static_cast<std::uint16_t>(c->code);
  };
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    bytes.assign(1, static_cast<char>(c));
    single_[c] = ask(bytes);
    if (c < 0x80 && single_[c] != c) asciiIsItself_ = false;
    bytes += '\0';
    if (IsLeadByte(c)) {
      // A lead byte that converts alone would make the converter choose between one byte and
      // two, which only the converter itself can do.
      if (single_[c] != kInvalid) single_[c] = kUnknown;
      for (unsigned t = 0; t < 256; ++t) {
        bytes[1] = static_cast<char>(t);
        pair_[LeadIndex(c)][t] = ask(bytes);
      }
    } else if (single_[c] == kInvalid) {
      // Refused alone, but perhaps the start of a pair to the converter.
      for (unsigned t = 0; t < 256 && single_[c] == kInvalid; ++t) {
        bytes[1] = static_cast<char>(t);
        if (ask(bytes) != kInvalid) single_[c] = kUnknown;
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
  // Characters go through a buffer on the stack so that `out` grows by whole blocks.
  char buf[1024];
  char* p = buf;
  char* const end = buf + sizeof buf;
  while (i < n) {
    const unsigned char c = in[i];
    if (c < 0x80) {
      const std::size_t runEnd = AsciiEnd(in, i, n);
      const auto run = static_cast<std::ptrdiff_t>(runEnd - i);
      if (run > end - p) {
        out.append(buf, p - buf);
        p = buf;
      }
      if (run > end - p) {
        out.append(cp932.data() + i, run);
      } else {
        std::memcpy(p, in + i, run);
        p += run;
      }
      i = runEnd;
      continue;
    }
    if (end - p < 3) {
      out.append(buf, p - buf);
      p = buf;
    }
    std::uint16_t code = single_[c];
    std::size_t step = 1;
    if (code == kInvalid && IsLeadByte(c) && i + 1 < n) {
      const unsigned char next = in[i + 1];
      code = pair_[LeadIndex(c)][next];
      if (code != kInvalid || IsTrailByte(next)) step = 2;
    }
    if (code == kUnknown) {
      out.resize(start);
      return Result::kUnknown;
    }
    if (code == kInvalid) {
      valid = false;
      code = 0xFFFD;
    }
    p = PutUtf8(p, code);
    i += step;
  }
  out.append(buf, p - buf);
  return valid ? Result::kValid : Result::kInvalid;
}

}  // namespace tovik
