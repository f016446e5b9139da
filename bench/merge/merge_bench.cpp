// A level-3 merge of 4,096 new cards into a card file of 200,000 cards on 100 disks, against
// copying the same card file (read, write, flush to disk): the copy is the floor of any merge
// that replaces the file. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "config/settings.h"
#include "merge/card_builder.h"
#include "merge/card_merge.h"
#include "platform/file.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace {

using namespace tovik;
using tovik::testing::Card;
using tovik::testing::FileLine;

constexpr int kDisks = 100, kCardsPerDisk = 2000, kNewCards = 4096;

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d TXT", i);
  return name;
}

std::string DiskOf(int d) {
  return "DISK" + std::to_string(d);
}

struct World {
  tovik::testing::TempDir dir;
  tovik::testing::DriveMapping drive{'M', dir.str()};
  std::string oldCards, newCards;
  Configuration config;
  Pass pass;
  tovik::testing::RecordingUi ui;

  World() {
    std::filesystem::create_directories(dir.path() / "WORK");
    for (int d = 0; d < kDisks; ++d) {
      for (int i = 0; i < kCardsPerDisk; ++i) {
        oldCards += Card(FileLine(Name(i), 1000 + i), DiskOf(d), "card " + std::to_string(i));
      }
    }
    // The pass's disk: most files unchanged, some changed, some gone, the rest new.
    for (int i = 0; i < kNewCards; ++i) {
      long size = i < 1900 ? 1000 + i : 5000 + i;
      newCards += Card(FileLine(Name(i < 1950 ? i : i + 100), size), DiskOf(42), "new");
    }
    config.settings.cardPath = "M:\\CARDS.TVK";
    config.settings.workDirectory = "M:\\WORK\\";
    config.workFiles.newCards = "M:\\WORK\\tovikCD~.$$$";
    config.settings.DISKLINE = 3;
    config.settings.DISKNO = -2;
    config.settings.MRGLEVEL = 3;
    pass.diskName = DiskOf(42);
  }
  void Reset() {
    dir.Write("CARDS.TVK", oldCards);
    dir.Write("WORK/tovikCD~.$$$", newCards);
    std::filesystem::remove(dir.path() / "CARDS.del");
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_MergeLevel3(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    const MergeRequest request = MergeRequestFor(w.config, w.pass);
    state.ResumeTiming();
    MergeCards(request, w.ui);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(w.oldCards.size()));
}

void BM_CopyCardFile(benchmark::State& state) {
  World& w = TheWorld();
  std::string buf(64 * 1024, '\0');
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    platform::File in("M:\\CARDS.TVK", platform::OpenMode::Read, platform::Translation::Binary);
    platform::File out("M:\\COPY.TVK", platform::OpenMode::Write, platform::Translation::Binary);
    for (long n; (n = in.Read(buf.data(), buf.size())) > 0;) out.Write(buf.data(), std::size_t(n));
    out.Sync();
    out.Close();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(w.oldCards.size()));
}

BENCHMARK(BM_MergeLevel3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyCardFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double merge = reporter.times["BM_MergeLevel3/min_time:2.000"];
  double copy = reporter.times["BM_CopyCardFile/min_time:2.000"];
  if (merge > 0 && copy > 0) std::printf("level-3 merge / card file copy: %.2f\n", merge / copy);
  benchmark::Shutdown();
  return 0;
}
