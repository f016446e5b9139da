// Listing a directory of 1,000 archives (half ZIP, half level-2 LZH; fixed seed): one arkliz run
// over the directory, as the card utility makes it, against one bsdtar -tf per archive, which is
// how bsdtar lists them. arkliz once per archive is measured too, for a per-process figure.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lister/fixture.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

constexpr int kArchives = 1000;

std::string RandomBytes(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char('A' + random() % 26);  // compressible, like text
  return s;
}

std::string MemberName(std::mt19937& random, int i) {
  static const char* const kExts[] = {"TXT", "EXE", "DOC", "COM", "C", "H", "DAT"};
  return "F" + std::to_string(random() % 100000) + "_" + std::to_string(i) + "." +
         kExts[random() % 7];
}

void WriteZip(const std::string& path, std::mt19937& random) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, path.c_str());
  const int members = 1 + int(random() % 12);
  for (int i = 0; i < members; ++i) {
    const std::string data = RandomBytes(random, 100 + random() % 4000);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, MemberName(random, i).c_str());
    archive_entry_set_size(e, la_int64_t(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 700000000 + random() % 100000000, 0);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

void WriteLzh(const std::string& path, std::mt19937& random) {
  std::vector<std::pair<std::string, std::string>> members;
  const int count = 1 + int(random() % 12);
  for (int i = 0; i < count; ++i) {
    std::string data = RandomBytes(random, 100 + random() % 4000);
    members.emplace_back(MemberName(random, i), std::move(data));
  }
  std::ofstream(path, std::ios::binary) << tovik::lister::fixtures::MakeLevel2Lzh(members);
}

struct Corpus {
  tovik::testing::TempDir dir;
  std::vector<std::string> names;
  Corpus() {
    std::mt19937 random(1);
    for (int i = 0; i < kArchives; ++i) {
      const bool zip = i % 2 == 0;
      char name[16];
      std::snprintf(name, sizeof name, "A%04d.%s", i, zip ? "ZIP" : "LZH");
      names.push_back(name);
      const std::string path = (dir.path() / name).string();
      zip ? WriteZip(path, random) : WriteLzh(path, random);
    }
    setenv("TOVIK_DRIVE_B", dir.str().c_str(), 1);
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  tovik::platform::RunOptions options;
  options.discardStdout = true;
  return tovik::platform::RunProgram(program, args, options);
}

void BM_ArklizDirectory(benchmark::State& state) {
  TheCorpus();
  for (auto _ : state) Run(TOVIK_ARKLIZ, {"-Q", "B:\\"});
}

void BM_ArklizPerArchive(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state)
    for (const auto& n : c.names) Run(TOVIK_ARKLIZ, {"-Q", "B:\\", n});
}

void BM_BsdtarPerArchive(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state)
    for (const auto& n : c.names) Run("bsdtar", {"-tf", (c.dir.path() / n).string()});
}

BENCHMARK(BM_ArklizDirectory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ArklizPerArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BsdtarPerArchive)->Unit(benchmark::kMillisecond)->Iterations(2);

// Prints the usual table, then the ratios against bsdtar.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double bsdtar = seconds_["BM_BsdtarPerArchive/iterations:2"];
    for (const char* name : {"BM_ArklizDirectory/iterations:5", "BM_ArklizPerArchive/iterations:2"})
      std::printf("%s: bsdtar -tf takes %.2f times as long\n", name, bsdtar / seconds_[name]);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
