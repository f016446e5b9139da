#include "scan/scan.h"

#include "app/run_control.h"
#include "app/screens.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/file.h"
#include "platform/find.h"
#include "scan/file_table.h"
#include "scan/scan_paths.h"
#include "scan/scan_texts.h"
#include "text/file_helpers.h"

namespace tovik {

namespace {

// Normal and read-only entries plus directories: hidden and system entries stay out of the
// walk, so hidden directories are never entered.
constexpr std::uint8_t kSubdirectoryMask = platform::kAttrReadOnly | platform::kAttrDirectory;
constexpr std::uint8_t kFileMask = platform::kAttrReadOnly;

unsigned Capacity() {
  return settings.MAXFILE > 0 ? static_cast<unsigned>(settings.MAXFILE) : 0;
}

void RecordFile(const std::string& name) {
  if (fileCount < Capacity()) {
    if (fileCount < fileTable.size()) {  // allocated with MAXFILE records; guards memory only
      std::string form = ToDirectoryForm(name);
      form.copy(fileTable[fileCount].name, sizeof(FileRecord::name));
    }
  } else if (fileCount == Capacity()) {
    ShowMessage(scan_texts::kTooManyFiles, 2);
  }
  ++fileCount;
  ShowScanCount(fileCount);
}

[[noreturn]] void ShowOverflowScreen() {
  DrawBox(12, 17, 66, 21, 2);
  PrintAt(16, 18, 7, scan_texts::kOverflowLine1);
  PrintAt(16, 19, 7, scan_texts::kOverflowLine2);
  PrintAt(16, 20, 7, scan_texts::kOverflowLine3);
  SetTextAttr(7);
  GotoXY(42, 19);
  PutNumber(fileCount, 5);
  FlushAndGetKey();
  throw ExitRequest{0};
}

}  // namespace

int ScanTarget() {
  ShowMessage(scan_texts::kReadingArchives, 5);
  platform::RemoveFile(workFiles.listing);

  char label[16] = {};
  ReadVolumeLabel(TargetDrive(settings.targetPath), label);
  volumeLabel = label;

  std::string& target = settings.targetPath;
  const bool driveOnly = !target.empty() && target.back() == ':';  // "A:": A's current directory
  if (!EndsInSeparator(target) && !driveOnly) target += '\\';

  WalkDirectory("");

  if (fileCount > Capacity()) ShowOverflowScreen();
  ClearMessageArea();
  return 0;
}

void WalkDirectory(const std::string& subpath) {
  const std::string directoryPath = settings.targetPath + subpath;

  platform::DirSearch search;
  if (!search.First(directoryPath + "*.*", kSubdirectoryMask)) return;
  do {
    const platform::DirEntry& entry = search.Entry();
    if ((entry.attr & platform::kAttrDirectory) && !entry.name.empty() && entry.name[0] != '.' &&
        settings.SEARCH) {
      WalkDirectory(subpath + entry.name + '\\');
    }
  } while (search.Next());

  std::vector<std::string> patterns = SplitPatterns(settings.WILDCARD);
  if (patterns.empty()) patterns.push_back("*.*");
  for (const std::string& pattern : patterns) {
    for (const platform::DirEntry& entry :
         platform::FindFiles(directoryPath + pattern, kFileMask)) {
      RecordFile(entry.name);
    }
  }

  if (fileCount <= Capacity()) RunLister(directoryPath, subpath);
}

void ShowScanCount(unsigned count) {
  SetTextAttr(7);
  GotoXY(48, 19);
  PutNumber(count, 5);
}

}  // namespace tovik
