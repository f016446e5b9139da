#include "scan/scan_paths.h"

#include "platform/dos_path.h"
#include "text/sjis.h"

namespace tovik {

bool EndsInSeparator(const std::string& path) {
  bool lastIsSeparator = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    lastIsSeparator = path[i] == '\\' || path[i] == '/';
    if (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      lastIsSeparator = false;
    }
  }
  return lastIsSeparator;
}

char TargetDrive(const std::string& targetPath) {
  char drive =
      targetPath.size() >= 2 && targetPath[1] == ':' ? targetPath[0] : platform::CurrentDrive();
  return drive >= 'a' && drive <= 'z' ? static_cast<char>(drive - 'a' + 'A') : drive;
}

std::vector<std::string> SplitPatterns(const std::string& wildcard) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < wildcard.size()) {
    if (wildcard[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = wildcard.find(' ', i);
    if (end == std::string::npos) end = wildcard.size();
    words.push_back(wildcard.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace tovik
