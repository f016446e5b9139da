// A level-3 merge of 4,096 new cards into a card file of 200,000 cards on 100 disks, against
// copying the same card file (read, write, flush to disk): the copy is the floor of any merge
// that replaces the file. Prints both times and their ratio. Then the same for one disk of
// 100,000 cards merged again with a few of its files gone, changed or new: every card of the
// disk is in the index, so that merge too stays linear in the cards.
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
constexpr int kLargeDisk = 100000;

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d TXT", i);
  return name;
}

std::string DiskOf(int d) {
  return "DISK" + std::to_string(d);
}

// The card file before the pass and the new cards of the pass.
struct Files {
  std::string oldCards, newCards;
};

struct World {
  tovik::testing::TempDir dir;
  tovik::testing::DriveMapping drive{'M', dir.str()};
  Files manyDisks, largeDisk;
  Configuration config;
  Pass pass;
  tovik::testing::RecordingUi ui;

  World() {
    std::filesystem::create_directories(dir.path() / "WORK");
    for (int d = 0; d < kDisks; ++d) {
      for (int i = 0; i < kCardsPerDisk; ++i) {
        manyDisks.oldCards +=
            Card(FileLine(Name(i), 1000 + i), DiskOf(d), "card " + std::to_string(i));
      }
    }
    // The pass's disk: most files unchanged, some changed, some gone, the rest new.
    for (int i = 0; i < kNewCards; ++i) {
      long size = i < 1900 ? 1000 + i : 5000 + i;
      manyDisks.newCards += Card(FileLine(Name(i < 1950 ? i : i + 100), size), DiskOf(42), "new");
    }
    // One disk: 1,000 files gone, 1,000 changed and 100 new.
    for (int i = 0; i < kLargeDisk; ++i) {
      largeDisk.oldCards +=
          Card(FileLine(Name(i), 1000 + i), DiskOf(42), "card " + std::to_string(i));
      if (i % 100 == 0) continue;
      long size = i % 100 == 1 ? 5000 + i : 1000 + i;
      largeDisk.newCards += Card(FileLine(Name(i), size), DiskOf(42), "new");
    }
    for (int i = 0; i < 100; ++i)
      largeDisk.newCards += Card(FileLine(Name(kLargeDisk + i), 1), DiskOf(42), "new");
    config.settings.cardPath = "M:\\CARDS.TVK";
    config.settings.workDirectory = "M:\\WORK\\";
    config.workFiles.newCards = "M:\\WORK\\tovikCD~.$$$";
    config.settings.DISKLINE = 3;
    config.settings.DISKNO = -2;
    config.settings.MRGLEVEL = 3;
    pass.diskName = DiskOf(42);
  }
  void Reset(const Files& files) {
    dir.Write("CARDS.TVK", files.oldCards);
    dir.Write("WORK/tovikCD~.$$$", files.newCards);
    std::filesystem::remove(dir.path() / "CARDS.del");
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void MergeLevel3(benchmark::State& state, const Files& files) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset(files);
    const MergeRequest request = MergeRequestFor(w.config, w.pass);
    state.ResumeTiming();
    MergeCards(request, w.ui);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(files.oldCards.size()));
}

void CopyCardFile(benchmark::State& state, const Files& files) {
  World& w = TheWorld();
  std::string buf(64 * 1024, '\0');
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset(files);
    state.ResumeTiming();
    platform::File in("M:\\CARDS.TVK", platform::OpenMode::Read, platform::Translation::Binary);
    platform::File out("M:\\COPY.TVK", platform::OpenMode::Write, platform::Translation::Binary);
    for (long n; (n = in.Read(buf.data(), buf.size())) > 0;) out.Write(buf.data(), std::size_t(n));
    out.Sync();
    out.Close();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(files.oldCards.size()));
}

void BM_MergeLevel3(benchmark::State& state) {
  MergeLevel3(state, TheWorld().manyDisks);
}
void BM_CopyCardFile(benchmark::State& state) {
  CopyCardFile(state, TheWorld().manyDisks);
}
void BM_MergeLargeDisk(benchmark::State& state) {
  MergeLevel3(state, TheWorld().largeDisk);
}
void BM_CopyLargeDisk(benchmark::State& state) {
  CopyCardFile(state, TheWorld().largeDisk);
}

BENCHMARK(BM_MergeLevel3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyCardFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MergeLargeDisk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyLargeDisk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
  merge = reporter.times["BM_MergeLargeDisk/min_time:2.000"];
  copy = reporter.times["BM_CopyLargeDisk/min_time:2.000"];
  if (merge > 0 && copy > 0)
    std::printf("level-3 merge of one disk of %d cards / its card file copy: %.2f\n", kLargeDisk,
                merge / copy);
  benchmark::Shutdown();
  return 0;
}
