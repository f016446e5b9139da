#include "config/settings.h"

#include "text/sjis.h"

namespace tovik {

Settings settings;
std::string settingsPath;
std::string blankLine(79, ' ');
WorkFiles workFiles;
std::array<ListTemplate, kMaxTemplates> templateTable;
int templateCount = 0;
int shortestTemplateLine = 80;

void ApplyCharsCase(char* text) {
  if (settings.CHARS == 1) {
    LowerSjis(text);
  } else {
    UpperSjis(text);
  }
}

void ApplyCharsCase(std::string& text) {
  ApplyCharsCase(text.data());
}

void ResetSettings() {
  settings = Settings{};
  settingsPath.clear();
  blankLine.assign(79, ' ');
  workFiles = WorkFiles{};
  templateTable = {};
  templateCount = 0;
  shortestTemplateLine = 80;
}

void AppendDirectorySeparator(std::string& directory) {
  // Walk by characters: the trail byte of a double-byte character may be 0x5C.
  bool endsInSeparator = false;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(directory[i]);
    if (IsLeadByte(c) && i + 1 < directory.size()) {
      endsInSeparator = false;
      ++i;
    } else {
      endsInSeparator = c == '\\' || c == '/';
    }
  }
  if (!endsInSeparator) directory += '\\';
}

}  // namespace tovik
