#include "library/list_walk.h"

#include <algorithm>
#include <cstring>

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

namespace {

constexpr std::size_t kVariableNameMax = 31;

void CutToListPath(std::string& text) {
  if (text.size() <= kListPathMax) return;
  text.resize(InsideDoubleByte(text.c_str(), int(kListPathMax)) ? kListPathMax - 1 : kListPathMax);
}

void RemoveFinalNewline(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

// A line without its newline, read as the zero-terminated text it was in a line buffer.
void TrimAsLineBuffer(std::string& text) {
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
        TrimAsLineBuffer(line);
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
    TrimAsLineBuffer(value);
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
  return file.ok() && file.ReadToEnd(bytes);
}

void ParseListFile(const Configuration& config, Library& library, StageUi& ui, ListLoad& load,
                   const std::string& path) {
  platform::File file(path, platform::OpenMode::Read, platform::Translation::Binary);
  if (!file.ok()) return;
  ListLineReader reader(file, load.readBuffer);
  EntryContext ctx{load.entries, config.settings.EXTLINE != 0, config.settings.IDLINE != 0,
                   config.settings.LIBLINE != 0, load.listNumberText};
  const ListTemplates& t = config.templates;
  const TemplateSet templates{t.table.data(), t.count, t.shortestLine};
  ParseListLines(reader, templates, load.currentTemplate, ctx, [&](const LibraryRecord& record) {
    AddLibraryRecord(config, library, ui, record);
  });
}

namespace {

// Both modes: a check walk has no library and no load.
void WalkLists(const Configuration& config, Library* library, StageUi& ui,
               platform::File& configFile, ListLoad* load, ListStats& stats) {
  stats = ListStats{};
  platform::File listPaths;
  if (load) {
    listPaths = platform::OpenWorkFile(config.workFiles.listPaths, platform::OpenMode::Append,
                                       platform::Translation::Text);
    if (!listPaths.ok()) ui.FailWorkOpen();
    if (!listPaths.WriteString("\n")) ui.FailWorkWrite(listPaths.error());
  }
  configFile.Seek(0);
  unsigned listNumber = 1;

  ListPatternWalk walk(configFile, config.settings.librarySetNames,
                       [](const std::string& name) { return platform::GetEnv(name); });
  std::string pattern;
  while (walk.Next(pattern)) {
    const std::vector<platform::DirEntry> found =
        platform::FindFiles(pattern, platform::kAttrReadOnly);
    if (found.empty()) {
      if (config.settings.LIBCHECK) {
        ui.Message(pattern + library_texts::kNotFound, 2);
        ui.Cue();
        ui.Pause(10);
        ui.ClearMessages();
        ui.MessageAt(library_texts::kLoading, 21, 6);
      }
      continue;
    }
    const platform::PathParts parts = platform::SplitPath(pattern);
    std::string fullDirectory;  // the absolute form of the pattern's directory
    for (const platform::DirEntry& entry : found) {
      if (load) load->currentTemplate = 0;
      const std::string path = parts.drive + parts.dir + entry.name;
      if (load) {
        ui.ClearRows(17, 19);
        ui.MessageAt(path, 18, 6);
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
      if (!listPaths.WriteString(full + "\n")) ui.FailWorkWrite(listPaths.error());
      load->listNumberText = std::to_string(listNumber++);
      ParseListFile(config, *library, ui, *load, path);
    }
  }
  if (!load) return;
  if (!listPaths.Close()) ui.FailWorkWrite(listPaths.error());
  FinishLibraryPages(config, *library, ui);
}

}  // namespace

void ReadLibraryLists(const Configuration& config, StageUi& ui, platform::File& configFile,
                      ListStats& stats) {
  WalkLists(config, nullptr, ui, configFile, nullptr, stats);
}

void ReadLibraryLists(const Configuration& config, Library& library, StageUi& ui,
                      platform::File& configFile, ListLoad& load, ListStats& stats) {
  WalkLists(config, &library, ui, configFile, &load, stats);
}

void BuildLibraryFromLists(const Configuration& config, Library& library, StageUi& ui,
                           platform::File& configFile, ListStats& stats, std::size_t readBytes) {
  StartLibraryPages(config, library);
  platform::RemoveFile(config.workFiles.listPaths);
  platform::File entries = platform::OpenWorkFile(
      config.workFiles.entries, platform::OpenMode::Write, platform::Translation::Binary);
  if (!entries.ok()) ui.FailWorkOpen();
  // Entry lines carry their CR LF already, so the file is written as it is: a link is then
  // exactly the offset a text-mode reader seeks to.
  EntryWriter writer([&entries, &ui](std::string_view bytes) {
    if (entries.Write(bytes.data(), bytes.size()) != long(bytes.size()))
      ui.FailWorkWrite(entries.error());
  });
  ListLoad load(writer);
  load.readBuffer.resize(readBytes);
  ReadLibraryLists(config, library, ui, configFile, load, stats);
  writer.Flush();
  if (!entries.Close()) ui.FailWorkWrite(entries.error());
}

}  // namespace tovik
