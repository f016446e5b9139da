// The command line of tovik-batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovik::batch {

// How the disks of a run are named.
enum class DiskNameRule { Label, File, Number };

struct Options {
  std::optional<std::string> cardPath;  // --card, as given (host or DOS path)
  std::optional<int> level;             // --level
  std::optional<std::string> setNames;  // --sets
  DiskNameRule diskNames = DiskNameRule::Label;
  int firstNumber = 0;                    // --disk-name NUMBER
  unsigned jobs = 1;                      // --jobs
  bool quiet = false;                     // --quiet
  std::optional<std::string> configPath;  // --config, a host path
  std::vector<std::string> targets;       // as given
  bool listPartitions = false;            // --list-partitions: targets are images
  bool help = false;
  bool version = false;
};

// What went wrong with a command line: the message's kind and the word it names.
struct UsageError {
  enum class Kind {
    UnknownOption,  // detail: the option
    MissingValue,   // detail: the option
    BadValue,       // detail: the option; value: what was given
    NoTarget,
    NumbersPastLimit,  // value: the first number
  } kind;
  std::string detail;
  std::string value;
};

// The arguments after the program name, GNU style: long options with "=" or a separate value,
// -j N, -q, -h, -V, and "--" before targets that begin with "-".
struct ParsedOptions {
  Options options;
  std::optional<UsageError> error;
};
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The most disk numbers can reach: the number field of a card has three columns.
constexpr int kLastDiskNumber = 999;
// The most targets read at once.
constexpr unsigned kMaxJobs = 64;

}  // namespace tovik::batch
