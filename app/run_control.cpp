#include "app/run_control.h"

#include "app/sjis_literal.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace tovik {

std::string exitMessage;
std::vector<std::uint8_t> libraryBlock;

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
  FailWork("テンポラリファイルがオープンできません");
}

}  // namespace tovik
