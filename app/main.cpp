// The entry point: the only place where the run ends.
#include <clocale>
#include <exception>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/main_loop.h"
#include "app/run_control.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return tovik::RunProgram(args);
  } catch (const tovik::ExitRequest& request) {
    if (tovik::RunBegun()) tovik::Shutdown();
    return request.status;
  } catch (const std::exception& error) {
    // Whatever went wrong, the terminal and the keys are given back before the run ends.
    if (tovik::RunBegun()) tovik::Shutdown();
    tovik::platform::WriteStderr(std::string("tovik: ") + error.what() + "\n");
    return 1;
  }
}
