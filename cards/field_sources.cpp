/*
 * Supplies the texts that fill a card: a record's library entry, the fields cut from it, the list
 * text it refers to and the contents text made from member names. FirstLinkIndex has to be built
 * from the pass first; LoadLibraryEntry then goes from a record through its link to the entry
 * line, and EntryField cuts single fields out of that line. The list number in the entry leads on
 * to a line of the list-path file. The list text made last stays in a ListTextCache, so entries in
 * a row with the same number make it once.
 */
#include "cards/field_sources.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cards/card_text.h"
#include "text/sjis.h"

namespace tovik {
namespace {

// Blank-padded to three characters and ended by "***", as the tables are stored.
constexpr std::array<std::string_view, 10> kProgramExtensions = {"COM", "EXE", "SYS", "BDF", "EXP",
                                                                 "X  ", "R  ", "DRV", "WSP", "***"};
constexpr std::array<std::string_view, 15> kDocumentExtensions = {
    "DOC", "MAN", "1ST", "C  ", "H  ", "ASM", "PAS", "MAC",
    "INC", "CP ", "HP ", "OBJ", "TXT", "CPP", "***"};

// Compares only as many characters as ext has, in the case given, so a shorter ext matches an
// entry that begins with it: "EX" matches "EXE".
template <std::size_t N>
bool InTable(const std::array<std::string_view, N>& table, std::string_view ext) {
  if (ext.size() > 3) return false;  // the entry's terminator never equals a character
  for (std::string_view entry : table) {
    if (entry[0] == '*') break;
    if (entry.substr(0, ext.size()) == ext) return true;
  }
  return false;
}

// The list-path line that LibraryListText reads: the absolute form of a list path.
constexpr std::size_t kListPathBytes = 260;

// Names are compared over 12 bytes, up to a terminator, ASCII letters in either case.
std::string NameKey(const char* name) {
  std::string key(name, strnlen(name, 12));
  UpperSjis(key);
  return key;
}

}  // namespace

FirstLinkIndex::FirstLinkIndex(const Pass& pass, platform::WorkerThreads* helpers) {
  const std::size_t valid = std::min<std::size_t>(pass.fileCount, pass.fileTable.size());
  // An open table of the first record of each name, the names folded once: a node per name
  // cost more than the rest of a card, and took four times the memory.
  using Key = std::array<char, sizeof(FileRecord::name)>;
  std::vector<Key> keys(valid);
  auto fold = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::string folded = NameKey(pass.fileTable[i].name);
      // Zeros after a short name let the hash and the comparison below take the whole array.
      keys[i].fill('\0');
      folded.copy(keys[i].data(), keys[i].size());
    }
  };
  constexpr std::size_t kNamesPerTask = 2048;
  if (helpers && helpers->count() > 0 && valid > kNamesPerTask) {
    platform::WorkerThreads::Tasks(
        *helpers, (valid + kNamesPerTask - 1) / kNamesPerTask,
        [&](std::size_t t) { fold(t * kNamesPerTask, std::min(valid, (t + 1) * kNamesPerTask)); })
        .RunAll();
  } else {
    fold(0, valid);
  }
  // A power of two lets capacity - 1 serve as the index mask. At least half the slots stay empty,
  // so the probing below ends: 100 records get 256 slots.
  std::size_t capacity = 16;
  while (capacity < 2 * valid) capacity *= 2;
  constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
  std::vector<std::uint32_t> table(capacity, kEmpty);
  links_.reserve(valid);
  for (std::size_t i = 0; i < valid; ++i) {
    const Key& key = keys[i];
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::size_t at = std::size_t(hash) & (capacity - 1);
    while (table[at] != kEmpty && keys[table[at]] != key) at = (at + 1) & (capacity - 1);
    // Only the first record of a name takes a slot. If records 3 and 7 share a name, both get the
    // link of record 3.
    if (table[at] == kEmpty) table[at] = std::uint32_t(i);
    links_.push_back(pass.fileTable[table[at]].link);
  }
}

std::string LoadLibraryEntry(platform::TextLines& entries, const FirstLinkIndex& index,
                             std::size_t record) {
  std::int32_t link = index.LinkOf(record);
  std::string line;
  // A negative link, an unreadable file or a failed seek gives an empty line, and so empty fields.
  if (link < 0 || !entries.ok() || !entries.Seek(link)) return line;
  if (!entries.ReadLine(line, kEntryLineBytes + 1)) return {};
  // A line cut by the buffer must not end in half a character.
  if (line.back() != '\n') DropPartialCharacter(line);
  return line;
}

// The field runs from after the first `code` to the next byte below 0x20 or the end. The cast to
// unsigned keeps Shift-JIS bytes from 0x80 up from counting as negative and ending it.
std::string EntryField(const std::string& entryLine, char code) {
  std::size_t at = entryLine.find(code);
  if (at == std::string::npos) return {};
  std::size_t end = at + 1;
  while (end < entryLine.size() && static_cast<unsigned char>(entryLine[end]) >= 0x20) ++end;
  return entryLine.substr(at + 1, end - at - 1);
}

std::string EntryListText(const Configuration& config, ListTextCache& cache,
                          const std::string& entryLine) {
  if (entryLine.find(kFieldListNumber) == std::string::npos) return {};
  return LibraryListText(config, cache, std::atoi(EntryField(entryLine, kFieldListNumber).c_str()));
}

namespace {

platform::File OpenListPaths(const Configuration& config) {
  return platform::OpenWorkFile(config.workFiles.listPaths, platform::OpenMode::Read,
                                platform::Translation::Text);
}

// The forum:list text of a list-path line.
std::string ListTextOf(const Settings& settings, std::string kept) {
  if (!kept.empty() && kept.back() == '\n') kept.pop_back();
  // With FORUMDIR 1, "C:\NET\FORUM\A.LST" gives "FORUM:A.LST"; a path too short for that component
  // gives the name without a colon.
  std::string forum = settings.FORUMDIR != 0 ? PathComponentFromEnd(kept, settings.FORUMDIR) : "";
  std::string text = forum.empty() ? "" : forum + ":";
  text += PathComponentFromEnd(kept, 0);
  return text;
}

}  // namespace

std::string LibraryListText(const Configuration& config, ListTextCache& cache, int n) {
  if (n == cache.number) return cache.text;
  cache.number = n;
  // A failed read clears `line`, so `kept` is what still holds the last line read.
  std::string kept, line;
  platform::File paths = OpenListPaths(config);
  // A number beyond the end takes the last line that could be read.
  for (int i = 0; i <= n && paths.ok() && ReadBoundedLine(paths, line, kListPathBytes); ++i) {
    kept = line;
  }
  cache.text = ListTextOf(config.settings, std::move(kept));
  return cache.text;
}

std::string ListTexts::ForEntry(const std::string& entryLine) {
  if (entryLine.find(kFieldListNumber) == std::string::npos) return {};
  const int n = std::atoi(EntryField(entryLine, kFieldListNumber).c_str());
  // Tested before ReadLines, so a number already cached opens no file.
  if (n == cache_.number) return cache_.text;
  ReadLines();
  cache_.number = n;
  std::string kept;
  // With 4 lines, number 9 takes index 3; a negative number gives an empty text.
  if (n >= 0 && !lines_->empty()) kept = (*lines_)[std::min<std::size_t>(n, lines_->size() - 1)];
  cache_.text = ListTextOf(config_.settings, std::move(kept));
  return cache_.text;
}

// Loads the lines before copying, so the copies share one vector that they only read, and each
// thread writes only to its own cache. That cache must outlive the copy.
ListTexts ListTexts::SharingLines(ListTextCache& cache) {
  ReadLines();
  ListTexts copy(config_, cache);
  copy.lines_ = lines_;
  return copy;
}

void ListTexts::ReadLines() {
  if (lines_) return;
  auto lines = std::make_shared<std::vector<std::string>>();
  platform::File paths = OpenListPaths(config_);
  std::string line;
  while (paths.ok() && ReadBoundedLine(paths, line, kListPathBytes)) lines->push_back(line);
  // Set even when the file could not be read: an empty vector then stops further attempts.
  lines_ = std::move(lines);
}

// Component k counted from the end, 0 being the last. What stands before the first backslash is
// never returned: "C:\NET\LOG" gives "NET" for 1 and nothing for 2.
std::string PathComponentFromEnd(std::string_view path, int k) {
  if (k < 0) return {};
  std::size_t end = path.size();
  while (true) {
    std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('\\', end - 1);
    if (slash == std::string_view::npos) return {};
    if (k == 0) return std::string(path.substr(slash + 1, end - slash - 1));
    --k;
    end = slash;
  }
}

bool IsProgramExtension(std::string_view ext) {
  return InTable(kProgramExtensions, ext);
}
bool IsDocumentExtension(std::string_view ext) {
  return InTable(kDocumentExtensions, ext);
}

// Returns 1 and leaves the list as it was when the item and its blank do not fit, else 0.
int AppendItem(std::string& list, std::string_view item) {
  if (list.size() + item.size() + 1 > kContentsBytes) return 1;
  list += item;
  list += ' ';
  return 0;
}

// Programs come first: A.TXT, B.EXE and C.DAT give "B.EXE C.DAT A.TXT ", with the last blank left
// for the caller to trim.
std::string ContentsFromMembers(const std::vector<std::string>& members, const char* name) {
  std::string programs, documents, others;
  // These views point into `members`; the strings `documents` and `others` only measure how much
  // of each kind could fit.
  std::vector<std::string_view> documentItems, otherItems;
  for (const std::string& member : members) {
    if (member.empty()) continue;
    std::size_t dot = member.find('.');
    std::string_view ext = dot == std::string::npos ? std::string_view("   ")
                                                    : std::string_view(member).substr(dot + 1);
    if (IsProgramExtension(ext)) {
      AppendItem(programs, member);
    } else if (IsDocumentExtension(ext)) {
      if (AppendItem(documents, member) == 0) documentItems.push_back(member);
    } else if (AppendItem(others, member) == 0) {
      otherItems.push_back(member);
    }
  }
  // Other kinds before documents; the first item that does not fit ends the text.
  bool full = false;
  for (auto* items : {&otherItems, &documentItems}) {
    for (std::string_view item : *items) {
      // The break leaves only the inner loop, so `full` keeps the documents out as well.
      if (full || AppendItem(programs, item) != 0) {
        full = true;
        break;
      }
    }
  }
  // BuildCard recognises a plain file by its contents being its own name.
  if (programs.empty()) return ToDottedName(std::string(name, strnlen(name, 12)));
  return programs;
}

}  // namespace tovik
