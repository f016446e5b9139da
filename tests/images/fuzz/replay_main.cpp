// Runs the fuzz target over the files named on the command line (for compilers without
// libFuzzer, to replay a crash, and in every test run over the seeds). With --mutate, each
// file also goes through cut at several lengths and with bytes flipped, made the same way
// every run, so that the damage a fuzzer would try first is tried everywhere.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Mutated(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t cut : {std::size_t(1), std::size_t(33), std::size_t(512), std::size_t(600),
                          bytes.size() / 2, bytes.size() - bytes.size() / 8}) {
    if (cut < bytes.size()) LLVMFuzzerTestOneInput(bytes.data(), cut);
  }
  std::uint32_t state = 0x2545F491;  // xorshift: the same flips every run
  for (int round = 0; round < 64 && !bytes.empty(); ++round) {
    std::vector<std::uint8_t> copy = bytes;
    for (int flip = 0; flip < 4; ++flip) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // Most flips go into the headers and tables at the front, where the readers decide.
      const std::size_t span = round % 2 ? copy.size() : std::min<std::size_t>(copy.size(), 4096);
      copy[state % span] ^= std::uint8_t(1u << (state >> 29));
    }
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool mutate = false;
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
    if (mutate) Mutated(bytes);
    std::printf("%s: done\n", argv[i]);
  }
  return 0;
}
