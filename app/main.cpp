// The entry point: the only place where the run ends.
#include <clocale>
#include <exception>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/main_loop.h"
#include "app/run.h"
#include "app/startup.h"
#include "platform/exit_request.h"
#include "platform/system.h"

namespace {

// A start-up step may already have made work files; they go on every way out.
void EndRun(tovik::Run& run) {
  if (tovik::RunBegun(run))
    tovik::Shutdown(run);
  else
    tovik::DeleteWorkFiles(run.config);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  tovik::platform::PrepareStderr();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Made before anything touches a DOS path, and kept until the work files are gone on every
  // way out.
  tovik::Run run;
  try {
    return tovik::RunProgram(run, args);
  } catch (const tovik::ExitRequest& request) {
    EndRun(run);
    return request.status;
  } catch (const std::exception& error) {
    // Whatever went wrong, the terminal and the keys are given back before the run ends.
    EndRun(run);
    tovik::platform::WriteStderr(std::string("tovik: ") + error.what() + "\n");
    return 1;
  }
}
