/*
 * Measures a disk's space and merges it as one line into a text report sorted by name.
 * ReadDiskFree stores the figures in the pass, and UpdateDiskReport later streams the old report
 * into a replacement file, slipping the new line in on the way. The merge finds its place by the
 * padded name and bar that FormatDiskLine writes, so the two layouts must change together.
 */
#include "report/disk_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/system.h"
#include "text/sjis.h"

namespace tovik {

namespace {

using platform::File;
using platform::IoError;

// "バイト"
constexpr const char* kBytes = "\x83\x6F\x83\x43\x83\x67";
// "ディスク使用状況ファイルを更新できません"
constexpr const char* kReportNotUpdated =
    "\x83\x66\x83\x42\x83\x58\x83\x4E\x8E\x67\x97\x70\x8F\xF3\x8B\xB5\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xF0\x8D\x58\x90\x56\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";

constexpr int kFailureWaitSeconds = 10;

// Works in 64 bits, then clamps: 65535 clusters of 32768 bytes give 2147450880 and fit, while
// clusters of 65536 bytes give 2147483647.
std::int32_t ClampedProduct(std::uint64_t clusters, std::uint64_t bytesPerCluster) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(clusters * bytesPerCluster, INT32_MAX));
}

// A whole physical line, line end included; false at the end of the file or on a read error.
bool ReadWholeLine(File& file, std::string& line) {
  // Joins the pieces of a line longer than one read, so that the merge never takes the middle of a
  // line for a name.
  line.clear();
  std::string piece;
  while (file.ReadLine(piece, 512)) {
    line += piece;
    if (line.back() == '\n') break;
  }
  return !line.empty();
}

// The line's first head.size() bytes against the head, unsigned; a shorter line ends in a
// zero byte, so it sorts first.
int CompareWithHead(const std::string& head, const std::string& line) {
  // With heads padded to 11, "DISK1" meets "DISK10" at index 5, blank against '0', and sorts
  // first.
  for (std::size_t i = 0; i < head.size(); ++i) {
    unsigned char h = head[i];
    unsigned char l = i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
    if (h != l) return h < l ? -1 : 1;
    if (l == 0) break;
  }
  return 0;
}

// The result is false in every case, so a failing step can report and return in one statement.
bool ReportFailure(StageUi& ui) {
  ui.Message(kReportNotUpdated, 2);
  ui.Cue();
  ui.Pause(kFailureWaitSeconds);
  return false;
}

}  // namespace

void ReadDiskFree(Pass& pass) {
  const std::string& target = pass.target;
  char letter = platform::CurrentDrive();
  if (target.size() >= 2 && target[1] == ':') letter = target[0];
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  platform::DiskFree figures;
  // Drives count from 1 for A, so a target on "c:" asks for drive 3.
  if (!platform::GetDiskFree(letter - 'A' + 1, figures)) return;
  pass.diskSpace = {figures.totalClusters, figures.freeClusters, figures.sectorsPerCluster,
                    figures.bytesPerSector};
}

std::string FormatDiskLine(const Settings& settings, const DiskSpace& diskSpace,
                           std::string& name) {
  std::uint64_t bytesPerCluster =
      std::uint64_t{diskSpace.sectorsPerCluster} * diskSpace.bytesPerSector;
  std::int32_t freeBytes = ClampedProduct(diskSpace.freeClusters, bytesPerCluster);
  std::int32_t totalBytes = ClampedProduct(diskSpace.totalClusters, bytesPerCluster);
  ApplyCharsCase(settings, name);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " | %9" PRId32 "%s | %9" PRId32 "%s\n", freeBytes, kBytes,
                totalBytes, kBytes);
  std::string line = name;
  // Pads only: a name longer than 11 bytes is kept whole and moves the columns right.
  if (line.size() < 11) line.resize(11, ' ');
  return line + numbers;
}

std::string DiskReportPath(const Settings& settings) {
  platform::PathParts parts = platform::SplitPath(settings.cardPath);
  parts.ext = ".dfr";
  return platform::MergePath(parts);
}

bool UpdateDiskReport(const Configuration& config, const Pass& pass, StageUi& ui) {
  const Settings& settings = config.settings;
  const std::string reportPath = DiskReportPath(settings);
  // A copy, since FormatDiskLine changes the case of the name it is given; the head is built
  // before that.
  std::string key = pass.diskName;
  std::string head = key;
  if (head.size() < 11) head.resize(11, ' ');
  // The bar closes the name, so an 11-byte name does not match a longer one that begins with it.
  head += " |";

  File old(reportPath, platform::OpenMode::Read, platform::Translation::Binary);
  // A missing report just means an empty one; with any other error, going on would lose the old
  // lines.
  if (!old.ok() && old.error() != IoError::NotFound) return ReportFailure(ui);
  platform::ReplacementFile report(reportPath, platform::Translation::Binary,
                                   platform::Links::Follow);
  if (!report.ok()) return ReportFailure(ui);
  File& out = report.file();

  bool written = true;
  bool inserted = false;
  std::string line;
  while (old.ok() && ReadWholeLine(old, line)) {
    if (!inserted) {
      // Upper-cased for the comparison only; the line itself goes out in the CHARS case.
      std::string upper = line;
      UpperSjis(upper);
      int order = CompareWithHead(head, upper);
      if (order <= 0) {
        written = written && out.WriteString(FormatDiskLine(settings, pass.diskSpace, key));
        inserted = true;
        if (order == 0) continue;  // the disk's old line gives way to the new one
      }
    }
    ApplyCharsCase(settings, line);
    // A last line without its line end must not run into a line written after it.
    if (line.back() != '\n') line += '\n';
    written = written && out.WriteString(line);
  }
  // A read error ends the loop just as the end of the file does, and committing then would cut the
  // report short.
  if (old.ok() && old.error() != IoError::None) written = false;
  if (!inserted) {
    written = written && out.WriteString(FormatDiskLine(settings, pass.diskSpace, key));
  }
  if (!written || !report.Commit()) return ReportFailure(ui);
  return true;
}

}  // namespace tovik
