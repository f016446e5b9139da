// Waits for a key on the real terminal backend and exits with the status the run would end
// with. "timed" waits through WaitKeyOrTimeout instead of ReadKey.
#include <unistd.h>

#include <cstring>

#include "app/run_control.h"
#include "console/keyboard.h"
#include "console/terminal.h"

int main(int argc, char** argv) {
  alarm(10);  // a wait that never ends kills the probe instead of hanging the test
  const bool timed = argc > 1 && std::strcmp(argv[1], "timed") == 0;
  try {
    tovik::StartTerminalConsole();
    static const char kReady[] = "ready\n";
    if (write(STDERR_FILENO, kReady, sizeof kReady - 1) < 0) return 3;
    if (timed)
      tovik::WaitKeyOrTimeout(1);
    else
      tovik::ReadKey();
    tovik::StopTerminalConsole();
    return 0;
  } catch (const tovik::ExitRequest& request) {
    tovik::StopTerminalConsole();
    return request.status;
  }
}
