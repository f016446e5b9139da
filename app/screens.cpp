/*
 * Draws the fixed screens at hard-coded positions and runs the two prompts that loop until an
 * accepted key arrives. The quit box and the disk-error box both lie within rows 16 to 22, the
 * area ClearMessageArea blanks, so they overwrite each other and whatever else stands there. No
 * state is kept between calls.
 */
#include "app/screens.h"

#include <iterator>
#include <string>

#include "app/sjis_literal.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/exit_request.h"

namespace tovik {

namespace {

// Ending the run from the disk-error prompt is a failure of the run, not a normal end.
constexpr int kAbortStatus = 1;

// Messages of the operating system's critical-error codes 0-12.
constexpr const char* kCriticalMessages[] = {
    "書き込み禁止です",
    "ユニットが存在しません",
    "ドライブの準備ができていません",
    "コマンドが違います",
    "CRCエラーが発生しました",
    "ドライブリクエストが異常です",
    "シークエラーが発生しました",
    "メディアタイプが存在しません",
    "セクタが見つかりません",
    "用紙がありません",
    "書き込み禁止です",
    "読み出しができません",
    "ディスクの不良です",
};
// Codes without a slot of their own.
constexpr const char* kUnknownCriticalError = "不明なディスクエラーです";

// Codes outside a-z pass unchanged, so control keys can share a switch with letters: 'q' (0x71)
// becomes 'Q' (0x51), 0x1B stays 0x1B.
int UpperAscii(int key) {
  return key >= 'a' && key <= 'z' ? key - 0x20 : key;
}

}  // namespace

void ShowTitleScreen() {
  ConWrite("\x1b[2J");
  SetCursorShown(0);
  DrawBox(5, 0, 73, 3, 5);
  DrawBox(1, 4, 78, 15, 4);
  PrintAt(12, 1, 6, Sjis("☆Velmora トヴィク(ﾄｳﾞｨｸ) カードユーティリティ"));
  PrintAt(58, 1, 6, "v1.31");
  PrintAt(49, 2, 6, "(C) tovik developers");
  ClearMessageArea();
}

// The box is still on screen on return; clearing it is left to the caller.
int ConfirmQuit() {
  DrawBox(18, 18, 62, 22, 5);
  PrintAt(21, 19, 7, Sjis("トヴィクカードユーティリティを終了しますか"));
  const std::string line = Sjis("Y:終了     N:中止");
  // Doubles as highlight and result: Enter pressed at once returns 0, which quits.
  int choice = 0;
  for (;;) {
    DrawChoiceLine(31, 21, 7, line.c_str(), choice);
    const int key = UpperAscii(FlushAndGetKey());
    // With two choices, either direction key just flips 0 and 1.
    if (key == 0x13 || key == 0x04) choice = 1 - choice;
    switch (key) {
      case 0x0D:
        return choice;
      case 'Y':
      case 'Q':
        // Moves the highlight to the answer typed, which may not be the one marked.
        DrawChoiceLine(31, 21, 7, line.c_str(), 0);
        return 0;
      case 'N':
      case ' ':
        DrawChoiceLine(31, 21, 7, line.c_str(), 1);
        return 1;
      case 0x1B:
        return 1;
      default:
        break;
    }
  }
}

void ShowQuitHint() {
  ShowMessage(Sjis("TOVIK終了は[ESC]").c_str(), 4);
}

// The message is passed on unconverted, unlike the literals here.
void ShowErrorPause(const char* message) {
  ShowMessage(message, 2);
  ConsoleCue();
  WaitKeyOrTimeout(10);
  ClearMessageArea();
}

void ClearMessageArea() {
  const std::string blanks(79, ' ');
  for (int y = 16; y <= 22; ++y) PrintAt(0, y, 7, blanks);
}

platform::CriticalAnswer OnCriticalError(int code) {
  // Only the low byte selects the text: 0x0102 gives entry 2, while 13 and above get the fallback.
  const int errorCode = code & 0xFF;
  const std::string message =
      Sjis(errorCode < static_cast<int>(std::size(kCriticalMessages)) ? kCriticalMessages[errorCode]
                                                                      : kUnknownCriticalError);
  const std::string prompt = Sjis("中止<a>   もう一度<r> ");
  for (;;) {
    DrawBox(15, 18, 64, 21, 2);
    PrintAt(25, 19, 7, message);
    PrintAt(28, 20, 7, prompt);
    const int key = ReadKey();
    // Control codes are not echoed, as they could move the cursor.
    if (key >= 0x20 && key < 0x7F) PutText(std::string(1, static_cast<char>(key)));  // the echo
    DrawBox(15, 18, 64, 22, 0);
    if (key == 'r' || key == 'R') return platform::CriticalAnswer::Retry;
    // The entry point catches this and runs Shutdown: screen cleared, keys restored, work
    // files deleted.
    if (key == 'a' || key == 'A') throw ExitRequest{kAbortStatus};
  }
}

}  // namespace tovik
