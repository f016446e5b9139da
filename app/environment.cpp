#include "app/environment.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/sjis_literal.h"
#include "config/settings.h"
#include "console/screen.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/system.h"

namespace tovik {

namespace {

using platform::IoError;

// False after reporting. The three files are open at the same time, as a pass holds them.
bool CheckWorkFiles(const WorkFiles& workFiles) {
  std::vector<platform::File> files;
  for (const std::string* path : {&workFiles.check, &workFiles.listing, &workFiles.entries}) {
    files.push_back(
        platform::OpenWorkFile(*path, platform::OpenMode::Append, platform::Translation::Text));
  }
  bool tooManyOpen = false, failed = false;
  for (const platform::File& file : files) {
    failed = failed || !file.ok();
    tooManyOpen = tooManyOpen || file.error() == IoError::TooManyOpen;
  }
  if (tooManyOpen) {
    platform::WriteStderr(Sjis("CONFIG.SYSのFILESの数が足りません\n"));
  } else if (failed) {
    platform::WriteStderr(Sjis("テンポラリのディレクトリかファイルの指定に誤りがあります\n"));
    for (const std::string* path : {&workFiles.check, &workFiles.listing, &workFiles.entries})
      platform::WriteStderr(ForeignWorkFileLine(*path));
  }
  return !failed;
}

bool CheckCardFile(const Settings& settings) {
  platform::File card(settings.cardPath, platform::OpenMode::ReadWrite,
                      platform::Translation::Binary);
  // A card file that does not exist yet, or lies in a missing directory, is no failure here.
  if (!card.ok() && card.error() == IoError::AccessDenied) {
    platform::WriteStderr(Sjis("カードファイルに書き込みができません\n"));
    return false;
  }
  return true;
}

// The version query answers at once; one that does not is no lister the program can use.
constexpr std::chrono::seconds kVersionQueryLimit{5};

bool CheckLister() {
  std::optional<std::string> lister = platform::FindCompanionProgram("arkliz");
  platform::RunOptions options;
  options.discardStdout = true;
  options.quietLimit = kVersionQueryLimit;
  if (lister && platform::RunProgram(*lister, {"-v"}, options) == kListerVersionStatus) {
    return true;
  }
  platform::WriteStderr(Sjis("arkliz.comのバージョンが違います。\n"));
  platform::WriteStderr(Sjis("tvk135f.lzh に同梱されている、arkliz v1.1 を使用してください。\n"));
  return false;
}

}  // namespace

void CheckEnvironment(const Configuration& config) {
  // Every check runs, so that one start lists every problem.
  bool workFilesOk = CheckWorkFiles(config.workFiles);
  bool cardFileOk = CheckCardFile(config.settings);
  bool listerOk = CheckLister();
  if (workFilesOk && cardFileOk && listerOk) return;
  ConsoleCue();
  throw ExitRequest{1};
}

}  // namespace tovik
