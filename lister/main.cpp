// arkliz: lists files and the members of archives in a directory, for the card utility.
//
//   arkliz -v                    prints the version; exit status 11
//   arkliz -Q DIR [PATTERN...]   the listing of DIR on standard output (CP932, CR LF)
#include <cstdio>
#include <string>
#include <vector>

#include "lister/listing.h"
#include "lister/version.h"
#include "text/encoding.h"

namespace {

int Usage() {
  std::fputs("usage: arkliz -v | arkliz -Q DIR [PATTERN...]\n", stderr);
  return 2;
}

// Arguments come in the host's UTF-8; bytes that are not UTF-8 are taken as CP932 already.
std::string ToCp932(const std::string& arg) {
  bool ascii = true;
  for (unsigned char c : arg) ascii = ascii && c < 0x80;
  if (ascii) return arg;  // the same in both, and no converter to load
  if (auto cp932 = tovik::Utf8ToCp932(arg)) return *cp932;
  return arg;
}

bool WriteAll(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

bool IsOption(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
         (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovik::lister;
  if (argc < 2) return Usage();
  const std::string option = argv[1];
  if (IsOption(option, 'v')) {
    std::printf("%s\n", kVersionText);
    return kVersionStatus;
  }
  if (!IsOption(option, 'q') || argc < 3) return Usage();
  const std::string dir = ToCp932(argv[2]);
  std::vector<std::string> patterns;
  for (int i = 3; i < argc; ++i) patterns.push_back(ToCp932(argv[i]));
  // Each file's lines go out together as soon as the file is read: should the lister be ended
  // while it reads an archive, the listing holds whole blocks of the files before it, and the
  // card utility lists the rest itself.
  std::string block;
  bool written = true;
  ListDirectory(
      dir, patterns, [&](const std::string& line) { block += line + "\r\n"; },
      [&] {
        written = WriteAll(block) && written;
        block.clear();
      });
  // The caller ignores the status: a listing that could not be written shows as missing lines.
  return written ? 0 : 1;
}
