#include "cardtool/options.h"

namespace tovik::cardtool {

namespace {

bool TakesValue(Command command, const std::string& name) {
  if (name == "config" || name == "format") return true;
  if (command == Command::Find) return name == "card" || name == "disk" || name == "text";
  if (command == Command::Export) return name == "output";
  return false;
}

bool IsFlag(Command command, const std::string& name) {
  if (name == "help" || name == "version") return true;
  return name == "deleted" && command != Command::Check;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end - start));
    at = end == std::string::npos ? text.size() : end;
  }
  return words;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  auto fail = [&](std::string what) {
    parsed.error = std::move(what);
    return parsed;
  };
  std::size_t i = 0;
  // --config may also come before the command, as an option of the program.
  while (i < args.size() && args[i].rfind("--config", 0) == 0) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--config needs a value");
      o.configPath = args[i + 1];
      i += 2;
    } else if (args[i].rfind("--config=", 0) == 0 && args[i].size() > 9) {
      o.configPath = args[i].substr(9);
      ++i;
    } else {
      return fail("unknown option " + args[i]);
    }
  }
  if (i >= args.size()) return fail("no command (find, export or check)");
  const std::string& first = args[i];
  if (first == "--help" || first == "-h") {
    o.help = true;
    return parsed;
  }
  if (first == "--version" || first == "-V") {
    o.version = true;
    return parsed;
  }
  if (first == "find") {
    o.command = Command::Find;
  } else if (first == "export") {
    o.command = Command::Export;
  } else if (first == "check") {
    o.command = Command::Check;
  } else {
    return fail("unknown command '" + first + "'");
  }
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (++i; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name, value;
    bool hasValue = false;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq != std::string::npos) value = arg.substr(eq + 1), hasValue = true;
    } else if (arg == "-h") {
      name = "help";
    } else if (arg == "-V") {
      name = "version";
    } else {
      return fail("unknown option " + arg);
    }
    if (IsFlag(o.command, name)) {
      if (hasValue) return fail("--" + name + " takes no value");
      if (name == "help") o.help = true;
      if (name == "version") o.version = true;
      if (name == "deleted") o.deleted = true;
      continue;
    }
    if (!TakesValue(o.command, name)) return fail("unknown option --" + name);
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("--" + name + " needs a value");
      value = args[++i];
    }
    if (value.empty()) return fail("--" + name + " needs a value");
    if (name == "config") o.configPath = value;
    if (name == "format") o.format = value;
    if (name == "card") o.cardFiles.push_back(value);
    if (name == "disk") o.disk = value;
    if (name == "text")
      for (std::string& word : Words(value)) o.textWords.push_back(std::move(word));
    if (name == "output") o.output = value;
  }
  if (o.help || o.version) return parsed;
  switch (o.command) {
    case Command::Find:
      if (operands.size() > 1) return fail("more than one PATTERN");
      if (!operands.empty()) o.pattern = operands[0];
      if (!o.pattern && !o.disk && o.textWords.empty())
        return fail("nothing to find: give a PATTERN, --disk or --text");
      break;
    case Command::Export:
      if (!o.format) return fail("export needs --format");
      if (operands.empty()) return fail("no card file");
      o.cardFiles = operands;
      break;
    case Command::Check:
      if (o.format) return fail("check takes no --format");
      if (operands.empty()) return fail("no card file");
      o.cardFiles = operands;
      break;
  }
  return parsed;
}

}  // namespace tovik::cardtool
