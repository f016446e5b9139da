// Runs the fuzz target over the files named on the command line (for compilers without
// libFuzzer, and to replay a crash). With --mutate, each file is also fed cut short at several
// lengths and with bytes flipped at spread-out places, the same copies on every run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Mutations(std::vector<std::uint8_t> bytes) {
  int runs = 0;
  const std::size_t size = bytes.size();
  for (std::size_t part : {1u, 2u, 3u, 5u, 7u, 11u, 13u}) {
    std::size_t cut = size * part / 16;
    LLVMFuzzerTestOneInput(bytes.data(), cut);
    ++runs;
  }
  // Headers and tables sit at the front: flips there first, then through the whole file.
  std::uint32_t state = 0x9E3779B9u ^ std::uint32_t(size);
  for (int i = 0; i < 48 && size > 0; ++i) {
    state = state * 1664525u + 1013904223u;
    std::size_t span = i < 32 ? std::min<std::size_t>(size, 0x800) : size;
    std::size_t at = state % span;
    std::vector<std::uint8_t> copy = bytes;
    copy[at] ^= std::uint8_t(0xFF >> (i % 8));
    if (at + 4 <= size && i % 3 == 0) std::memset(copy.data() + at, 0xFF, 4);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
    ++runs;
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  bool mutate = false;
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutate") == 0) {
      mutate = true;
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 1;
    }
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++runs;
    if (mutate) runs += Mutations(bytes);
    std::printf("%s: done\n", argv[i]);
  }
  std::printf("%d inputs replayed\n", runs);
  return 0;
}
