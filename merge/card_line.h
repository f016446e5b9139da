// The fields of a card line that the merge relies on: the name, the size, the date and time
// key, and the disk field. Lines are raw bytes as they stand in the card file, line end included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

constexpr std::size_t kCardLines = 10;
constexpr std::size_t kCardNameBytes = 12;    // line 1: the name in directory form
constexpr std::size_t kCardSizeColumn = 12;   // line 1: the size from here on
constexpr std::size_t kCardKeyBytes = 49;     // line 1: date and time stand within these
constexpr std::size_t kCardDateColumn = 22;   // first '-' of the date at or after this byte
constexpr std::size_t kCardTimeColumn = 34;   // first ':' of the time at or after this byte
constexpr std::size_t kCardLine1Bytes = 255;  // line 1 as far as the size is read from it

// Two bytes as a number 0-99, a blank counting as '0'; -1 when either is not a digit.
int TwoDigits(const char* text);

// The decimal number that starts at byte 12 of the line (blanks skipped, an optional sign), as
// a signed 32-bit value that wraps like the DOS runtime's; 0 when there is none.
std::int32_t CardFileSize(std::string_view line);

// The date and time of line 1 as one comparable number, years 78-99 before 00-77; 0 when the
// date or the time is missing or holds something other than digits and blanks.
std::uint32_t CardTimeKey(std::string_view line);

// The disk field of a card's disk line: line end removed, cut before the first blank that
// follows a non-blank byte (leading blanks stay), upper-cased.
std::string CardDiskField(std::string_view line);

// The whole disk line, line end removed, upper-cased: what the written-form rule compares.
std::string CardDiskLine(std::string_view line);

// Which cards belong to the disk of the pass: the disk field equals the disk name (or holds the
// disk number); or the disk line begins with the disk name exactly as the card writer puts it
// there ("%-11s" for a volume label, the typed name as it is) followed by a blank. The second
// rule keeps the cards of an unlabelled disk, or of a name with a blank in it, matching their
// new cards when the directory stands on the same line.
struct DiskFilter {
  int diskNo = -1;       // DISKNO
  std::string diskName;  // upper-cased
  bool Belongs(const std::string& diskField, std::string_view diskLine = {}) const;
};

// The line without its line end ("\r\n" or "\n").
std::string_view WithoutLineEnd(std::string_view line);

}  // namespace tovik
