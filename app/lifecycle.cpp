#include "app/lifecycle.h"

#include <new>
#include <string>

#include "app/screens.h"
#include "app/sjis_literal.h"
#include "app/startup.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "library/library.h"
#include "platform/exit_request.h"
#include "platform/system.h"
#include "scan/file_table.h"

namespace tovik {

namespace {

constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kProbeSpareRecords = 8192;

// A terminal type that is shown in a message: printable ASCII, as terminfo names are.
std::string ShownType(const std::string& type) {
  for (char c : type)
    if (c < 0x21 || c > 0x7E) return "?";
  return type;
}

std::string RefusalMessage(const TerminalRefused& refused) {
  switch (refused.reason) {
    case TerminalRefused::Reason::NoTerminal:
      return Sjis("tovik:キー入力と画面に使える端末がありません\n");
    case TerminalRefused::Reason::UnknownType:
      if (refused.type.empty()) return Sjis("tovik:端末の種類(TERM)が設定されていません\n");
      return Sjis("tovik:端末の種類 TERM=") + ShownType(refused.type) + Sjis(" が分かりません\n");
    case TerminalRefused::Reason::NoCursorAddressing:
      break;
  }
  return Sjis("tovik:端末 TERM=") + ShownType(refused.type) +
         Sjis(" はカーソルを動かせないため画面を表示できません\n");
}

}  // namespace

bool RunBegun(const Run& run) {
  return run.takeover.begun;
}

void RedefineKeys(Takeover& takeover) {
  for (int i = 0; i < kSpecialKeyCount; ++i) {
    GetKeyDefinition(kSpecialKeys[i].serviceCode, takeover.savedKeys[i]);
    const char definition[2] = {kSpecialKeys[i].definition, '\0'};
    SetKeyDefinition(kSpecialKeys[i].serviceCode, definition);
  }
  takeover.keysRedefined = true;
}

void RestoreKeys(Takeover& takeover) {
  if (!takeover.keysRedefined) return;
  for (int i = 0; i < kSpecialKeyCount; ++i) {
    SetKeyDefinition(kSpecialKeys[i].serviceCode, takeover.savedKeys[i]);
  }
  takeover.keysRedefined = false;
}

bool ProbeMemory(std::size_t bytes) {
  // A direct call of the allocation function, which unlike a new-expression is never elided.
  void* block = ::operator new(bytes, std::nothrow);
  if (block == nullptr) return false;
  ::operator delete(block);
  return true;
}

void AllocateTables(Run& run, bool (*probe)(std::size_t bytes)) {
  // The probe asks for both tables and room to spare, so the run never starts short of memory.
  const int maxFile = run.config.settings.MAXFILE;
  std::size_t records = static_cast<std::size_t>(maxFile) + kProbeSpareRecords;
  if (!probe(records * kRecordBytes)) {
    run.exitMessage = Sjis("tovik:メモリ不足のため起動できません");
    ConsoleCue();
    throw ExitRequest{1};
  }
  run.library.block.assign(kLibraryBlockBytes, 0);
  AllocateFileTable(run.pass.fileTable, maxFile);
}

void BeginRun(Run& run, void (*startConsole)()) {
  run.takeover = Takeover{};
  run.takeover.begun = true;
  platform::SetCriticalErrorHandler([&run](int code) { return run.ui.DiskError(code); });
  SetBreakCheck(0);
  try {
    startConsole();
  } catch (const TerminalRefused& refused) {
    run.exitMessage = RefusalMessage(refused);
    throw ExitRequest{1};
  }
  run.takeover.consoleStarted = true;
  RedefineKeys(run.takeover);
  AllocateTables(run);
}

void Shutdown(Run& run) {
  // Files are closed by their owners; what remains is the run-wide state, given back once.
  Takeover& takeover = run.takeover;
  if (takeover.begun && !takeover.shutDown) {
    takeover.shutDown = true;
    // A disk error while cleaning up just fails; the prompt would have no screen to stand on.
    platform::SetCriticalErrorHandler(nullptr);
    RestoreKeys(takeover);
    SetBreakCheck(1);
    DeleteWorkFiles(run.config);
    // Without the terminal, the clearing sequence would go to the standard output as text.
    if (takeover.consoleStarted) {
      SetCursorShown(1);
      ConWrite("\x1b[2J");
      StopTerminalConsole();
    }
  }
  if (!run.exitMessage.empty()) platform::WriteStderr(run.exitMessage);
  run.exitMessage.clear();
}

void ShowRunFinished() {
  ShowMessage(Sjis("カードファイル作成終了 どれかキーを押してください").c_str(), 6);
  ConsoleCue();
  FlushAndGetKey();
  ClearMessageArea();
}

}  // namespace tovik
