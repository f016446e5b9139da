#include "cards/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cards/card_text.h"
#include "cards/field_sources.h"
#include "scan/file_table.h"

namespace tovik {
namespace {

constexpr std::string_view kMemberPrefix = " -> ";
constexpr std::size_t kNameBytes = 12;
// The file name and the blank after it stand within the first 16 bytes of a file line.
constexpr std::size_t kNameFieldBytes = 16;

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

}  // namespace

std::optional<std::string> ListingReader::NextListingLine(const char* name) {
  std::string line;
  // Read long enough for a header's whole path; any other line is cut as it always was.
  while (ReadBoundedLine(listing_, line, kHeaderLineBytes)) {
    if (line[0] == '*') {
      std::string text = line.substr(1);
      DropLineEnd(text);
      fullDirectory_ = text;
      text.resize(CharBoundaryAtOrBefore(text, kDirectoryBytes));
      currentDirectory_ = text;
      continue;
    }
    CutBoundedLine(line, kListingLineBytes);
    if (line == "\n") continue;
    std::size_t wordEnd = line.find_first_of(" \n");
    wordEnd = std::min({wordEnd, line.size(), kNameFieldBytes});
    std::string word = line.substr(0, wordEnd);
    if (word.size() <= kNameBytes && ToDirectoryForm(word) == std::string(name, kNameBytes)) {
      // A short line is padded so that its line end survives the name.
      bool hasEnd = line.back() == '\n';
      if (hasEnd) line.pop_back();
      if (line.size() < kNameBytes) line.resize(kNameBytes, ' ');
      line.replace(0, kNameBytes, name, kNameBytes);
      if (hasEnd) line += '\n';
    }
    return line;
  }
  return std::nullopt;
}

std::string ListingReader::BuildContentsLine(const char* name) {
  std::vector<std::string> members;
  std::string line;
  while (true) {
    std::int64_t pos = listing_.Tell();
    if (!ReadBoundedLine(listing_, line, kListingLineBytes)) break;
    DropLineEnd(line);
    if (line.compare(0, kMemberPrefix.size(), kMemberPrefix) != 0) {
      listing_.Seek(pos);  // the next file line, or a header: read again by NextListingLine
      break;
    }
    members.push_back(line.substr(kMemberPrefix.size()));
  }
  return ContentsFromMembers(members, name);
}

}  // namespace tovik
