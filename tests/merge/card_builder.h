// Cards as the card writer lays them out, for the merge tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tovik::testing {

// Line 1 as the lister writes it: name in directory form, size in 10 columns, date, time.
inline std::string FileLine(const std::string& name12, long size,
                            const std::string& date = "96-05-12",
                            const std::string& time = "10:20") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-12.12s%10ld %s %s", name12.c_str(), size, date.c_str(),
                time.c_str());
  return buf;
}

// A ten-line card: line 1, the disk name on line 3 (DISKLINE 3), the rest marked with `tag` so
// that every card's bytes are unique.
inline std::string Card(const std::string& line1, const std::string& disk, const std::string& tag) {
  std::string c = line1 + "\r\n";
  c += "\r\n";
  c += disk + " \\SUB\\\r\n";
  for (int i = 4; i <= 10; ++i) c += tag + "." + std::to_string(i) + "\r\n";
  return c;
}

inline std::string Card(const std::string& name12, const std::string& disk, long size = 100,
                        const std::string& tag = "") {
  return Card(FileLine(name12, size), disk, tag.empty() ? name12 + "@" + disk : tag);
}

inline std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}

}  // namespace tovik::testing
