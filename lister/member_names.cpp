#include "lister/member_names.h"

#include <algorithm>
#include <optional>

#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::lister {

namespace {

// Bytes of the character starting at i: 2 for a lead byte with a valid trail byte after it.
std::size_t CharLength(const std::string& s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (IsLeadByte(c) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1])))
    return 2;
  return 1;
}

bool IsSeparator(unsigned char c) {
  return c == '/' || c == '\\' || c == 0xFF;
}

// Bytes of the UTF-8 character starting at i, 0 when none starts there.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c < 0x80                 ? 1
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

bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf8NameToCp932(const std::string& utf8) {
  if (auto whole = Utf8ToCp932(utf8)) return *whole;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = std::max<std::size_t>(Utf8Length(utf8, i), 1);
    const std::optional<std::string> one = Utf8ToCp932(utf8.substr(i, n));
    out += one ? *one : "_";
    i += n;
  }
  return out;
}

std::string BaseName(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t len = CharLength(path, i);
    if (len == 1 && IsSeparator(static_cast<unsigned char>(path[i]))) start = i + 1;
    i += len;
  }
  return path.substr(start);
}

std::string MemberLine(const std::string& name) {
  std::string line = " -> ";
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = CharLength(name, i);
    if (line.size() + len > kMaxLineLength) break;
    for (std::size_t k = 0; k < len; ++k) {
      auto c = static_cast<unsigned char>(name[i + k]);
      line += c < 0x20 ? '_' : char(c);
    }
    i += len;
  }
  return line;
}

}  // namespace tovik::lister
