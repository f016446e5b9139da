// The probe of a file that is no archive at all, as most files of a disk are: ReadArchive over
// a set of such buffers (binaries, Shift-JIS texts, DOS programs; fixed seed), and libarchive's
// part of it alone. Run: build with -DTOVIK_BENCH=ON, then bench/lister/lister_probe_bench.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "lister/archive_probe.h"
#include "lister/byte_source.h"
#include "lister/libarchive_reader.h"

namespace {

std::string Binary(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

std::string Text(std::mt19937& random, std::size_t n) {
  static const char* const kLines[] = {"\x83\x51\x81\x5B\x83\x80\x82\xCC\x90\xE0\x96\xBE\r\n",
                                       "Version 1.2 for PC-9801\r\n", "\r\n",
                                       "\x8E\x67\x82\xA2\x95\xFB\x82\xCD\x92\x86\x82\xC9\r\n"};
  std::string s;
  while (s.size() < n) s += kLines[random() % 4];
  s.resize(n);
  return s;
}

std::string Program(std::mt19937& random, std::size_t n) {
  std::string s = Binary(random, n);
  s[0] = 'M';
  s[1] = 'Z';
  return s;
}

// 300 files of 100 B to 24 KB, a third of each kind.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    std::mt19937 random(7);
    std::vector<std::string> made;
    for (int i = 0; i < 300; ++i) {
      const std::size_t n = 100 + random() % 24000;
      made.push_back(i % 3 == 0   ? Binary(random, n)
                     : i % 3 == 1 ? Text(random, n)
                                  : Program(random, n));
    }
    return made;
  }();
  return files;
}

// Times `probe` over every file of the set.
template <typename Probe>
void ProbeAll(benchmark::State& state, Probe probe) {
  const auto& files = Files();
  for (auto _ : state)
    for (const auto& f : files) {
      tovik::lister::MemorySource src(f.data(), f.size());
      benchmark::DoNotOptimize(probe(src));
    }
  state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}

void BM_ReadArchive(benchmark::State& state) {
  ProbeAll(state, [](tovik::lister::ByteSource& src) { return tovik::lister::ReadArchive(src); });
}

void BM_ReadWithLibarchive(benchmark::State& state) {
  ProbeAll(state,
           [](tovik::lister::ByteSource& src) { return tovik::lister::ReadWithLibarchive(src); });
}

BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWithLibarchive)->Unit(benchmark::kMicrosecond);

}  // namespace
