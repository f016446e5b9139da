// A whole scan of a chain of directories, one level inside the other, each holding one file:
// the time per entry (a directory or a file) should not grow with the depth.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/settings.h"
#include "scan/file_table.h"
#include "scan/scan.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace {

using tovik::testing::TempDir;

// Levels D\D\...\D, each with F.TXT. Made through directory descriptors, so that no host path
// is ever spelt out whole.
struct Chain {
  explicit Chain(int levels) {
    int fd = ::open(tmp.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::close(::openat(fd, "F.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      if (i + 1 < levels) {
        ::mkdirat(fd, "D", 0755);
        const int next = ::openat(fd, "D", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
      }
    }
    if (fd < 0) throw std::runtime_error("cannot make the chain");
    ::close(fd);
  }
  TempDir tmp;
};

const Chain& ChainOf(int levels) {
  static std::map<int, std::unique_ptr<Chain>> chains;
  std::unique_ptr<Chain>& chain = chains[levels];
  if (!chain) {
    chain = std::make_unique<Chain>(levels);
    // Listings of a directory changed in the last seconds are not kept; a disk being
    // catalogued is an unchanged one.
    ::sleep(3);
  }
  return *chain;
}

void Scan(benchmark::State& state, bool withLister) {
  const int levels = int(state.range(0));
  const Chain& chain = ChainOf(levels);
  TempDir work;
  setenv("TOVIK_DRIVE_A", chain.tmp.str().c_str(), 1);
  setenv("TOVIK_DRIVE_W", work.str().c_str(), 1);
  setenv("PATH", withLister ? TOVIK_ARKLIZ_DIR : work.str().c_str(), 1);
  tovik::Configuration config;
  config.settings.SEARCH = 1;
  config.settings.MAXFILE = 20480;
  config.workFiles.listing = "W:\\tovikVD~.$$$";
  tovik::Pass pass;
  tovik::AllocateFileTable(pass.fileTable, 20480);
  // The walk alone is timed: the screen takes no part.
  tovik::testing::RecordingUi ui;
  for (auto _ : state) {
    pass.target = "A:\\";
    pass.fileCount = 0;
    ui.events.clear();
    tovik::ScanTarget(config, pass, ui);
    if (pass.fileCount != unsigned(levels)) state.SkipWithError("files missed");
  }
  // Every level is one directory and one file.
  state.SetItemsProcessed(state.iterations() * 2 * levels);
  unsetenv("TOVIK_DRIVE_A");
  unsetenv("TOVIK_DRIVE_W");
}

void BM_ScanChainWithLister(benchmark::State& state) {
  Scan(state, true);
}
BENCHMARK(BM_ScanChainWithLister)->Arg(100)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ScanChainWalkOnly(benchmark::State& state) {
  Scan(state, false);
}
BENCHMARK(BM_ScanChainWalkOnly)->Arg(100)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
