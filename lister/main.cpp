// arkliz: lists files and the members of archives in a directory, for the card utility.
#include <cstdio>
#include <string>
#include <vector>

#include "lister/version.h"

namespace {

int Usage() {
  std::fputs("usage: arkliz -v | arkliz -Q DIR [PATTERN...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovik::lister;
  if (argc < 2) return Usage();
  const std::string option = argv[1];
  if (option == "-v" || option == "-V") {
    std::printf("%s\n", kVersionText);
    return kVersionStatus;
  }
  return Usage();
}
