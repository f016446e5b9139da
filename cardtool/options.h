// The command line of tovik-cards.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovik::cardtool {

enum class Command { Find, Export, Check };

struct Options {
  Command command = Command::Find;
  std::vector<std::string> cardFiles;     // find: --card (repeated); export, check: operands
  bool deleted = false;                   // --deleted: the deletion files too
  std::optional<std::string> disk;        // find --disk
  std::vector<std::string> textWords;     // find --text (blank-separated words)
  std::optional<std::string> pattern;     // find PATTERN
  std::optional<std::string> format;      // --format
  std::optional<std::string> output;      // export --output
  std::optional<std::string> configPath;  // --config
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::optional<std::string> error;  // what is wrong, in a few words naming the argument
};

// The arguments after the program name: the command first (find, export, check; --config may
// come before it), then GNU style options ("--opt=value" or "--opt value") and operands; "--"
// ends the options.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace tovik::cardtool
