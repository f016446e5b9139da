// Taking one library entry apart by its template and writing its LibraryEntryLine.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "library/entry_writer.h"
#include "library/library_record.h"
#include "library/list_lines.h"

namespace tovik {

// What the entry parsers need besides the line: where entry lines go, which optional fields
// the settings ask for (EXTLINE, IDLINE, LIBLINE not 0) and the number of the list being read.
struct EntryContext {
  EntryWriter& out;
  bool writeE = false;
  bool writeId = false;
  bool writeListNumber = false;
  std::string listNumberText;
};

// Kind "1". The record's name begins with a zero byte when the line holds no entry. `line`
// holds `length` bytes as read, with no string end after them; it is changed in place.
LibraryRecord ParseOneLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                EntryContext& ctx);

// Kind "2": the description is on the next line of the list, which is given back to the list
// when it does not fit.
LibraryRecord ParseTwoLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                ListLineReader& list, EntryContext& ctx);

// Kind "V": a first line, up to six name lines and a description line; up to 7 names share
// one entry line.
constexpr int kMaxVariableNames = 7;
struct VariableEntry {
  int nameCount = 0;
  char names[kMaxVariableNames][12];
  std::int32_t link = -1;
};
bool ParseVariableEntry(char* line, std::size_t length, const ListTemplate& t, ListLineReader& list,
                        EntryContext& ctx, VariableEntry& entry);

}  // namespace tovik
