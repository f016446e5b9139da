// Builds ListTemplate values from marker lines the way the configuration file describes them,
// so that tests can state templates as a user writes them.
#pragma once

#include <initializer_list>
#include <string>

#include "config/settings.h"

namespace tovik::testing {

inline ListTemplate MakeTemplate(char kind, std::initializer_list<std::string> lines) {
  ListTemplate t;
  t.kind = kind;
  int i = 0;
  for (std::string line : lines) {
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::size_t first = line.find('C');
    if (first == std::string::npos) first = line.find('M');
    if (first != std::string::npos)
      for (std::size_t n = first + 1; n < line.size(); ++n)
        if (line[n] != '*') t.cLimit = static_cast<std::uint8_t>(n - first - 1);
    for (std::size_t n = 0; n < line.size(); ++n) {
      const auto col = static_cast<std::uint8_t>(n);
      switch (line[n]) {
        case 'M':
          t.fColumn = col, t.cColumn = 255, t.cWidth = 255;
          break;
        case 'F':
          t.fColumn = col;
          break;
        case 'C':
          if (t.cWidth == 0)
            t.cColumn = col, t.cWidth = 255;
          else
            t.cWidth =
                static_cast<std::uint8_t>(col - (t.cColumn != 255 ? t.cColumn : t.fColumn) + 1);
          break;
        case 'I':
          if (t.iColumn == 255)
            t.iColumn = col;
          else
            t.iLength = static_cast<std::uint8_t>(col - t.iColumn + 1);
          break;
        case 'K':
          if (t.kLength == 0)
            t.kColumn = col, t.kLength = 79;
          else
            t.kLength = static_cast<std::uint8_t>(col - t.kColumn + 1);
          break;
        case 'E':
          if (t.eLength == 0)
            t.eColumn = col, t.eLength = 79;
          else
            t.eLength = static_cast<std::uint8_t>(col - t.eColumn + 1);
          break;
        default:
          continue;
      }
      line[n] = '*';
    }
    t.lines[i] = line;
    t.lineLength[i] = static_cast<std::uint8_t>(line.size());
    ++i;
  }
  return t;
}

}  // namespace tovik::testing
