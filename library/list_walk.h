// Where the library lists are found and how they are walked: LIBPATH lines of the
// configuration file, indirect list files ("@"), library set files ("&" and the -L names).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "library/entry_writer.h"
#include "library/library.h"
#include "library/library_record.h"
#include "library/list_lines.h"
#include "platform/file.h"
#include "ui/stage_ui.h"

namespace tovik {

// Longest list path or pattern the walk deals in (a 160-byte buffer less its terminator).
constexpr std::size_t kListPathMax = 159;

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// Replaces each "%NAME%" by the variable's value (nothing when it is unset or its name is
// longer than 31 bytes); an unclosed "%" drops the rest. The result is cut to 159 bytes,
// keeping double-byte characters whole.
std::string ExpandEnvironment(const std::string& value, const EnvLookup& lookup);

// NextListPattern: one walk over the configuration file (rewound by the caller), giving the
// list paths and patterns in order: LIBPATH lines in file order; for "@" the lines of its file;
// for "&" each set of `setNames` in order with the lines of its file.
class ListPatternWalk {
 public:
  ListPatternWalk(platform::File& config, std::string setNames, EnvLookup lookup);
  // False when the walk is over.
  bool Next(std::string& pattern);

 private:
  platform::File& config_;
  std::string setNames_;
  EnvLookup lookup_;
  std::optional<platform::File> open_;  // the indirect list file or set file being read
  std::string setDirectory_;
  std::size_t nextSetName_ = std::string::npos;  // npos: no set names to visit
};

// What a load from the lists keeps while it reads one list after another.
struct ListLoad {
  explicit ListLoad(EntryWriter& writer) : entries(writer) {}
  EntryWriter& entries;          // the entry work file being written
  std::string listNumberText;    // decimal number of the list being read, for its entry lines
  int currentTemplate = 0;       // the template that matched last; 0 at the start of every list
  std::vector<char> readBuffer;  // the lists are read through it one after another
};

// Check mode: walks all list files and fills `stats`, reading none of them.
void ReadLibraryLists(const Configuration& config, StageUi& ui, platform::File& configFile,
                      ListStats& stats);
// Load mode: as the check, and also fills the list-path work file, reads the entries of every
// list into the library (ParseListFile) and finally writes the last page.
void ReadLibraryLists(const Configuration& config, Library& library, StageUi& ui,
                      platform::File& configFile, ListLoad& load, ListStats& stats);
// Reads one list file's entries into the library; a file that cannot be opened adds nothing,
// and one that fails to be read ends where it failed.
void ParseListFile(const Configuration& config, Library& library, StageUi& ui, ListLoad& load,
                   const std::string& path);
// Loads the library from the lists: fresh pages, list-path and entry work files. The lists are
// read in blocks of `readBytes`.
void BuildLibraryFromLists(const Configuration& config, Library& library, StageUi& ui,
                           platform::File& configFile, ListStats& stats,
                           std::size_t readBytes = kListReadBytes);

}  // namespace tovik
