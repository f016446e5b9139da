// Reading the lister's listing work file card by card: directory headers, file lines and the
// member lines after an archive's file line.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"

namespace tovik {

// Longest listing line kept, line end included.
constexpr std::size_t kListingLineBytes = 79;
// Longest directory text kept from a header line.
constexpr std::size_t kDirectoryBytes = 40;
// A header line as read whole: "*", a full path of at most 260 bytes, its line end.
constexpr std::size_t kHeaderLineBytes = 262;

class ListingReader {
 public:
  // Reads `listing`, which stays owned by the caller and open while the reader is used.
  explicit ListingReader(platform::File& listing) : listing_(listing) {}

  // The next file line, headers and empty lines passed over; nullopt at the end of the
  // listing. When the line's first word is the dotted form of `name` (12 bytes, directory
  // form), the line's first 12 bytes become `name`'s directory form.
  std::optional<std::string> NextListingLine(const char* name);

  // The contents text of the file whose line NextListingLine returned last: its member lines
  // are read, and the first line after them is left for the next NextListingLine.
  std::string BuildContentsLine(const char* name);

  // The text of the last directory header, at most kDirectoryBytes; empty for the target.
  const std::string& currentDirectory() const { return currentDirectory_; }
  // The same header uncut, to reach the files of a directory whose text was cut.
  const std::string& fullDirectory() const { return fullDirectory_; }

 private:
  platform::File& listing_;
  std::string currentDirectory_;
  std::string fullDirectory_;
};

}  // namespace tovik
