// How the card merge reads size, date and time from a card's first line; the listing's file
// lines must satisfy it.
#pragma once

#include <cstdint>
#include <string>

namespace tovik::lister::fixtures {

// The decimal number from byte 12, leading blanks skipped (wider than the merge's 32 bits, so
// that a test sees a number that does not fit).
inline std::int64_t CardFileSize(const std::string& line) {
  std::size_t i = 12;
  while (i < line.size() && line[i] == ' ') ++i;
  std::int64_t n = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) n = n * 10 + (line[i] - '0');
  return n;
}

inline int TwoDigits(const std::string& s, long at) {
  if (at < 0 || at + 2 > long(s.size())) return -1;
  char a = s[at] == ' ' ? '0' : s[at], b = s[at + 1] == ' ' ? '0' : s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// The time key of the merge: 0 when the date or time cannot be found in the first 49 bytes.
inline std::uint32_t CardTimeKey(const std::string& line) {
  std::string head = line.substr(0, 49);
  head.resize(49, ' ');
  std::size_t dash = head.find('-', 22), colon = head.find(':', 34);
  if (dash == std::string::npos || colon == std::string::npos) return 0;
  int year = TwoDigits(head, long(dash) - 2), month = TwoDigits(head, long(dash) + 1),
      day = TwoDigits(head, long(dash) + 4), hour = TwoDigits(head, long(colon) - 2),
      minute = TwoDigits(head, long(colon) + 1);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return 0;
  if (year < 78) year += 100;
  return ((((std::uint32_t(year - 78) * 16 + month) * 32 + day) * 32 + hour) * 64 + minute);
}

}  // namespace tovik::lister::fixtures
