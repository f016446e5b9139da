// Reading the configuration file: lines, keys and values, and the LIB templates.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "config/settings.h"
#include "platform/file.h"
#include "text/sjis.h"

namespace tovik {

namespace {

// fgets with a 90-byte buffer: at most 89 bytes, the line end included.
constexpr std::size_t kLineBuffer = 90;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads the next physical line without its line end; false at the end of the file.
bool NextLine(platform::File& file, std::string& line, int& lineNumber) {
  if (!file.ReadLine(line, kLineBuffer)) return false;
  ++lineNumber;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // The text ends at a zero byte, as it would in the line buffer.
  if (auto zero = line.find('\0'); zero != std::string::npos) line.resize(zero);
  return true;
}

// A decimal number as atoi reads it; false when its magnitude passes `limit` (16 bits unless
// told), so that no value wraps around into the accepted range.
bool ParseNumber(const std::string& text, int& out, long limit = INT16_MAX) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit + 1) return false;
  }
  if (negative) value = -value;
  if (value < -limit - 1 || value > limit) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseRange(const std::string& text, int low, int high, int& field) {
  int value = 0;
  if (!ParseNumber(text, value, std::max<long>(INT16_MAX, high)) || value < low || value > high)
    return false;
  field = value;
  return true;
}

bool ParseOneOf(const std::string& text, std::initializer_list<int> accepted, int& field) {
  int value = 0;
  if (!ParseNumber(text, value)) return false;
  for (int a : accepted) {
    if (a == value) {
      field = value;
      return true;
    }
  }
  return false;
}

// Y or N as the first character of an upper-cased value.
bool ParseFlag(const std::string& text, int& field) {
  if (text[0] != 'Y' && text[0] != 'N') return false;
  field = text[0] == 'Y' ? 1 : 0;
  return true;
}

// Exactly UPPER (0) or LOWER (1).
bool ParseLetterCase(const std::string& text, int& field) {
  if (text != "UPPER" && text != "LOWER") return false;
  field = text == "LOWER" ? 1 : 0;
  return true;
}

// V: the volume label (-1); N: no disk name (0); else a disk number 0-999.
bool ParseDiskNumber(const std::string& text, int& field) {
  if (text[0] != 'V' && text[0] != 'N') return ParseRange(text, 0, 999, field);
  field = text[0] == 'V' ? -1 : 0;
  return true;
}

bool Store(const std::string& value, std::string& field) {
  field = value;
  return true;
}

// The text settings that the scan dialog shows and edits.
bool EditedInTheDialog(const std::string& key) {
  return key == "DESTDIR" || key == "DESTCARD" || key == "WILDCARD";
}

bool StoreDirectory(const std::string& value, std::string& field) {
  std::string directory = value;
  AppendDirectorySeparator(directory);
  if (directory.size() > kPathMax) return false;
  field = directory;
  return true;
}

// One key/value line other than LIB; false for a syntax error.
bool ApplySetting(Settings& s, const std::string& key, std::string value) {
  if (key == "DESTDIR") return Store(value, s.targetPath);
  if (key == "TEMPDIR") return StoreDirectory(value, s.workDirectory);
  if (key == "SCANDLIB") {
    bool stored = StoreDirectory(value, s.cachePath);
    bool drive = value.size() > 1 && value[1] == ':';
    bool rooted = value.size() > 2 && value[2] == '\\';
    return stored && (drive || rooted);
  }
  if (key == "DESTCARD") return Store(value, s.cardPath);
  if (key == "WILDCARD") return Store(value, s.WILDCARD);
  if (key == "DISKLINE") return ParseRange(value, 2, 4, s.DISKLINE);
  if (key == "MRGLEVEL") return ParseRange(value, 0, 3, s.MRGLEVEL);
  if (key == "DIRLINE") return ParseRange(value, 2, 4, s.DIRLINE);
  if (key == "CLSMODE") return ParseRange(value, 0, 1, s.CLSMODE);
  if (key == "IDLINE") return ParseOneOf(value, {0, 2, 3, 4, 7}, s.IDLINE);
  if (key == "EXTLINE") return ParseOneOf(value, {0, 2, 3, 4, 7}, s.EXTLINE);
  if (key == "LIBLINE") return ParseOneOf(value, {0, 2, 3, 4, 7}, s.LIBLINE);
  if (key == "TEXTCHK") return ParseOneOf(value, {0, 2, 4}, s.TEXTCHK);
  if (key == "FORUMDIR") return ParseRange(value, 0, INT16_MAX, s.FORUMDIR);
  if (key == "MAXFILE") return ParseRange(value, kMaxFileLeast, kMaxFileMost, s.MAXFILE);
  if (key == "SEARCH" || key == "LIBCHECK" || key == "FULLPATH" || key == "DISKNO" ||
      key == "CHARS") {
    UpperSjis(value);
    if (key == "SEARCH") return ParseFlag(value, s.SEARCH);
    if (key == "LIBCHECK") return ParseFlag(value, s.LIBCHECK);
    if (key == "FULLPATH") return ParseFlag(value, s.FULLPATH);
    if (key == "CHARS") return ParseLetterCase(value, s.CHARS);
    return ParseDiskNumber(value, s.DISKNO);
  }
  return true;  // FRAME, ARCLIST, LIBPATH and unknown keys pass
}

// Markers are bytes, not characters: the second byte of a double-byte character that equals a
// marker letter is one (イ is 83 43, a C), and stored configurations are laid out by that rule.
std::size_t FindMarker(const std::string& line, char marker) {
  return line.find(marker);
}

int TemplateLineCount(char kind) {
  return kind == '1' ? 1 : kind == '2' ? 2 : 3;
}

// The template lines of a LIB entry; false when the file ends before all were read.
bool ReadTemplateLines(platform::File& file, int& lineNumber, ListTemplate& entry) {
  for (int i = 0; i < TemplateLineCount(entry.kind); ++i) {
    std::string line;
    do {
      if (!NextLine(file, line, lineNumber)) return false;
    } while (!line.empty() && line[0] == ';');
    UpperSjis(line);
    std::uint8_t length = static_cast<std::uint8_t>(line.size());
    ParseListTemplate(entry, line);
    entry.lines[i] = line;
    entry.lineLength[i] = length;
  }
  return true;
}

// A LIB line: the kind, then its template lines. False for a syntax error.
bool ReadListTemplate(platform::File& file, int& lineNumber, std::string value,
                      ListTemplates& templates) {
  UpperSjis(value);
  char kind = value[0];
  if (kind != '1' && kind != '2' && kind != 'V') return false;
  ListTemplate entry;
  entry.kind = kind;
  // The lines are consumed even when the table is full or the file ends early, so that they
  // are never read as settings.
  if (!ReadTemplateLines(file, lineNumber, entry) || templates.count >= kMaxTemplates) {
    return false;
  }
  for (int i = 0; i < TemplateLineCount(kind); ++i) {
    if (entry.lineLength[i] < templates.shortestLine) templates.shortestLine = entry.lineLength[i];
  }
  templates.table[templates.count++] = entry;
  return true;
}

}  // namespace

int SplitSetting(const std::string& line, std::string& key, std::string& value) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  if (start == line.size() || line[start] == ';' || line[start] == '#') return 1;
  std::size_t equals = line.find('=', start);
  if (equals == std::string::npos || equals + 1 == line.size()) return -1;
  std::size_t keyEnd = start;
  while (keyEnd < line.size() && !IsBlank(line[keyEnd]) && line[keyEnd] != '=') ++keyEnd;
  key = line.substr(start, keyEnd - start);
  value = line.substr(equals + 1);
  return 0;
}

void ParseListTemplate(ListTemplate& entry, std::string& line) {
  // The description limit: the last byte that is not "*" after the first C (or M), seen before
  // any marker is replaced.
  std::size_t first = FindMarker(line, 'C');
  if (first == std::string::npos) first = FindMarker(line, 'M');
  if (first != std::string::npos) {
    for (std::size_t i = first + 1; i < line.size(); ++i) {
      if (line[i] != '*') entry.cLimit = static_cast<std::uint8_t>(i - first - 1);
    }
  }

  // Columns are 8-bit and the widths are computed in 8 bits, as the stored layout has them.
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::uint8_t n = static_cast<std::uint8_t>(i);
    auto width = [n](std::uint8_t from) { return static_cast<std::uint8_t>(n - from + 1); };
    switch (line[i]) {
      case 'F':
        entry.fColumn = n;
        break;
      case 'M':
        entry.fColumn = n;
        entry.cColumn = 255;
        entry.cWidth = 255;
        break;
      case 'C':
        if (entry.cWidth == 0) {
          entry.cColumn = n;
          entry.cWidth = 255;
        } else {
          entry.cWidth = width(entry.cColumn == 255 ? entry.fColumn : entry.cColumn);
        }
        break;
      case 'I':
        if (entry.iColumn == 255)
          entry.iColumn = n;
        else
          entry.iLength = width(entry.iColumn);
        break;
      case 'K':
        if (entry.kLength == 0) {
          entry.kColumn = n;
          entry.kLength = 79;
        } else {
          entry.kLength = width(entry.kColumn);
        }
        break;
      case 'E':
        if (entry.eLength == 0) {
          entry.eColumn = n;
          entry.eLength = 79;
        } else {
          entry.eLength = width(entry.eColumn);
        }
        break;
      default:
        continue;
    }
    line[i] = '*';
  }
}

bool ReadSettingsFile(
    const std::string& path, Configuration& config,
    const std::function<void(int lineNumber, const std::string& tooLongKey)>& onSyntaxError) {
  platform::File file(path, platform::OpenMode::Read, platform::Translation::Text);
  if (!file.ok()) return false;
  int lineNumber = 0;
  std::string line, key, value;
  while (NextLine(file, line, lineNumber)) {
    int kind = SplitSetting(line, key, value);
    if (kind == 1) continue;
    int settingLine = lineNumber;  // a LIB entry is reported at its LIB line
    bool ok = false;
    if (kind == 0) {
      UpperSjis(key);
      if (EditedInTheDialog(key) && value.size() > kDialogValueMax) {
        onSyntaxError(settingLine, key);
        continue;
      }
      ok = key == "LIB" ? ReadListTemplate(file, lineNumber, value, config.templates)
                        : ApplySetting(config.settings, key, value);
    }
    if (!ok) onSyntaxError(settingLine, std::string());
  }
  return true;
}

}  // namespace tovik
