#include "scan/scan.h"

#include "lister/listing.h"
#include "platform/exit_request.h"
#include "platform/file.h"
#include "platform/find.h"
#include "scan/scan_paths.h"
#include "scan/scan_texts.h"
#include "scan/volume_label.h"

namespace tovik {

namespace {

// Normal and read-only entries plus directories: hidden and system entries stay out of the
// walk, so hidden directories are never entered.
constexpr std::uint8_t kSubdirectoryMask = platform::kAttrReadOnly | platform::kAttrDirectory;

unsigned Capacity(const Settings& settings) {
  return settings.MAXFILE > 0 ? static_cast<unsigned>(settings.MAXFILE) : 0;
}

void RecordFile(const Configuration& config, Pass& pass, StageUi& ui, const std::string& name) {
  const unsigned capacity = Capacity(config.settings);
  if (pass.fileCount < capacity) {
    // The table is allocated with MAXFILE records; this guards memory only.
    if (pass.fileCount < pass.fileTable.size()) {
      std::string form = ToDirectoryForm(name);
      form.copy(pass.fileTable[pass.fileCount].name, sizeof(FileRecord::name));
    }
  } else if (pass.fileCount == capacity) {
    ui.Message(scan_texts::kTooManyFiles, 2);
  }
  ++pass.fileCount;
  ui.ShowCount(RunningCount::FilesFound, pass.fileCount);
}

}  // namespace

int ScanTarget(const Configuration& config, Pass& pass, StageUi& ui) {
  ListerWorker worker;
  return ScanTarget(config, pass, ui, worker);
}

int ScanTarget(const Configuration& config, Pass& pass, StageUi& ui, ListerWorker& worker) {
  ui.Message(scan_texts::kReadingArchives, 5);
  platform::RemoveFile(config.workFiles.listing);
  pass.headersWritten = 0;
  pass.textSamples.Clear();

  pass.volumeLabel = ReadVolumeLabel(config.settings, TargetDrive(pass.target));

  std::string& target = pass.target;
  const bool driveOnly = !target.empty() && target.back() == ':';  // "A:": A's current directory
  if (!EndsInSeparator(target) && !driveOnly) target += '\\';

  WalkDirectory(config, pass, ui, "", worker);
  worker.EndListing();

  if (pass.fileCount > Capacity(config.settings)) {
    ui.ShowOverflow(pass.fileCount);
    throw ExitRequest{0};
  }
  ui.ClearMessages();
  return 0;
}

void WalkDirectory(const Configuration& config, Pass& pass, StageUi& ui,
                   const std::string& subpath) {
  ListerWorker worker;
  WalkDirectory(config, pass, ui, subpath, worker);
}

void WalkDirectory(const Configuration& config, Pass& pass, StageUi& ui, const std::string& subpath,
                   ListerWorker& worker) {
  const Settings& settings = config.settings;
  const std::string directoryPath = pass.target + subpath;

  std::vector<std::string> patterns = SplitPatterns(settings.WILDCARD);
  if (patterns.empty()) patterns.push_back("*.*");
  // With every file wanted, the search for subdirectories has already shown them: within a pass
  // a directory holds what its entries showed when it was searched.
  const bool allFiles = patterns.size() == 1 && patterns.front() == "*.*";
  std::vector<platform::DirEntry> files;

  // Only a pass that lists in this process has helpers: one that forks a lister copy must not
  // leave threads behind in the copy.
  platform::WorkerThreads* helpers =
      config.listInProcess ? &worker.InProcessReaders(config) : nullptr;
  platform::DirSearch search;
  if (!search.First(directoryPath + "*.*", kSubdirectoryMask, helpers)) return;
  do {
    const platform::DirEntry& entry = search.Entry();
    if (!(entry.attr & platform::kAttrDirectory)) {
      if (allFiles) files.push_back(entry);
    } else if (!entry.name.empty() && entry.name[0] != '.' && settings.SEARCH) {
      WalkDirectory(config, pass, ui, subpath + entry.name + '\\', worker);
    }
  } while (search.Next());

  if (!allFiles) files = lister::FindListedFiles(directoryPath, patterns);
  for (const platform::DirEntry& entry : files) RecordFile(config, pass, ui, entry.name);

  if (pass.fileCount <= Capacity(settings))
    RunLister(config, pass, ui, directoryPath, subpath, worker, kListerQuietLimit, &files);
}

}  // namespace tovik
