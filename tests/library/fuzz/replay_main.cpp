// Replays inputs through the fuzz target where libFuzzer is not available: every file named on
// the command line (or in a directory named there), then mutations of them with a fixed seed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p)) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (inputs.empty())
    inputs.push_back(
        "\x01"
        "F*********C\n\nFOO.TXT   desc\r\n");
  std::mt19937 rng(1);
  std::size_t runs = 0;
  for (const std::string& input : inputs) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
    for (int m = 0; m < 2000; ++m) {
      std::string mutated = input;
      const int edits = 1 + int(rng() % 8);
      for (int e = 0; e < edits && !mutated.empty(); ++e) {
        const std::size_t at = rng() % mutated.size();
        switch (rng() % 4) {
          case 0:
            mutated[at] = char(rng());
            break;
          case 1:
            mutated.insert(at, 1, "\n\r\x82*CFMIKE.\x1a"[rng() % 13]);
            break;
          case 2:
            mutated.erase(at, 1 + rng() % 4);
            break;
          default:
            mutated.insert(at, std::string(rng() % 200, char(rng())));
            break;
        }
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(mutated.data()), mutated.size());
      ++runs;
    }
  }
  std::printf("replayed %zu inputs\n", runs);
  return 0;
}
