// Waits for a key on the real terminal backend and exits with the status the run would end
// with (2 when the terminal is refused). "timed" waits through WaitKeyOrTimeout instead of
// ReadKey; "draw" shows a frame and Japanese text first.
#include <unistd.h>

#include <cstring>

#include "platform/exit_request.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
  alarm(10);  // a wait that never ends kills the probe instead of hanging the test
  const char* mode = argc > 1 ? argv[1] : "untimed";
  try {
    tovik::StartTerminalConsole();
    if (std::strcmp(mode, "draw") == 0) {
      tovik::DrawBox(1, 4, 78, 15, 4);
      tovik::PrintAt(12, 6, 7, tovik::Utf8ToCp932("☆漢字ｶﾅ").value_or("?"));
    }
    static const char kReady[] = "ready\n";
    if (write(STDERR_FILENO, kReady, sizeof kReady - 1) < 0) return 3;
    if (std::strcmp(mode, "timed") == 0)
      tovik::WaitKeyOrTimeout(1);
    else
      tovik::ReadKey();
    tovik::StopTerminalConsole();
    return 0;
  } catch (const tovik::ExitRequest& request) {
    tovik::StopTerminalConsole();
    return request.status;
  } catch (const tovik::TerminalRefused&) {
    return 2;
  }
}
