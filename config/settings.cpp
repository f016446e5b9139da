#include "config/settings.h"

#include "text/sjis.h"

namespace tovik {

void ApplyCharsCase(const Settings& settings, char* text) {
  if (settings.CHARS == 1) {
    LowerSjis(text);
  } else {
    UpperSjis(text);
  }
}

void ApplyCharsCase(const Settings& settings, std::string& text) {
  ApplyCharsCase(settings, text.data());
}

WorkFiles WorkFilesIn(const std::string& directory) {
  WorkFiles names;
  names.check = directory + "tovikDI~.$$$";
  names.listing = directory + "tovikVD~.$$$";
  names.entries = directory + "tovikLB~.$$$";
  names.pages = directory + "tovikPT~.$$$";
  names.newCards = directory + "tovikCD~.$$$";
  names.listPaths = directory + "tovikLN~.$$$";
  return names;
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
