#include "app/run_control.h"

#include <optional>

#include "app/sjis_literal.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/file.h"
#include "text/encoding.h"

namespace tovik {

std::string exitMessage;
Library runLibrary;
std::vector<std::uint8_t>& libraryBlock = runLibrary.block;
std::uint32_t& libraryRecordCount = runLibrary.recordCount;
bool& libraryReloadPending = runLibrary.reloadPending;

namespace {

[[noreturn]] void FailWork(const char* utf8Message) {
  ShowMessage(Sjis(utf8Message).c_str(), 2);
  ConsoleCue();
  FlushAndGetKey();
  throw ExitRequest{1};
}

}  // namespace

void FailWorkWrite(platform::IoError error) {
  if (error == platform::IoError::DiskFull)
    FailWork("テンポラリの容量が足りません TOVIKを終了します");
  FailWork("テンポラリファイルの書き込みができません");
}

void FailWorkOpen() {
  for (const std::string* path : {&workFiles.check, &workFiles.listing, &workFiles.entries,
                                  &workFiles.pages, &workFiles.newCards, &workFiles.listPaths}) {
    exitMessage = ForeignWorkFileLine(*path);
    if (!exitMessage.empty()) break;
  }
  FailWork("テンポラリファイルがオープンできません");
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
