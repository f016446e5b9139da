#include "text/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "text/cp932_decoder.h"
#include "text/sjis.h"

namespace tovik {
namespace {

bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

}  // namespace

CharsetConverter::CharsetConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

CharsetConverter::~CharsetConverter() {
  if (ok()) iconv_close(static_cast<iconv_t>(cd_));
}

bool CharsetConverter::ok() const {
  return cd_ != reinterpret_cast<void*>(-1);
}

bool CharsetConverter::Convert(const std::string& in, std::string& out,
                               const std::string* replacement) {
  out.clear();
  if (!ok()) return false;
  iconv_t cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char chunk[1024];
  while (true) {
    char* dst = chunk;
    std::size_t dstLeft = sizeof chunk;
    std::size_t r = srcLeft ? iconv(cd, &src, &srcLeft, &dst, &dstLeft)
                            : iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    int err = errno;
    out.append(chunk, sizeof chunk - dstLeft);
    if (r != static_cast<std::size_t>(-1)) {
      if (srcLeft == 0) {
        if (dst == chunk) return true;  // flushed, nothing more pending
        continue;
      }
      continue;
    }
    if (err == E2BIG) continue;
    if (!replacement) return false;
    // EILSEQ or EINVAL (a cut sequence at the end): drop the character and go on. Lossy
    // conversions read CP932, where a double-byte character goes as a whole, lest its trail
    // byte turn up as an ASCII letter.
    out += *replacement;
    std::size_t step = srcLeft >= 2 && IsLeadByte(static_cast<unsigned char>(src[0])) &&
                               IsTrailByte(static_cast<unsigned char>(src[1]))
                           ? 2
                           : 1;
    src += step;
    srcLeft -= step;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

namespace {

// One iconv descriptor per direction and thread, opened on first use and kept for the run:
// conversions happen for every directory entry, so reopening per call would dominate a
// directory search; a descriptor holds a conversion's state, so threads cannot share one.
CharsetConverter& ToCp932() {
  thread_local CharsetConverter c("CP932", "UTF-8");
  return c;
}
CharsetConverter& FromCp932() {
  thread_local CharsetConverter c("UTF-8", "CP932");
  return c;
}

// Without iconv's CP932 module only what needs no table comes through: ASCII and the
// half-width katakana; every double-byte character becomes U+FFFD.
void AppendCp932WithoutTable(std::string& out, std::string_view cp932) {
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xA1 && c <= 0xDF) {
      out += Utf8Of(char32_t(0xFF61 + (c - 0xA1)));
    } else {
      if (IsLeadByte(c) && i + 1 < cp932.size() &&
          IsTrailByte(static_cast<unsigned char>(cp932[i + 1])))
        ++i;
      out += "\xEF\xBF\xBD";
    }
  }
}

// The table of iconv's own CP932, read once: a card file converts a dozen strings per card,
// and iconv's per-call cost dominated reading it. Null without iconv's CP932 module.
const Cp932Decoder* Cp932Table() {
  static const std::optional<Cp932Decoder> table = []() -> std::optional<Cp932Decoder> {
    if (!FromCp932().ok()) return std::nullopt;
    return Cp932Decoder([](const std::string& cp932, std::string& utf8) {
      return FromCp932().Convert(cp932, utf8, nullptr);
    });
  }();
  return table ? &*table : nullptr;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  std::string out;
  if (!ToCp932().Convert(utf8, out, nullptr)) return std::nullopt;
  return out;
}

bool AppendCp932AsUtf8(std::string& out, std::string_view cp932) {
  // ASCII needs no table, so a run that meets nothing else never opens iconv.
  if (Cp932Decoder::AsciiPrefix(cp932) == cp932.size()) {
    out.append(cp932);
    return true;
  }
  const Cp932Decoder* table = Cp932Table();
  if (!table) {
    AppendCp932WithoutTable(out, cp932);
    return false;
  }
  switch (table->Append(out, cp932)) {
    case Cp932Decoder::Result::kValid:
      return true;
    case Cp932Decoder::Result::kInvalid:
      return false;
    case Cp932Decoder::Result::kUnknown:
      break;
  }
  // Bytes the table cannot hold go to iconv itself, the whole text at once.
  static const std::string kReplacement = "\xEF\xBF\xBD";
  const std::string in(cp932);
  std::string converted;
  const bool valid = FromCp932().Convert(in, converted, nullptr);
  if (!valid) FromCp932().Convert(in, converted, &kReplacement);
  out += converted;
  return valid;
}

std::optional<std::string> Cp932ToUtf8(const std::string& cp932) {
  std::string out;
  if (!AppendCp932AsUtf8(out, cp932)) return std::nullopt;
  return out;
}

std::string Cp932ToUtf8Lossy(const std::string& cp932) {
  std::string out;
  AppendCp932AsUtf8(out, cp932);
  return out;
}

bool OpenCp932Converters() {
  return ToCp932().ok() && FromCp932().ok();
}

namespace {

// Bytes of the UTF-8 character at s[i]; 0 when none starts there (a stray or cut sequence).
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c < 0x80                   ? 1
                        : (c >= 0xC2 && c <= 0xDF) ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string Utf8ToCp932Replacing(const std::string& utf8, bool* exact) {
  if (std::optional<std::string> whole = Utf8ToCp932(utf8)) {
    if (exact) *exact = true;
    return *whole;
  }
  if (exact) *exact = false;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = std::max<std::size_t>(Utf8SequenceLength(utf8, i), 1);
    const std::optional<std::string> one = Utf8ToCp932(utf8.substr(i, n));
    out += one ? *one : "_";
    i += n;
  }
  return out;
}

bool IsUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::optional<Utf8Char> Utf8CharAt(const std::string& bytes, std::size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  const std::size_t n = Utf8SequenceLength(bytes, at);
  if (n == 0) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = p[0] & kLeadBits[n];
  for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (p[k] & 0x3F);
  // The smallest code point each length may carry; below it the form is overlong.
  constexpr char32_t kFloor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kFloor[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return std::nullopt;
  return Utf8Char{code, n};
}

}  // namespace tovik
