// Where card fields come from besides the file line: the file's library entry line, the list
// path of its library, and the member lines that the lister writes after an archive's line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "library/entry_codes.h"
#include "library/library.h"
#include "platform/file.h"
#include "platform/text_lines.h"
#include "platform/worker_threads.h"
#include "scan/file_table.h"

namespace tovik {

// Longest entry line read, line end included; the rest of a longer line is not read.
constexpr std::size_t kEntryLineBytes = 199;
// Longest contents text, the blank after each item included.
constexpr std::size_t kContentsBytes = 82;

// The link of the first FileRecord of each name among the pass's records 0 to fileCount - 1,
// names compared over 12 bytes with ASCII letters in either case: every record of a name shows
// the entry of its first record. Built once per card run.
class FirstLinkIndex {
 public:
  // With `helpers`, the names are folded on their threads too.
  explicit FirstLinkIndex(const Pass& pass, platform::WorkerThreads* helpers = nullptr);
  // The link of the first record with the name of record `record`; -1 past the valid records.
  std::int32_t LinkOf(std::size_t record) const {
    return record < links_.size() ? links_[record] : -1;
  }

 private:
  std::vector<std::int32_t> links_;  // by record: worked out once, not looked up per card
};

// The entry line of the file of record `record`, read from `entries` at the link of the first
// record of its name; empty when that record has no entry (link -1) or the line cannot be
// read. A line longer than kEntryLineBytes keeps its first kEntryLineBytes bytes.
std::string LoadLibraryEntry(platform::TextLines& entries, const FirstLinkIndex& index,
                             std::size_t record);

// The text after the first `code` byte of the entry line, up to the next byte below 0x20;
// empty when the line has no such field.
std::string EntryField(const std::string& entryLine, char code);
// The forum:list text of the entry line's list number (LibraryListText); empty, and nothing
// looked up, when the line has no list-number field.
std::string EntryListText(const Configuration& config, ListTextCache& cache,
                          const std::string& entryLine);

// The forum:list text of library list number n, from the list-path work file of the
// configuration. The last text looked up is kept in the cache; a library reload empties it
// (cache = ListTextCache{}), since the list numbers then name other lists.
std::string LibraryListText(const Configuration& config, ListTextCache& cache, int n);

// The list texts of one run of the card writer: the list-path work file is read once, at the
// first card that names a list, not up to that list's line again for every card. The texts
// are those of EntryListText, and the cache is kept as LibraryListText keeps it.
class ListTexts {
 public:
  ListTexts(const Configuration& config, ListTextCache& cache) : config_(config), cache_(cache) {}
  std::string ForEntry(const std::string& entryLine);
  // The same texts for another thread, with its own cache: the lines are read now, when they
  // were not yet, and shared.
  ListTexts SharingLines(ListTextCache& cache);

 private:
  void ReadLines();

  const Configuration& config_;
  ListTextCache& cache_;
  // As ReadBoundedLine gave them; read at most once, and never changed after.
  std::shared_ptr<const std::vector<std::string>> lines_;
};

// Piece k, counted from 0 at the end, of the pieces of the path that follow a backslash (the
// drive before the first backslash is never one); empty when there is no piece k.
std::string PathComponentFromEnd(std::string_view path, int k);

// The extension tables of the contents classification. An entry matches when it begins with
// the extension, so a longer extension never matches and a shorter one matches the first entry
// it begins (C: the program COM; "C  ": the document C).
bool IsProgramExtension(std::string_view ext);
bool IsDocumentExtension(std::string_view ext);

// Appends the item and one blank unless the list would exceed kContentsBytes: 0 appended,
// 1 does not fit (the list is unchanged).
int AppendItem(std::string& list, std::string_view item);

// The contents text of an archive from its member names in archive order: programs, then
// members of other kinds, then documents, as many as fit; each item followed by a blank.
// Without members, the dotted form of `name` (12 bytes, directory form).
std::string ContentsFromMembers(const std::vector<std::string>& members, const char* name);

}  // namespace tovik
