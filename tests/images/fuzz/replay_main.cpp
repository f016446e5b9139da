// Runs the fuzz target over the files named on the command line (for compilers without
// libFuzzer, to replay a crash, and in every test run over the seeds). With --mutate, each
// file is also fed cut short at several lengths and with bytes flipped, the same copies on
// every run, so that the damage a fuzzer would try first is tried everywhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Mutations(const std::vector<std::uint8_t>& bytes) {
  int runs = 0;
  const std::size_t size = bytes.size();
  // Cuts inside the headers, the first sectors and the tables, then through the data.
  std::vector<std::size_t> cuts = {1, 33, 512, 600};
  for (std::size_t part : {1u, 2u, 3u, 5u, 7u, 11u, 13u}) cuts.push_back(size * part / 16);
  for (std::size_t cut : cuts) {
    if (cut >= size) continue;
    LLVMFuzzerTestOneInput(bytes.data(), cut);
    ++runs;
  }
  // Headers and tables sit at the front, where the readers decide: half the copies are
  // flipped there alone, the others through the whole file.
  std::uint32_t state = 0x2545F491u ^ std::uint32_t(size);  // xorshift: the same every run
  for (int round = 0; round < 64 && size > 0; ++round) {
    std::vector<std::uint8_t> copy = bytes;
    const std::size_t span = round % 2 ? size : std::min<std::size_t>(size, 4096);
    for (int flip = 0; flip < 4; ++flip) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const std::size_t at = state % span;
      copy[at] ^= std::uint8_t(1u << (state >> 29));
      // Runs of 0xFF are what empty table slots and end marks hold.
      if (flip == 0 && round % 3 == 0 && at + 4 <= size) std::memset(copy.data() + at, 0xFF, 4);
    }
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
