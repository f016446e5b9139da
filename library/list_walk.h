// Where the library lists are found and how they are walked: LIBPATH lines of the
// configuration file, indirect list files ("@"), library set files ("&" and the -L names).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "library/library_record.h"
#include "platform/file.h"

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

enum class WalkMode { Check, Load };

// The decimal number of the list being read, written into entry lines.
extern std::string listNumberText;
// The template that matched last; 0 at the start of every list file.
extern int currentTemplate;

// Walks all list files and fills `stats`; in load mode also the list-path work file, the
// entries of every list (ParseListFile) and finally the last page.
void ReadLibraryLists(platform::File& config, WalkMode mode, ListStats& stats);
// Reads one list file's entries into the library; a file that cannot be read adds nothing.
void ParseListFile(const std::string& path);
// Loads the library from the lists: fresh pages, list-path and entry work files.
void BuildLibraryFromLists(platform::File& config, ListStats& stats);

}  // namespace tovik
