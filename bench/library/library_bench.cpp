// Loads 100 generated list files (three layouts, 200,000 entries) from the lists and from the
// cache, matches 20,480 files against the library, and compares with a plain read of the same
// files and with an awk join of the same names. Fixed seed; best of several runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/console_ui.h"
#include "config/settings.h"
#include "console/backend.h"
#include "library/cache.h"
#include "library/list_lines.h"
#include "library/list_parser.h"
#include "library/matching.h"
#include "library/pages.h"
#include "scan/file_table.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tovik;

namespace {

constexpr int kListFiles = 100;
constexpr int kEntries = 200000;
constexpr int kFiles = 20480;
constexpr int kRuns = 5;

double BestSeconds(const std::function<void()>& run, int runs = kRuns) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

struct Generated {
  std::vector<std::string> names;  // dotted names of all library entries
  std::uint64_t bytes = 0;
};

// One-line, two-line and variable lists in the layouts of the configuration below.
Generated WriteLists(const fs::path& root) {
  std::mt19937 rng(20261220);
  auto pick = [&](const char* set) { return set[rng() % std::strlen(set)]; };
  auto name = [&] {
    std::string n;
    const int base = 3 + int(rng() % 6);
    for (int i = 0; i < base; ++i) n += pick("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    static const char* exts[] = {"LZH", "ZIP", "TXT", "DOC", "EXE", "ARJ"};
    return n + "." + exts[rng() % 6];
  };
  // "説明" (description) and "ゲーム" (game) in CP932, mixed with ASCII words.
  const std::string words[] = {
      "\x90\xe0\x96\xbe", "\x83\x51\x81\x5b\x83\x80", "tool", "data", "for", "PC-9801", "v1.2",
      "utility"};
  auto description = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += (i ? " " : "") + words[rng() % 8];
    return d;
  };
  auto pad = [](std::string s, std::size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
  };
  Generated g;
  const int perFile = kEntries / kListFiles;
  for (int f = 0; f < kListFiles; ++f) {
    std::string text = "; generated library list\r\n";
    const int layout = f % 3;
    for (int e = 0; e < perFile; ++e) {
      char size[16], date[16], id[16];
      std::snprintf(size, sizeof size, "%7u", unsigned(rng() % 9999999));
      std::snprintf(date, sizeof date, "%02u-%02u-%02u", unsigned(88 + rng() % 10),
                    unsigned(1 + rng() % 12), unsigned(1 + rng() % 28));
      std::snprintf(id, sizeof id, "PCS%05u", unsigned(rng() % 100000));
      const std::string n = name();
      g.names.push_back(n);
      if (layout == 0) {
        text += pad(n, 13) + size + " " + date + " " + id + " " + description(5) + "\r\n";
      } else if (layout == 1) {
        char number[8];
        std::snprintf(number, sizeof number, "#%04d ", e % 10000);
        std::string d = date;
        std::replace(d.begin(), d.end(), '-', '/');
        text += std::string(number) + pad(n, 13) + size + " " + d + " " + id + " " +
                words[rng() % 8] + "\r\n      " + description(7) + "\r\n";
      } else {
        text += "[" + n + "]\r\n";
        for (int more = int(rng() % 3); more > 0; --more) {
          const std::string extra = name();
          g.names.push_back(extra);
          text += " " + extra + "\r\n";
        }
        text += "=" + description(4) + " \r\n";
      }
    }
    char file[32];
    std::snprintf(file, sizeof file, "LIB%03d.LST", f);
    fs::create_directories(root / "L" / "LISTS");
    const fs::path path = root / "L" / "LISTS" / file;
    std::ofstream(path, std::ios::binary) << text;
    // A fixed time, so that the cache header and its digest are the same in every run.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                  std::chrono::sys_days{std::chrono::year{2024} / 1 / 1})));
    g.bytes += text.size();
  }
  return g;
}

const char kConfig[] =
    "IDLINE=4\r\nLIBLINE=7\r\nLIBCHECK=N\r\n"
    "LIBPATH=L:\\LISTS\\*.LST\r\n"
    "LIB=1\r\n"
    "F********************00-00-00 IIIIIIII C\r\n"
    "LIB=2\r\n"
    "#0000 F********************00/00/00 IIIIIIII K\r\n"
    "      C\r\n"
    "LIB=V\r\n"
    "[F\r\n"
    " F\r\n"
    "=C\r\n";

}  // namespace

// With "--profile N" only the load from the lists runs, N times, for a profiler to watch.
int main(int argc, char** argv) {
  const int profileRuns =
      argc == 3 && std::strcmp(argv[1], "--profile") == 0 ? std::atoi(argv[2]) : 0;
  testing::TempDir dir;
  fs::create_directories(dir.path() / "W");
  testing::DriveMapping lists('L', (dir.path() / "L").string());
  testing::DriveMapping work('W', (dir.path() / "W").string());
  const Generated g = WriteLists(dir.path());
  std::ofstream(dir.path() / "W" / "tovik.cfg", std::ios::binary) << kConfig;

  auto report = [](int line, const std::string&) { std::fprintf(stderr, "cfg %d\n", line); };
  Configuration config;
  config.settingsPath = "W:\\tovik.cfg";
  if (!ReadSettingsFile(config.settingsPath, config, report)) return 1;
  config.workFiles.entries = "W:\\tovikLB~.$$$";
  config.workFiles.pages = "W:\\tovikPT~.$$$";
  config.workFiles.listPaths = "W:\\tovikLN~.$$$";
  Library library;
  library.block.assign(kLibraryBlockBytes, 0);
  Pass pass;
  UseHeadlessConsole();
  // The program's screen code, drawn on the headless console.
  std::string exitMessage;
  ConsoleUi ui(config.workFiles, exitMessage);
  const double mb = double(g.bytes) / (1024.0 * 1024.0);
  if (profileRuns > 0) {
    config.settings.cachePath.clear();
    for (int i = 0; i < profileRuns; ++i) LoadLibrary(config, library, ui);
    std::printf("%d loads, %u records\n", profileRuns, library.recordCount);
    return 0;
  }

  // A plain read of the same files, as the loader reads them.
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(dir.path() / "L" / "LISTS"))
    paths.push_back("L:\\LISTS\\" + e.path().filename().string());
  const double plain = BestSeconds([&] {
    std::string bytes;
    std::size_t total = 0;
    for (const std::string& p : paths) {
      if (!ReadListFileBytes(p, bytes)) std::abort();
      total += bytes.size();
    }
    if (total != g.bytes) std::abort();
  });

  // The parsing alone: lists already in memory, entry lines kept in memory, no screen.
  std::vector<std::string> contents;
  for (const std::string& p : paths) {
    contents.emplace_back();
    ReadListFileBytes(p, contents.back());
  }
  std::size_t parsedRecords = 0;
  std::size_t parsedBytes = 0;
  const double parseOnly = BestSeconds([&] {
    parsedRecords = 0;
    parsedBytes = 0;
    // Handed on in pieces as the load writes them: a writer without a sink would grow to the
    // whole entry file, afresh in every run, and time the memory instead of the parsing.
    EntryWriter out([&](std::string_view bytes) { parsedBytes += bytes.size(); });
    EntryContext ctx{out, false, true, true, "1"};
    const TemplateSet set{config.templates.table.data(), config.templates.count,
                          config.templates.shortestLine};
    for (const std::string& c : contents) {
      ListLineReader reader(c);
      int current = 0;
      ParseListLines(reader, set, current, ctx, [&](const LibraryRecord&) { ++parsedRecords; });
    }
    out.Flush();
  });

  config.settings.cachePath.clear();
  const double load = BestSeconds([&] { LoadLibrary(config, library, ui); });
  const std::uint32_t records = library.recordCount;
  // A digest of the work files, to see that a faster load gives the same bytes.
  std::uint64_t digest = 1469598103934665603ull;
  for (const char* work : {"tovikLB~.$$$", "tovikPT~.$$$", "tovikLN~.$$$"}) {
    std::ifstream in(dir.path() / "W" / work, std::ios::binary);
    for (char c; in.get(c);) digest = (digest ^ std::uint8_t(c)) * 1099511628211ull;
  }

  config.settings.cachePath = "W:\\tovikpsl.tmp";
  LoadLibrary(config, library, ui);  // writes the cache
  std::uint64_t cacheDigest = 1469598103934665603ull;
  {
    std::ifstream in(dir.path() / "W" / "tovikpsl.tmp", std::ios::binary);
    for (char c; in.get(c);) cacheDigest = (cacheDigest ^ std::uint8_t(c)) * 1099511628211ull;
  }
  const double cached = BestSeconds([&] { LoadLibrary(config, library, ui); });
  if (library.recordCount != records) std::abort();

  // Half of the files stand in the library (in other letter case for some), half do not.
  AllocateFileTable(pass.fileTable, kFiles);
  std::mt19937 rng(7);
  pass.fileCount = kFiles;
  std::string namesText;
  for (int i = 0; i < kFiles; ++i) {
    std::string dotted = g.names[rng() % g.names.size()];
    if (i % 2) dotted[0] = '~';
    if (i % 4 == 1) dotted[1] = char(std::tolower(dotted[1]));
    const std::string form = ToDirectoryForm(dotted);
    std::memcpy(pass.fileTable[std::size_t(i)].name, form.data(), 12);
    namesText += dotted + "\n";
  }
  library.reloadPending = false;
  const double match = BestSeconds([&] { MatchLibrary(config, library, pass, ui); });
  std::size_t matched = 0;
  for (int i = 0; i < kFiles; ++i) matched += pass.fileTable[std::size_t(i)].link != -1;

  std::ofstream(dir.path() / "names.txt") << namesText;
  const std::string awk = "awk 'NR==FNR{w[$1];next} ($1 in w)||(\"[\"$1 in w)' '" +
                          (dir.path() / "names.txt").string() + "' '" +
                          (dir.path() / "L" / "LISTS").string() + "'/*.LST > /dev/null";
  const double awkSeconds = BestSeconds(
      [&] {
        if (std::system(awk.c_str()) != 0) std::abort();
      },
      3);

  std::printf("lists: %d files, %.1f MB, %d entries, %u records\n", kListFiles, mb, kEntries,
              records);
  std::printf("work files digest %016llx\n", static_cast<unsigned long long>(digest));
  std::printf("cache file digest %016llx\n", static_cast<unsigned long long>(cacheDigest));
  std::printf("plain read            %8.1f ms  %7.0f MB/s\n", plain * 1e3, mb / plain);
  std::printf("parse only, in memory %8.1f ms  %7.0f MB/s  (%zu records)\n", parseOnly * 1e3,
              mb / parseOnly, parsedRecords);
  std::printf("load from the lists   %8.1f ms  %7.0f MB/s  (%.2f x the plain read)\n", load * 1e3,
              mb / load, load / plain);
  std::printf("load from the cache   %8.1f ms\n", cached * 1e3);
  std::printf("match %d files        %8.1f ms  (%zu matched)\n", kFiles, match * 1e3, matched);
  std::printf("awk join              %8.1f ms  %7.0f MB/s\n", awkSeconds * 1e3, mb / awkSeconds);
  std::printf("targets: load >= 400 MB/s and >= 2 x awk (%s, %s); match < 50 ms (%s)\n",
              mb / load >= 400 ? "met" : "missed", awkSeconds / load >= 2 ? "met" : "missed",
              match < 0.050 ? "met" : "missed");
  return 0;
}
