// tovik-batch: many disks catalogued in one run, with the passes of the card utility.
#include <clocale>
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  tovik::platform::PrepareStderr();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return tovik::batch::BatchMain(args);
  } catch (const std::exception& error) {
    tovik::platform::WriteStderrUtf8(std::string("tovik-batch: ") + error.what() + "\n");
    return 1;
  }
}
