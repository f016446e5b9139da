#include "lister/file_line.h"

#include <cstdio>

namespace tovik::lister {

std::string PlainFileLine(const platform::DirEntry& entry) {
  const unsigned year = (1980 + (entry.dosDate >> 9)) % 100;
  const unsigned month = (entry.dosDate >> 5) & 0x0F;
  const unsigned day = entry.dosDate & 0x1F;
  const unsigned hour = entry.dosTime >> 11;
  const unsigned minute = (entry.dosTime >> 5) & 0x3F;
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " %9lu %02u-%02u-%02u %02u:%02u",
                static_cast<unsigned long>(entry.size), year, month, day, hour % 100, minute % 100);
  std::string line = entry.name;
  if (line.size() < 12) line.resize(12, ' ');
  return line + numbers;
}

}  // namespace tovik::lister
