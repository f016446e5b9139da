#include "merge/card_line.h"

#include <algorithm>
#include <array>

#include "text/sjis.h"

namespace tovik {

int TwoDigits(const char* text) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    char c = text[i] == ' ' ? '0' : text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::int32_t CardFileSize(std::string_view line) {
  std::size_t i = kCardSizeColumn;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  std::uint32_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10u + std::uint32_t(line[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::uint32_t CardTimeKey(std::string_view line) {
  std::array<char, kCardKeyBytes> key;
  key.fill(' ');
  std::copy_n(line.begin(), std::min(line.size(), key.size()), key.begin());
  std::string_view head(key.data(), key.size());
  std::size_t dash = head.find('-', kCardDateColumn);
  std::size_t colon = head.find(':', kCardTimeColumn);
  if (dash == std::string_view::npos || colon == std::string_view::npos) return 0;

  // A field must lie wholly inside the 49 bytes; the '-' and ':' are at least 22 and 34 in,
  // so only the fields after them can run past the end.
  auto field = [&](std::size_t at) { return at + 2 <= head.size() ? TwoDigits(&key[at]) : -1; };
  int year = field(dash - 2), month = field(dash + 1), day = field(dash + 4);
  int hour = field(colon - 2), minute = field(colon + 1);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return 0;
  if (year < 78) year += 100;
  std::uint32_t k = std::uint32_t(year - 78);
  k = k * 16 + std::uint32_t(month);
  k = k * 32 + std::uint32_t(day);
  k = k * 32 + std::uint32_t(hour);
  return k * 64 + std::uint32_t(minute);
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string CardDiskField(std::string_view line) {
  // A zero byte ends a text for the runtime's string routines.
  std::string_view text = WithoutLineEnd(line.substr(0, line.find('\0')));
  std::size_t word = text.find_first_not_of(' ');
  if (word != std::string_view::npos) {
    std::size_t blank = text.find(' ', word);
    if (blank != std::string_view::npos) text = text.substr(0, blank);
  }
  std::string field(text);
  UpperSjis(field);
  return field;
}

std::string CardDiskLine(std::string_view line) {
  std::string text(WithoutLineEnd(line.substr(0, line.find('\0'))));
  UpperSjis(text);
  return text;
}

bool DiskFilter::Belongs(const std::string& diskField, std::string_view diskLine) const {
  if (diskField == diskName || diskNo == 0) return true;
  if (diskNo < 0) {
    std::string written = diskName;
    if (diskNo == -1 && written.size() < 11) written.resize(11, ' ');
    if (written.empty()) return false;  // an empty typed name is left off the card
    written += ' ';
    // The writer removes trailing blanks, so the line may be shorter than what was written.
    std::string padded(diskLine);
    if (padded.size() < written.size()) padded.resize(written.size(), ' ');
    return padded.compare(0, written.size(), written) == 0;
  }
  std::size_t i = diskField.find_first_not_of(' ');
  long number = 0;
  for (; i < diskField.size() && diskField[i] >= '0' && diskField[i] <= '9'; ++i) {
    if (number > 100000) return false;  // far beyond any disk number
    number = number * 10 + (diskField[i] - '0');
  }
  return number == diskNo;
}

}  // namespace tovik
