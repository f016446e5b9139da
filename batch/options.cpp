#include "batch/options.h"

#include <cstdlib>

namespace tovik::batch {

namespace {

std::optional<long> Number(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::strtol(text.c_str(), nullptr, 10);
}

// Applies one option with its value; false when the value is not one the option takes.
bool Apply(Options& o, const std::string& name, const std::string& value) {
  if (name == "card") {
    if (value.empty()) return false;
    o.cardPath = value;
  } else if (name == "level") {
    std::optional<long> n = Number(value);
    if (!n || *n > 3) return false;
    o.level = int(*n);
  } else if (name == "sets") {
    o.setNames = value;
  } else if (name == "disk-name") {
    if (value == "label") {
      o.diskNames = DiskNameRule::Label;
    } else if (value == "file") {
      o.diskNames = DiskNameRule::File;
    } else {
      std::optional<long> n = Number(value);
      if (!n || *n < 1 || *n > kLastDiskNumber) return false;
      o.diskNames = DiskNameRule::Number;
      o.firstNumber = int(*n);
    }
  } else if (name == "jobs") {
    std::optional<long> n = Number(value);
    if (!n || *n < 1 || *n > long(kMaxJobs)) return false;
    o.jobs = unsigned(*n);
  } else if (name == "config") {
    if (value.empty()) return false;
    o.configPath = value;
  }
  return true;
}

bool TakesValue(const std::string& name) {
  return name == "card" || name == "level" || name == "sets" || name == "disk-name" ||
         name == "jobs" || name == "config";
}

bool IsFlag(const std::string& name) {
  return name == "quiet" || name == "help" || name == "version" || name == "list-partitions";
}

void SetFlag(Options& o, const std::string& name) {
  if (name == "quiet") o.quiet = true;
  if (name == "help") o.help = true;
  if (name == "version") o.version = true;
  if (name == "list-partitions") o.listPartitions = true;
}

// The long name of a short option, "" when there is none.
std::string LongName(char letter) {
  switch (letter) {
    case 'j':
      return "jobs";
    case 'q':
      return "quiet";
    case 'h':
      return "help";
    case 'V':
      return "version";
    default:
      return "";
  }
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  auto fail = [&](UsageError::Kind kind, std::string detail, std::string value = "") {
    parsed.error = UsageError{kind, std::move(detail), std::move(value)};
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.targets.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name, value, shown;
    bool hasValue = false;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      shown = "--" + name;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else {
      name = LongName(arg[1]);
      shown = arg.substr(0, 2);
      if (name.empty()) return fail(UsageError::Kind::UnknownOption, arg);
      if (arg.size() > 2) {
        if (!TakesValue(name)) return fail(UsageError::Kind::UnknownOption, arg);
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (IsFlag(name)) {
      if (hasValue) return fail(UsageError::Kind::BadValue, shown, value);
      SetFlag(o, name);
      continue;
    }
    if (!TakesValue(name)) return fail(UsageError::Kind::UnknownOption, shown);
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail(UsageError::Kind::MissingValue, shown);
      value = args[++i];
    }
    if (!Apply(o, name, value)) return fail(UsageError::Kind::BadValue, shown, value);
  }
  if (o.help || o.version) return parsed;
  if (o.targets.empty()) return fail(UsageError::Kind::NoTarget, "");
  if (o.diskNames == DiskNameRule::Number && !o.listPartitions &&
      o.firstNumber + long(o.targets.size()) - 1 > kLastDiskNumber) {
    return fail(UsageError::Kind::NumbersPastLimit, "--disk-name", std::to_string(o.firstNumber));
  }
  return parsed;
}

}  // namespace tovik::batch
