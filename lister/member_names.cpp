#include "lister/member_names.h"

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

}  // namespace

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
