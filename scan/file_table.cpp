#include "scan/file_table.h"

#include <cstring>

namespace tovik {


namespace {
constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtensionStart = 9;
constexpr std::size_t kNameWidth = sizeof(FileRecord::name);
constexpr std::size_t kExtensionWidth = kNameWidth - kExtensionStart;
}  // namespace

void AllocateFileTable(std::vector<FileRecord>& table, int maxFile) {
  FileRecord blank{};
  std::memset(blank.name, ' ', sizeof blank.name);
  blank.link = -1;
  table.assign(maxFile > 0 ? static_cast<std::size_t>(maxFile) : 0, blank);
}

std::string ToDirectoryForm(const std::string& dottedName) {
  std::string form(kNameWidth, ' ');
  std::size_t p = 0;
  for (char c : dottedName) {
    if (c == '.') {
      p = kExtensionStart;
    } else if (p < kNameWidth) {  // a name longer than 8.3 is cut, never written past the record
      form[p++] = c;
    }
  }
  return form;
}

std::string ToDottedName(const std::string& name) {
  std::string dotted;
  std::size_t i = 0;
  for (; i < kBaseWidth; ++i) {
    if (i == name.size()) return dotted;
    if (name[i] == '.') break;
    if (name[i] != ' ') dotted += name[i];
  }
  ++i;  // the separating blank, or the dot that ended the base
  // A dot is written only before an extension, so "FOO." and a short record give "FOO".
  if (i >= name.size() || name[i] == ' ') return dotted;
  dotted += '.';
  for (std::size_t n = 0; i < name.size() && name[i] != ' ' && n < kExtensionWidth; ++i, ++n) {
    dotted += name[i];
  }
  return dotted;
}

}  // namespace tovik
