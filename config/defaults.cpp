#include "config/defaults.h"

#include <optional>

#include "platform/dos_path.h"
#include "platform/system.h"

namespace tovik {

namespace {

std::optional<std::string> WorkDirectoryFromEnvironment() {
  for (const char* name : {"TMP", "TEMP"}) {
    std::optional<std::string> value = platform::GetEnv(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

void SetDefaultPaths(Configuration& config, const std::string& ownPath) {
  platform::PathParts own = platform::SplitPath(ownPath);
  Settings& settings = config.settings;
  settings.cardPath = "tmpcard.tvk";
  config.settingsPath = own.drive + own.dir + "tovik.cfg";
  settings.workDirectory.clear();
  if (std::optional<std::string> directory = WorkDirectoryFromEnvironment()) {
    settings.workDirectory = *directory;
    AppendDirectorySeparator(settings.workDirectory);
  }
}

}  // namespace tovik
