// A small program on the terminal console for the end-to-end harness: draws a box with a
// Japanese title, then shows the bytes of every key it reads until "q".
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/backend.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
  using namespace tovik;
  const bool redefine = argc > 1 && std::strcmp(argv[1], "--redefine") == 0;
  StartTerminalConsole();
  SetBreakCheck(0);
  if (redefine) {
    SetKeyDefinition(0x001E, "\x05");
    SetKeyDefinition(0x001D, "\x13");
    SetKeyDefinition(0x8017, "\x17");
  }
  ConWrite("\x1b[2J");
  SetCursorShown(0);
  DrawBox(1, 4, 78, 15, 4);
  PrintAt(12, 1, 6, Utf8ToCp932("☆probe 漢字テスト").value_or("?"));
  PrintAt(3, 6, 7, "READY PID " + std::to_string(getpid()) + " END");
  std::string shown;
  for (;;) {
    const int key = ReadKey();
    if (key == 'q') break;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", key);
    shown += hex;
    if (shown.size() > 60) shown.erase(0, 3);
    PrintAt(3, 8, 7, "KEYS " + shown);
  }
  SetCursorShown(1);
  ConWrite("\x1b[2J");
  StopTerminalConsole();
  std::printf("probe done\n");
  return 0;
}
