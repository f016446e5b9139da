// tovik-cards: searches, exports and checks the card files of the card utility.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cardtool/cards_run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  tovik::platform::PrepareStderr();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const int status = tovik::cardtool::CardsMain(args);
    return std::fflush(stdout) == 0 ? status : tovik::cardtool::kTrouble;
  } catch (const std::exception& error) {
    tovik::platform::WriteStderrUtf8(std::string("tovik-cards: ") + error.what() + "\n");
    return tovik::cardtool::kTrouble;
  }
}
