#include "app/console_ui.h"

#include <algorithm>
#include <string>

#include "app/screens.h"
#include "app/sjis_literal.h"
#include "app/startup.h"
#include "config/settings.h"
#include "console/activity_mark.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/exit_request.h"
#include "scan/scan_texts.h"

namespace tovik {

namespace {

int DecimalDigits(std::uint32_t value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// A count field of five places, as the console service counted; a larger count takes the
// places it needs to the left of them.
int CountWidth(std::uint32_t value) {
  return std::max(5, DecimalDigits(value));
}

[[noreturn]] void FailWork(const char* utf8Message) {
  ShowMessage(Sjis(utf8Message).c_str(), 2);
  ConsoleCue();
  FlushAndGetKey();
  throw ExitRequest{1};
}

}  // namespace

void ConsoleUi::Message(const std::string& text, int colour) {
  ShowMessage(text.c_str(), std::uint16_t(colour));
}

void ConsoleUi::MessageAt(const std::string& text, int row, int colour) {
  ShowMessageAt(text.c_str(), row, std::uint16_t(colour));
}

void ConsoleUi::ClearRows(int first, int last) {
  const std::string blanks(79, ' ');
  for (int row = first; row <= last; ++row) PrintAt(0, row, 7, blanks);
}

void ConsoleUi::ClearMessages() {
  ClearMessageArea();
}

void ConsoleUi::ShowCount(RunningCount which, std::uint32_t value) {
  SetTextAttr(7);
  switch (which) {
    case RunningCount::FilesFound: {
      // It ends on the messages' "0" at column 52; the blanks before it make room.
      const int width = CountWidth(value);
      GotoXY(53 - width, 19);
      PutULong(value, width);
      break;
    }
    case RunningCount::RecordsLoaded:
      GotoXY(51, 21);
      PutULong(value, 6);
      break;
    case RunningCount::RecordsMatched:
      GotoXY(51, 19);
      PutULong(value, 6);
      break;
  }
}

void ConsoleUi::ShowActivity(bool hollow) {
  ShowActivityMark(hollow);
}

void ConsoleUi::Cue() {
  ConsoleCue();
}

void ConsoleUi::Pause(int seconds) {
  if (seconds <= 0) {
    FlushAndGetKey();
  } else {
    WaitKeyOrTimeout(seconds);
  }
}

QuitPoll ConsoleUi::PollQuit() {
  // The stages poll every few items; the terminal is asked every few milliseconds.
  if (!escPacer_.Due() || !EscPressed()) return QuitPoll::NoKey;
  return ConfirmQuit() == 0 ? QuitPoll::Quit : QuitPoll::GoOn;
}

bool ConsoleUi::EscapeWithin(int milliseconds) {
  return KeyWaitingWithin(milliseconds) && EscPressed();
}

void ConsoleUi::ShowOverflow(unsigned fileCount) {
  DrawBox(12, 17, 66, 21, 2);
  PrintAt(16, 18, 7, scan_texts::kOverflowLine1);
  if (fileCount > unsigned(kMaxFileMost)) {
    // No MAXFILE holds the disk: the advice is one the user can follow.
    PrintAt(16, 19, 7, scan_texts::kOverflowPastMost2);
    PrintAt(16, 20, 7, scan_texts::kOverflowPastMost3);
  } else {
    // A count wider than the five blanks moves the line's start left, so that the text after
    // the count stays where it is in the box.
    constexpr std::size_t kCountAt = 26;  // the blanks after "tovik.cfgのmaxfileの項目に"
    const int wider = CountWidth(fileCount) - 5;
    std::string line = scan_texts::kOverflowLine2;
    line.insert(kCountAt, std::size_t(wider), ' ');
    PrintAt(16 - wider, 19, 7, line);
    PrintAt(16, 20, 7, scan_texts::kOverflowLine3);
    SetTextAttr(7);
    GotoXY(42 - wider, 19);
    PutULong(fileCount, 5 + wider);
  }
  FlushAndGetKey();
}

void ConsoleUi::ShowFailureBox(const std::string& first,
                               const std::function<std::string()>& second) {
  DrawBox(11, 18, 68, 21, 2);
  PrintAt(15, 19, 7, first);
  PrintAt(15, 20, 7, second());
  WaitKeyOrTimeout(60);
}

void ConsoleUi::PlaceCursorForChild() {
  ConWrite("\x1b[17;1H");
}

void ConsoleUi::FailWorkOpen() {
  for (const std::string* path : {&workFiles_.check, &workFiles_.listing, &workFiles_.entries,
                                  &workFiles_.pages, &workFiles_.newCards, &workFiles_.listPaths}) {
    exitMessage_ = ForeignWorkFileLine(*path);
    if (!exitMessage_.empty()) break;
  }
  FailWork("テンポラリファイルがオープンできません");
}

void ConsoleUi::FailWorkWrite(platform::IoError error) {
  if (error == platform::IoError::DiskFull)
    FailWork("テンポラリの容量が足りません TOVIKを終了します");
  FailWork("テンポラリファイルの書き込みができません");
}

platform::CriticalAnswer ConsoleUi::DiskError(int code) {
  return OnCriticalError(code);
}

}  // namespace tovik
