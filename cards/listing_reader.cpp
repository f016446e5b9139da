#include "cards/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cards/card_text.h"
#include "cards/field_sources.h"
#include "cards/listing_pairing.h"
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

// The first word of a file line: up to its first blank, within the name field.
std::string FirstWord(const std::string& line) {
  std::size_t end = std::min({line.find_first_of(" \n"), line.size(), kNameFieldBytes});
  return line.substr(0, end);
}

}  // namespace

std::optional<std::string> ListingReader::ReadFileLine() {
  std::string line;
  // Read long enough for a header's whole path; any other line is cut as it always was.
  while (ReadBoundedLine(listing_, line, kHeaderLineBytes)) {
    if (line[0] == '*') {
      std::string text = line.substr(1);
      DropLineEnd(text);
      if (headersSeen_) headersSeen_->push_back(text);
      EnterDirectory(text);
      continue;
    }
    CutBoundedLine(line, kListingLineBytes);
    if (line == "\n") continue;
    return line;
  }
  return std::nullopt;
}

void ListingReader::EnterDirectory(const std::string& header) {
  fullDirectory_ = header;
  currentDirectory_ = header.substr(0, CharBoundaryAtOrBefore(header, kDirectoryBytes));
}

std::optional<std::string> ListingReader::NextListingLine(const char* name) {
  std::optional<std::string> line = ReadFileLine();
  if (!line) return line;
  std::string word = FirstWord(*line);
  if (word.size() <= kNameBytes &&
      PairingKey(ToDirectoryForm(word)) == PairingKey(std::string_view(name, kNameBytes))) {
    // A short line is padded so that its line end survives the name.
    bool hasEnd = line->back() == '\n';
    if (hasEnd) line->pop_back();
    if (line->size() < kNameBytes) line->resize(kNameBytes, ' ');
    line->replace(0, kNameBytes, name, kNameBytes);
    if (hasEnd) *line += '\n';
  }
  return line;
}

std::vector<std::string> ListingReader::ReadMembers() {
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
  return members;
}

std::string ListingReader::BuildContentsLine(const char* name) {
  return ContentsFromMembers(ReadMembers(), name);
}

ListingIndex ListingReader::Index() {
  ListingIndex index;
  headersSeen_ = &index.headers;
  while (true) {
    std::int64_t before = listing_.Tell();
    std::optional<std::string> line = ReadFileLine();
    if (!line) break;
    ListingIndex::FileLine entry;
    // Read again from `before`, the headers passed over on the way set the directory again.
    entry.offset = before;
    entry.header = index.headers.empty() ? ListingIndex::kNoHeader : index.headers.size() - 1;
    std::string word = FirstWord(*line);
    if (!word.empty() && word.size() <= kNameBytes) entry.key = PairingKey(ToDirectoryForm(word));
    index.lines.push_back(std::move(entry));
    ReadMembers();
  }
  headersSeen_ = nullptr;
  listing_.Seek(0);
  currentDirectory_.clear();
  fullDirectory_.clear();
  return index;
}

namespace {

// True when a piece of the listing may begin at `at`: a header line there, after a line that
// is neither empty nor a header, so that the whole listing's reading arrives at `at` just as
// a reading of the piece begins there.
bool PieceMayBeginAt(std::string_view bytes, std::size_t at) {
  if (at < 2 || at >= bytes.size() || bytes[at] != '*' || bytes[at - 1] != '\n') return false;
  const std::size_t lineEnd = at - 1;
  const std::size_t before = bytes.rfind('\n', lineEnd - 1);
  const std::size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t textEnd =
      lineEnd > lineStart && bytes[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
  return textEnd > lineStart && bytes[lineStart] != '*';
}

}  // namespace

ListingIndex IndexKeptListing(std::string_view bytes, platform::WorkerThreads& helpers,
                              std::size_t pieceBytes) {
  // The text ends at an end-of-file mark.
  if (const void* mark = std::memchr(bytes.data(), '\x1A', bytes.size()))
    bytes = bytes.substr(0, std::size_t(static_cast<const char*>(mark) - bytes.data()));
  std::vector<std::size_t> starts{0};
  for (std::size_t at = pieceBytes; at < bytes.size();) {
    const std::size_t lineEnd = bytes.find("\n*", at);
    if (lineEnd == std::string_view::npos) break;
    const std::size_t header = lineEnd + 1;
    at = header + 1;
    if (!PieceMayBeginAt(bytes, header)) continue;
    starts.push_back(header);
    at = header + pieceBytes;
  }
  starts.push_back(bytes.size());
  std::vector<ListingIndex> pieces(starts.size() - 1);
  platform::WorkerThreads::Tasks(helpers, pieces.size(), [&](std::size_t p) {
    platform::KeptLines lines(bytes.substr(starts[p], starts[p + 1] - starts[p]));
    pieces[p] = ListingReader(lines).Index();
  }).RunAll();

  ListingIndex index;
  std::size_t headers = 0, lines = 0;
  for (const ListingIndex& piece : pieces) {
    headers += piece.headers.size();
    lines += piece.lines.size();
  }
  index.headers.reserve(headers);
  index.lines.reserve(lines);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::size_t headersBefore = index.headers.size();
    for (std::string& header : pieces[p].headers) index.headers.push_back(std::move(header));
    for (ListingIndex::FileLine& line : pieces[p].lines) {
      line.offset += std::int64_t(starts[p]);
      if (line.header != ListingIndex::kNoHeader) line.header += headersBefore;
      index.lines.push_back(std::move(line));
    }
  }
  return index;
}

void ListingReader::MoveTo(const ListingIndex& index, std::size_t line) {
  const ListingIndex::FileLine& entry = index.lines[line];
  EnterDirectory(entry.header == ListingIndex::kNoHeader ? std::string()
                                                         : index.headers[entry.header]);
  listing_.Seek(entry.offset);
}

}  // namespace tovik
