#include "text/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "text/sjis.h"

namespace tovik {
namespace {

bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

}  // namespace

CharsetConverter::CharsetConverter(const char* to, const char* from)
    : cd_(iconv_open(to, from)) {}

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

// One iconv descriptor per direction, opened on first use and kept for the run: conversions
// happen for every directory entry, so reopening per call would dominate a directory search.
CharsetConverter& ToCp932() {
  static CharsetConverter c("CP932", "UTF-8");
  return c;
}
CharsetConverter& FromCp932() {
  static CharsetConverter c("UTF-8", "CP932");
  return c;
}

// Without iconv's CP932 module only what needs no table comes through: ASCII and the
// half-width katakana; every double-byte character becomes U+FFFD.
std::string Cp932ToUtf8WithoutTable(const std::string& cp932) {
  std::string out;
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
  return out;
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

std::optional<std::string> Cp932ToUtf8(const std::string& cp932) {
  if (IsAscii(cp932)) return cp932;
  std::string out;
  if (!FromCp932().Convert(cp932, out, nullptr)) return std::nullopt;
  return out;
}

std::string Cp932ToUtf8Lossy(const std::string& cp932) {
  if (IsAscii(cp932)) return cp932;
  if (!FromCp932().ok()) return Cp932ToUtf8WithoutTable(cp932);
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  FromCp932().Convert(cp932, out, &kReplacement);
  return out;
}

bool OpenCp932Converters() {
  return ToCp932().ok() && FromCp932().ok();
}

std::string Cp932ToCharsetLossy(const std::string& cp932, const char* charset) {
  CharsetConverter c(charset, "CP932");
  if (!c.ok()) return Cp932ToUtf8Lossy(cp932);
  static const std::string kQuestion = "?";
  std::string out;
  c.Convert(cp932, out, &kQuestion);
  return out;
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

}  // namespace tovik
