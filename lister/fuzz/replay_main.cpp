// Without libFuzzer: runs the fuzz target over every file of the given files or directories (a
// corpus, or the committed fixtures). With --mutate, each file also goes through cut at several
// lengths and with bytes changed, the same copies on every run, so that a test replaying the
// seeds reaches the walkers' error paths too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int kCuts = 16;
constexpr int kFlippedCopies = 64;

int Feed(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return 1;
}

int RunOne(const std::filesystem::path& file, bool mutate) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  int count = Feed(bytes);
  if (!mutate || bytes.empty()) return count;
  for (int i = 1; i < kCuts; ++i) count += Feed(bytes.substr(0, bytes.size() * i / kCuts));
  // Seeded by the file's size: the copies do not depend on the order of the files.
  std::mt19937 random(static_cast<std::uint32_t>(bytes.size()));
  for (int copy = 0; copy < kFlippedCopies; ++copy) {
    std::string changed = bytes;
    for (int i = 0, flips = 1 + int(random() % 8); i < flips; ++i)
      changed[random() % changed.size()] ^= char(1 + random() % 255);
    count += Feed(changed);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  bool mutate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutate") == 0) {
      mutate = true;
      continue;
    }
    const std::filesystem::path arg = argv[i];
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) count += RunOne(entry.path(), mutate);
    } else {
      count += RunOne(arg, mutate);
    }
  }
  std::printf("%d inputs replayed\n", count);
  return count > 0 ? 0 : 1;  // no input at all: a missing corpus, not a pass
}
