// One card of a card file as a record: the fields that the card layout of tovik.cfg fixes,
// in UTF-8, with the ten raw lines kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"

namespace tovik::catalogue {

// Where the card writer put each field: the line-placing settings of tovik.cfg and those that
// decide whether a field is there at all.
struct CardLayout {
  int diskLine = 3;     // DISKLINE: 2-4
  int dirLine = 4;      // DIRLINE: 2-4
  int idLine = 0;       // IDLINE: 0 (none), 2-4, 7
  int libLine = 0;      // LIBLINE
  int extLine = 0;      // EXTLINE
  int diskNumber = -1;  // DISKNO: -2 typed, -1 label, 0 none, 1-999 a number
  bool search = true;   // SEARCH: directory fields are written
  int textCheck = 0;    // TEXTCHK: 0, 2 or 4
};
CardLayout LayoutOf(const Settings& settings);

// One card. Texts are UTF-8 (a byte that is not Shift-JIS shows as U+FFFD); a field that is
// not on the card is empty.
struct CardRecord {
  std::string cardFile;      // the file it was read from, as given
  std::uint64_t number = 0;  // its place in that file, from 1
  std::uint64_t line = 0;    // the text line its first line stands on, from 1
  bool deleted = false;      // read from a deletion file (.del)

  std::string disk;       // the disk name, trailing blanks removed
  std::string directory;  // the directory as written ("SUB\"), "" for the disk's root
  std::string name;       // dotted ("GAME.LZH"), from the directory form of line 1
  std::optional<std::uint64_t> size;
  std::string date;      // as on the card: "yy-mm-dd"
  std::string time;      // "hh:mm"
  std::string type;      // the lister's column after the time ("LZH", "ZIP damaged")
  std::string category;  // the library entry's K text (line 2)
  std::string forumId;
  std::string library;               // "FORUM:LIST"
  std::string extra;                 // the library entry's E text
  std::vector<std::string> members;  // card line 5 when the file is an archive
  std::string description;           // card line 6, its two text lines joined
  std::string textSample;  // card line 7 (or 6 and 7, TEXTCHK 4) when it holds the file's text
  // Field lines (card lines 2-4, 7) whose fields could not be told apart with certainty: the
  // whole line is then in `uncertain` and the fields of that line are left empty.
  std::vector<std::string> uncertain;

  std::array<std::string, 10> raw;       // the ten text lines, UTF-8, without line ends
  std::array<std::string, 10> rawCp932;  // the same as stored
};

}  // namespace tovik::catalogue
