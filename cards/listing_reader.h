// Reading the lister's listing work file card by card: directory headers, file lines and the
// member lines after an archive's file line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_lines.h"
#include "platform/worker_threads.h"

namespace tovik {

// Longest listing line kept, line end included.
constexpr std::size_t kListingLineBytes = 79;
// Longest directory text kept from a header line.
constexpr std::size_t kDirectoryBytes = 40;
// A header line as read whole: "*", a full path of at most 260 bytes, its line end.
constexpr std::size_t kHeaderLineBytes = 262;

// Where the file lines of a listing stand, for pairing them with the table's records by name.
struct ListingIndex {
  static constexpr std::size_t kNoHeader = static_cast<std::size_t>(-1);
  struct FileLine {
    std::string key;  // PairingKey of the first word in directory form; empty for no 8.3 name
    std::int64_t offset = 0;         // where reading it starts (the headers just above it included)
    std::size_t header = kNoHeader;  // the header above the line
  };
  std::vector<std::string> headers;  // every header text in listing order, uncut
  std::vector<FileLine> lines;
};

class ListingReader {
 public:
  // Reads `listing`, which stays the caller's while the reader is used.
  explicit ListingReader(platform::TextLines& listing) : listing_(listing) {}

  // The next file line, headers and empty lines passed over; nullopt at the end of the
  // listing. When the line's first word is the dotted form of `name` (12 bytes, directory
  // form; ASCII letters in either case), the line's first 12 bytes become `name`.
  std::optional<std::string> NextListingLine(const char* name);

  // The contents text of the file whose line NextListingLine returned last: its member lines
  // are read, and the first line after them is left for the next NextListingLine.
  std::string BuildContentsLine(const char* name);

  // Reads the whole listing, lines cut and member lines taken as NextListingLine and
  // BuildContentsLine take them, and goes back to its start.
  ListingIndex Index();
  // Goes to file line `line` of `index` under its header: NextListingLine then reads it.
  void MoveTo(const ListingIndex& index, std::size_t line);
  // The directory becomes the header text (empty: the target), as if its header were read.
  void EnterDirectory(const std::string& header);

  // The text of the last directory header, at most kDirectoryBytes; empty for the target.
  const std::string& currentDirectory() const { return currentDirectory_; }
  // The same header uncut, to reach the files of a directory whose text was cut.
  const std::string& fullDirectory() const { return fullDirectory_; }

 private:
  // The next file line as read, headers and empty lines passed over.
  std::optional<std::string> ReadFileLine();
  std::vector<std::string> ReadMembers();

  platform::TextLines& listing_;
  std::vector<std::string>* headersSeen_ = nullptr;  // while Index runs
  std::string currentDirectory_;
  std::string fullDirectory_;
};

// As ListingReader over KeptLines(bytes) gives Index(), with `helpers` taking pieces of a long
// listing: it is cut before header lines that follow a file or member line, where a piece
// indexes as the whole does, into pieces of about `pieceBytes`.
constexpr std::size_t kIndexPieceBytes = 8 << 10;
ListingIndex IndexKeptListing(std::string_view bytes, platform::WorkerThreads& helpers,
                              std::size_t pieceBytes = kIndexPieceBytes);

}  // namespace tovik
