// Throughput of the calls that big inputs go through: list files read line by line in text
// mode, card files written in text mode, and directory searches of a large directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/find.h"
#include "support/temp_dir.h"

namespace {

using tovik::platform::File;
using tovik::platform::OpenMode;
using tovik::platform::Translation;

// A library list of 200,000 entries, CR LF lines of about 60 bytes.
const tovik::testing::TempDir& ListDir() {
  static tovik::testing::TempDir dir;
  static bool made = false;
  if (!made) {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
      text += "FILE";
      text += std::to_string(i % 10000);
      text += ".LZH   12345 96-01-02 a library entry\r\n";
    }
    dir.Write("lib.lst", text);
    made = true;
  }
  return dir;
}

void BM_ReadLineText(benchmark::State& state) {
  const std::string path = ListDir().str() + "/lib.lst";
  std::int64_t bytes = 0;
  for (auto _ : state) {
    File f(path, OpenMode::Read, Translation::Text);
    std::string line;
    long lines = 0;
    while (f.ReadLine(line, 256)) ++lines;
    benchmark::DoNotOptimize(lines);
    bytes += f.Tell();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadLineText)->Unit(benchmark::kMillisecond);

void BM_WriteText(benchmark::State& state) {
  const std::string path = ListDir().str() + "/out.tvk";
  const std::string card(79, 'x');
  std::int64_t bytes = 0;
  for (auto _ : state) {
    File f(path, OpenMode::Write, Translation::Text);
    for (int i = 0; i < 100000; ++i) f.WriteString(card + "\n");
    bytes += f.Tell();
    f.Close();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

// A directory of 20,000 files, half of them with long names that need aliases.
const std::string& LargeDirectory() {
  static tovik::testing::TempDir dir;
  static std::string root;
  if (root.empty()) {
    for (int i = 0; i < 20000; ++i) {
      std::string name = i % 2 ? "f" : "long file name ";
      name += std::to_string(i);
      name += i % 2 ? ".txt" : ".text";
      dir.Write(name, "x");
    }
    // Listings of a directory changed in the last seconds are not kept; a disk being
    // catalogued is an unchanged one.
    sleep(3);
    setenv("TOVIK_DRIVE_A", dir.str().c_str(), 1);
    root = "A:\\";
  }
  return root;
}

void BM_FindLargeDirectory(benchmark::State& state) {
  const std::string& root = LargeDirectory();
  for (auto _ : state) benchmark::DoNotOptimize(tovik::platform::FindFiles(root + "*.*", 0x01));
}
BENCHMARK(BM_FindLargeDirectory)->Unit(benchmark::kMillisecond);

// Every file of the directory opened by its DOS name, as the card writer reads text samples.
void BM_OpenEveryFileByDosName(benchmark::State& state) {
  const std::string& root = LargeDirectory();
  auto entries = tovik::platform::FindFiles(root + "*.*", 0x01);
  for (auto _ : state) {
    long opened = 0;
    for (const auto& e : entries)
      opened += File(root + e.name, OpenMode::Read, Translation::Binary).ok();
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(entries.size()));
}
BENCHMARK(BM_OpenEveryFileByDosName)->Unit(benchmark::kMillisecond);

}  // namespace
