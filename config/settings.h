// The run settings: one field per configuration key, the paths of the command line and the
// work files, and the library-list template table. Single global records of the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tovik {

// The range of MAXFILE: the least is also the default, so that every configuration keeps its
// meaning; the most is what a catalogue of one directory tree may need today.
inline constexpr int kMaxFileLeast = 256;
inline constexpr int kMaxFileMost = 1000000;

struct Settings {
  std::string targetPath = "a:\\";  // DESTDIR, then the command line and the dialog
  std::string workDirectory;        // TEMPDIR or TMP/TEMP; empty or ending in "\"
  std::string cachePath;            // SCANDLIB directory, then + "tovikpsl.tmp"; empty: none
  int DISKNO = -1;                  // -2 typed name, -1 volume label, 0 none, 1-999 number
  int DISKLINE = 3;
  int MRGLEVEL = 1;
  int SEARCH = 1;
  int DIRLINE = 4;
  std::string cardPath = "tmpcard.tvk";  // DESTCARD, then -N and the dialog
  int CLSMODE = 0;
  int CHARS = 0;  // 0 UPPER, 1 LOWER
  int IDLINE = 0;
  int EXTLINE = 0;
  int FORUMDIR = 0;
  int LIBLINE = 0;
  int TEXTCHK = 0;
  int MAXFILE = kMaxFileLeast;
  int LIBCHECK = 1;
  int FULLPATH = 0;
  std::string WILDCARD;
  std::string librarySetNames;  // -L text, comma-separated
  bool librarySetGiven = false;
};

// Work file paths in settings.workDirectory, named by NameWorkFiles.
struct WorkFiles {
  std::string check;      // "tovikDI~.$$$"
  std::string listing;    // "tovikVD~.$$$"
  std::string entries;    // "tovikLB~.$$$"
  std::string pages;      // "tovikPT~.$$$"
  std::string newCards;   // "tovikCD~.$$$"
  std::string listPaths;  // "tovikLN~.$$$"
};

// The work files' names in `directory` (empty, or ending in a separator).
WorkFiles WorkFilesIn(const std::string& directory);

// One kind of library-list entry layout, from a LIB entry of the configuration file.
struct ListTemplate {
  std::array<std::string, 3> lines;          // upper-cased, markers replaced by "*"
  std::array<std::uint8_t, 3> lineLength{};  // byte length of each line
  char kind = '1';                           // '1', '2' or 'V'
  std::uint8_t fColumn = 0;
  std::uint8_t cColumn = 255;
  std::uint8_t cLimit = 255;
  std::uint8_t cWidth = 0;
  std::uint8_t kColumn = 255;
  std::uint8_t kLength = 0;
  std::uint8_t iColumn = 255;
  std::uint8_t iLength = 0;
  std::uint8_t eColumn = 255;
  std::uint8_t eLength = 0;
};

constexpr int kMaxTemplates = 32;

// The LIB entries of the configuration file, in file order.
struct ListTemplates {
  std::array<ListTemplate, kMaxTemplates> table;
  int count = 0;
  int shortestLine = 80;  // the shortest template line, for the quick length test
};

// What start-up fixes for the run: the settings (the scan dialog edits some of them between
// passes), the configuration file's path, the work-file names and the list templates.
struct Configuration {
  Settings settings;
  std::string settingsPath;  // beside the program, "tovik.cfg"
  WorkFiles workFiles;
  ListTemplates templates;
  // Each directory listed by the lister's code in this process rather than by the companion
  // lister's program: for a front-end that reads every disk in a process of its own, where a
  // lister start per directory would cost more than the whole rest of the pass.
  bool listInProcess = false;
  // The passes that read at once in processes of their own, which share the processors among
  // them for the threads that read a directory's files.
  unsigned readingProcesses = 1;
  // Each directory listed by a run of the companion lister's program, instead of by the one
  // copy of this process that lists a whole pass: the way to compare the two listings.
  bool listByProgram = false;
};

// LowerSjis when CHARS is LOWER, otherwise UpperSjis.
void ApplyCharsCase(const Settings& settings, char* text);
void ApplyCharsCase(const Settings& settings, std::string& text);

// Appends "\\" to a directory text unless it already ends in a separator ("\\" or "/", never the
// trail byte of a double-byte character).
void AppendDirectorySeparator(std::string& directory);

// Reads a configuration file into config.settings and config.templates, calling onSyntaxError
// with the number of every bad line. False when the file cannot be opened (nothing is read).
// A value of a setting that the scan dialog edits (DESTDIR, DESTCARD, WILDCARD) longer than
// kDialogValueMax is a syntax error that also names the key in tooLongKey (empty otherwise).
bool ReadSettingsFile(
    const std::string& path, Configuration& config,
    const std::function<void(int lineNumber, const std::string& tooLongKey)>& onSyntaxError);
// Takes a configuration line apart: 1 for a comment or blank line, -1 for a syntax error (no "="
// or nothing after it), 0 for a key/value line. The key is as written (callers upper-case it);
// the value is everything after the first "=", blanks included.
int SplitSetting(const std::string& line, std::string& key, std::string& value);
// Applies the marker letters of one upper-cased template line to `entry` and replaces each
// marker by "*" in `line`. The line is walked byte by byte: the second byte of a double-byte
// character that equals a marker letter is a marker too.
void ParseListTemplate(ListTemplate& entry, std::string& line);

// Longest texts the fields hold (their buffers less the terminator).
constexpr std::size_t kPathMax = 79;
// Longest value a scan dialog field gives back whole (its editor has 39 cells). The settings
// the dialog edits are refused at start-up when longer, since the dialog would cut them into
// another name.
constexpr std::size_t kDialogValueMax = 39;

}  // namespace tovik
