// Writing the cards of a full FileTable (20,480 files): a generated disk of 32 directories with
// text files, archives with members, and library entries for every other file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cards/card_writer.h"
#include "cards/field_sources.h"
#include "config/settings.h"
#include "library/library.h"
#include "scan/file_table.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

constexpr int kFiles = 20480;
constexpr int kDirectories = 32;

struct GeneratedPass {
  testing::TempDir tmp;
  std::unique_ptr<testing::DriveMapping> work, disk;
  Configuration config;
  Pass pass;
  Library library;
  testing::RecordingUi ui;

  GeneratedPass() {
    namespace fs = std::filesystem;
    fs::create_directories(tmp.path() / "work");
    fs::create_directories(tmp.path() / "disk");
    work = std::make_unique<testing::DriveMapping>('W', tmp.str() + "/work");
    disk = std::make_unique<testing::DriveMapping>('D', tmp.str() + "/disk");
    config.settings.workDirectory = "W:\\";
    config.settings.targetPath = "D:\\";
    config.settings.TEXTCHK = 4;
    config.settings.LIBLINE = 7;
    config.settings.IDLINE = 7;
    config.workFiles.listing = "W:\\tovikVD~.$$$";
    config.workFiles.entries = "W:\\tovikLB~.$$$";
    config.workFiles.newCards = "W:\\tovikCD~.$$$";
    config.workFiles.listPaths = "W:\\tovikLN~.$$$";
    pass.target = "D:\\";
    AllocateFileTable(pass.fileTable, kFiles);

    std::string listing, entries;
    std::string listPaths = "\r\nL:\\FORUM\\LIB1.LST\r\nL:\\FORUM\\LIB2.LST\r\n";
    const int perDirectory = kFiles / kDirectories;
    for (int d = 0; d < kDirectories; ++d) {
      char dir[16];
      std::snprintf(dir, sizeof dir, "DIR%05d", d);
      fs::create_directories(tmp.path() / "disk" / dir);
      listing += std::string("*") + dir + "\\\r\n";
      for (int f = 0; f < perDirectory; ++f) {
        int n = d * perDirectory + f;
        bool archive = n % 4 == 0;
        char dotted[16], line[80];
        std::snprintf(dotted, sizeof dotted, "F%07d.%s", n, archive ? "LZH" : "TXT");
        std::snprintf(line, sizeof line, "%-12s %9d 26-12-20 10:30\r\n", dotted, 1000 + n);
        listing += line;
        if (archive) {
          listing += " -> SETUP.EXE\r\n -> README.DOC\r\n -> DATA.DAT\r\n -> MANUAL.TXT\r\n";
        } else {
          std::ofstream(tmp.path() / "disk" / dir / dotted, std::ios::binary)
              << "The first line of a text file\r\nsecond\r\nthird\r\nfourth\r\n";
        }
        FileRecord& record = pass.fileTable[pass.fileCount++];
        std::string name = ToDirectoryForm(dotted);
        std::copy(name.begin(), name.end(), record.name);
        record.link = -1;
        if (n % 2 == 0) {
          record.link = static_cast<std::int32_t>(entries.size());
          entries +=
              "\x03"
              "FORUM01\x04" +
              std::to_string(1 + n % 2) +
              "\x01"
              "A description of the file\r\n";
        }
      }
    }
    // A disk being catalogued is not changing: the platform keeps directory listings only
    // once their time stamps are a few seconds old.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    tmp.Write("work/tovikVD~.$$$", listing);
    tmp.Write("work/tovikLB~.$$$", entries);
    tmp.Write("work/tovikLN~.$$$", listPaths);
  }
};

void BM_WriteCards(benchmark::State& state) {
  GeneratedPass generated;
  for (auto _ : state) {
    WriteCards(generated.config, generated.library, generated.pass, generated.ui);
    state.PauseTiming();
    std::filesystem::remove(generated.tmp.path() / "work" / "tovikCD~.$$$");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WriteCards)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik
