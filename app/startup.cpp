#include "app/startup.h"

#include <optional>
#include <string>

#include "app/sjis_literal.h"
#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/signal_cleanup.h"
#include "platform/system.h"
#include "text/encoding.h"

namespace tovik {

namespace {

// Every work-file name has 12 bytes.
constexpr std::size_t kWorkNameLength = 12;

[[noreturn]] void RefuseStart(const std::string& utf8Message) {
  platform::WriteStderr(Sjis(utf8Message.c_str()));
  throw ExitRequest{1};
}

std::string ArgumentText(const std::string& utf8) {
  std::optional<std::string> cp932 = Utf8ToCp932(utf8);
  if (!cp932) RefuseStart("tovik:引数にシフトJISで表せない文字があります\n");
  return *cp932;
}

// A value the scan dialog edits: one longer than its field would come back from it cut.
std::string DialogValue(const std::string& text, const char* utf8Name) {
  if (text.size() > kDialogValueMax) {
    RefuseStart(std::string("tovik:") + utf8Name + "が長すぎます(" +
                std::to_string(kDialogValueMax) + "バイトまで)\n");
  }
  return text;
}

}  // namespace

void ParseCommandLine(Settings& settings, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string text = ArgumentText(arg);
    if (text.empty() || (text[0] != '-' && text[0] != '/')) {
      settings.targetPath = DialogValue(text, "dir(対象ドライブ/ディレクトリ)");
      continue;
    }
    char option = text.size() > 1 ? text[1] : '\0';
    if (option == 'N' || option == 'n') {
      settings.cardPath = DialogValue(text.substr(2), "-N(カードファイル名)");
    } else if (option == 'L' || option == 'l') {
      settings.librarySetNames = DialogValue(text.substr(2), "-L(ライブラリセット)");
      settings.librarySetGiven = true;
    } else {
      PrintUsage();
      throw ExitRequest{1};
    }
  }
}

void PrintUsage() {
  platform::WriteStderr(
      Sjis("\nVelmora トヴィク  カードユーティリティ v1.31  (C) the tovik developers\n"));
  platform::WriteStderr(Sjis("Usage: tovik [-Nカードファイル名] [-Lライブラリセット] [dir]\n"));
}

void NameWorkFiles(Configuration& config) {
  Settings& settings = config.settings;
  WorkFiles& workFiles = config.workFiles;
  const std::string& dir = settings.workDirectory;
  if (dir.size() + kWorkNameLength > kPathMax) {
    RefuseStart("tovik:テンポラリのディレクトリ名が長すぎます\n");
  }
  workFiles = WorkFilesIn(dir);
  platform::RemoveOnFatalSignal({workFiles.check, workFiles.listing, workFiles.entries,
                                 workFiles.pages, workFiles.newCards, workFiles.listPaths});
  if (!settings.cachePath.empty()) {
    if (settings.cachePath.size() + kWorkNameLength > kPathMax) {
      RefuseStart("tovik:SCANDLIBのディレクトリ名が長すぎます\n");
    }
    settings.cachePath += "tovikpsl.tmp";
  }
  DeleteWorkFiles(config);
}

void DeleteWorkFiles(const Configuration& config) {
  // Only names of the work-file pattern, only normal files, and no command interpreter. The
  // work directory may be shared (/tmp): a name that is a symbolic link or belongs to another
  // user is not this run's work file, so it is left alone.
  if (config.workFiles.check.empty()) return;  // not named yet: none of them is this run's
  const std::string& dir = config.settings.workDirectory;
  for (const platform::DirEntry& entry : platform::FindFiles(dir + "tovik??~.$$$", 0)) {
    const std::string path = dir + entry.name;
    if (!platform::OpenWorkFile(path, platform::OpenMode::Read, platform::Translation::Binary)
             .ok()) {
      continue;
    }
    platform::RemoveFile(path);
  }
}

std::string ForeignWorkFileLine(const std::string& dosPath) {
  if (dosPath.empty()) return "";
  std::optional<std::string> host = platform::ForeignWorkFile(dosPath);
  if (!host) return "";
  // The host path is what the user can remove; the DOS path when CP932 cannot hold it.
  std::optional<std::string> shown = Utf8ToCp932(*host);
  return Sjis("tovik:テンポラリファイル ") + (shown ? *shown : dosPath) +
         Sjis(" は他のユーザーのものかリンクなので使えません\n");
}

}  // namespace tovik
