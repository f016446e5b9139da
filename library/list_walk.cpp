#include "library/list_walk.h"

#include <algorithm>
#include <cstring>

#include "app/run_control.h"
#include "app/screens.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/screen.h"
#include "library/entry_writer.h"
#include "library/library_texts.h"
#include "library/list_lines.h"
#include "library/list_parser.h"
#include "library/pages.h"
#include "platform/dos_path.h"
#include "platform/find.h"
#include "platform/system.h"
#include "text/sjis.h"

namespace tovik {

std::string listNumberText;
int currentTemplate = 0;

namespace {

constexpr std::size_t kVariableNameMax = 31;

// The entry work file of the load in progress.
EntryWriter* activeEntries = nullptr;

void CutToListPath(std::string& text) {
  if (text.size() <= kListPathMax) return;
  text.resize(InsideDoubleByte(text.c_str(), int(kListPathMax)) ? kListPathMax - 1 : kListPathMax);
}

void RemoveFinalNewline(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

void TrimTrailingBlanks(std::string& text) {
  TrimRight(text.data());
  text.resize(std::strlen(text.c_str()));
}

}  // namespace

std::string ExpandEnvironment(const std::string& value, const EnvLookup& lookup) {
  std::string result;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '%') {
      result.push_back(value[i++]);
      continue;
    }
    const std::size_t close = value.find('%', i + 1);
    if (close == std::string::npos) break;
    const std::string name = value.substr(i + 1, close - i - 1);
    if (name.size() <= kVariableNameMax) {
      if (std::optional<std::string> v = lookup(name)) result += *v;
    }
    i = close + 1;
  }
  CutToListPath(result);
  return result;
}

ListPatternWalk::ListPatternWalk(platform::File& config, std::string setNames, EnvLookup lookup)
    : config_(config), setNames_(std::move(setNames)), lookup_(std::move(lookup)) {}

bool ListPatternWalk::Next(std::string& pattern) {
  std::string line;
  for (;;) {
    if (open_) {
      if (open_->ReadLine(line, kListPathMax + 1)) {
        RemoveFinalNewline(line);
        if (line.empty() || line[0] == ';') continue;
        TrimTrailingBlanks(line);
        if (line.empty()) continue;  // a line of blanks names nothing
        pattern = line;
        return true;
      }
      open_.reset();
    }
    if (nextSetName_ != std::string::npos) {
      if (nextSetName_ >= setNames_.size()) {
        nextSetName_ = std::string::npos;
      } else {
        const std::size_t comma = setNames_.find(',', nextSetName_);
        const std::size_t end = comma == std::string::npos ? setNames_.size() : comma;
        const std::string path =
            setDirectory_ + setNames_.substr(nextSetName_, end - nextSetName_) + ".set";
        nextSetName_ = comma == std::string::npos ? setNames_.size() : comma + 1;
        platform::File set(path, platform::OpenMode::Read, platform::Translation::Text);
        if (set.ok()) open_.emplace(std::move(set));
        continue;
      }
    }
    if (!config_.ReadLine(line, kListPathMax + 1)) return false;
    RemoveFinalNewline(line);
    std::string key, value;
    if (SplitSetting(line, key, value) != 0) continue;
    UpperSjis(key);
    if (key != "LIBPATH") continue;
    TrimTrailingBlanks(value);
    std::string expanded = ExpandEnvironment(value, lookup_);
    if (!expanded.empty() && expanded[0] == '&') {
      setDirectory_ = expanded.substr(1);
      AppendDirectorySeparator(setDirectory_);
      nextSetName_ = setNames_.empty() ? std::string::npos : 0;
      continue;
    }
    if (!expanded.empty() && expanded[0] == '@') {
      platform::File list(expanded.substr(1), platform::OpenMode::Read,
                          platform::Translation::Text);
      if (list.ok()) open_.emplace(std::move(list));
      continue;
    }
    pattern = expanded;
    return true;
  }
}

bool ReadListFileBytes(const std::string& dosPath, std::string& bytes) {
  platform::File file(dosPath, platform::OpenMode::Read, platform::Translation::Binary);
  if (!file.ok()) return false;
  const std::int64_t size = file.Size();
  // The whole file at once, then whatever a growing file added since.
  std::size_t block = size > 0 ? std::size_t(size) : std::size_t(1) << 16;
  bytes.clear();
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + block);
    const long n = file.Read(bytes.data() + at, block);
    bytes.resize(at + std::size_t(n > 0 ? n : 0));
    if (n < 0) return false;
    if (n == 0) return true;
    block = std::size_t(1) << 16;
  }
}

void ParseListFile(const std::string& path) {
  if (activeEntries == nullptr) return;
  std::string bytes;
  if (!ReadListFileBytes(path, bytes)) return;
  ListLineReader reader(std::move(bytes));
  EntryContext ctx{*activeEntries, settings.EXTLINE != 0, settings.IDLINE != 0,
                   settings.LIBLINE != 0, listNumberText};
  const TemplateSet templates{templateTable.data(), templateCount, shortestTemplateLine};
  ParseListLines(reader, templates, currentTemplate, ctx, AddLibraryRecord);
}

void ReadLibraryLists(platform::File& config, WalkMode mode, ListStats& stats) {
  const bool load = mode == WalkMode::Load;
  stats = ListStats{};
  platform::File listPaths;
  if (load) {
    listPaths = platform::OpenWorkFile(workFiles.listPaths, platform::OpenMode::Append,
                                       platform::Translation::Text);
    if (!listPaths.ok()) FailWorkOpen();
    if (!listPaths.WriteString("\n")) FailWorkWrite(listPaths.error());
  }
  config.Seek(0);
  unsigned listNumber = 1;
  const std::string blanks(79, ' ');

  ListPatternWalk walk(config, settings.librarySetNames,
                       [](const std::string& name) { return platform::GetEnv(name); });
  std::string pattern;
  while (walk.Next(pattern)) {
    const std::vector<platform::DirEntry> found =
        platform::FindFiles(pattern, platform::kAttrReadOnly);
    if (found.empty()) {
      if (settings.LIBCHECK) {
        ShowErrorPause((pattern + library_texts::kNotFound).c_str());
        ShowMessageAt(library_texts::kLoading, 21, 6);
      }
      continue;
    }
    const platform::PathParts parts = platform::SplitPath(pattern);
    std::string fullDirectory;  // the absolute form of the pattern's directory
    for (const platform::DirEntry& entry : found) {
      currentTemplate = 0;
      const std::string path = parts.drive + parts.dir + entry.name;
      if (load) {
        for (int row = 17; row <= 19; ++row) PrintAt(0, row, 7, blanks);
        ShowMessageAt(path.c_str(), 18, 6);
      }
      platform::FileStatus status;
      if (!platform::StatFile(path, status)) status.size = entry.size;
      ++stats.listFileCount;
      stats.totalSize += status.size;
      stats.newestTime = std::max(stats.newestTime, status.mtime);
      if (!load) continue;
      // The found files share one directory: its absolute form is worked out once.
      if (fullDirectory.empty()) {
        const std::string full = platform::FullPath(path);
        fullDirectory = full.substr(0, full.size() - std::min(full.size(), entry.name.size()));
      }
      std::string full = fullDirectory + entry.name;
      CutToListPath(full);
      if (!listPaths.WriteString(full + "\n")) FailWorkWrite(listPaths.error());
      listNumberText = std::to_string(listNumber++);
      ParseListFile(path);
    }
  }
  if (!load) return;
  if (!listPaths.Close()) FailWorkWrite(listPaths.error());
  FinishLibraryPages();
}

void BuildLibraryFromLists(platform::File& config, ListStats& stats) {
  StartLibraryPages();
  platform::RemoveFile(workFiles.listPaths);
  platform::File entries = platform::OpenWorkFile(workFiles.entries, platform::OpenMode::Write,
                                                  platform::Translation::Binary);
  if (!entries.ok()) FailWorkOpen();
  // Entry lines carry their CR LF already, so the file is written as it is: a link is then
  // exactly the offset a text-mode reader seeks to.
  EntryWriter writer([&entries](std::string_view bytes) {
    if (entries.Write(bytes.data(), bytes.size()) != long(bytes.size()))
      FailWorkWrite(entries.error());
  });
  struct ActiveGuard {
    explicit ActiveGuard(EntryWriter* w) { activeEntries = w; }
    ~ActiveGuard() { activeEntries = nullptr; }
  } guard(&writer);
  ReadLibraryLists(config, WalkMode::Load, stats);
  writer.Flush();
  if (!entries.Close()) FailWorkWrite(entries.error());
}

}  // namespace tovik
