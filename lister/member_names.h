// Shift-JIS aware handling of member names: base names and the member lines of the listing.
#pragma once

#include <string>

namespace tovik::lister {

// True for a byte that may follow a lead byte as the second half of a character. 0x5C ('\')
// and 0x7C ('|') are among them; 0xFF and '/' never are.
inline bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The last component of a stored path. Separators are '/', '\' and 0xFF (LZH's directory
// separator), but only where they stand as characters of their own: the '\' of ソ (83 5C) or
// 表 (95 5C) is not one. Empty when the path ends in a separator (a directory).
std::string BaseName(const std::string& path);

// " -> " and the name, cut to the line length without splitting a double-byte character.
// Control bytes, which would break or end the listing's text lines, become '_'.
std::string MemberLine(const std::string& name);

inline constexpr std::size_t kMaxLineLength = 78;

}  // namespace tovik::lister
