#include "batch/partition_list.h"

#include <cstdio>

#include "platform/fat_volume.h"
#include "platform/system.h"
#include "text/encoding.h"

namespace tovik::batch {

namespace {

// Terminal columns of UTF-8 text: what is not ASCII is taken as double width, as the Japanese
// of these lines is.
std::size_t Columns(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) ++n;
    else if (c >= 0xC0) n += 2;
  }
  return n;
}

std::string PadRight(const std::string& utf8, std::size_t width) {
  const std::size_t have = Columns(utf8);
  return have >= width ? utf8 : utf8 + std::string(width - have, ' ');
}

std::string PadLeft(const std::string& utf8, std::size_t width) {
  const std::size_t have = Columns(utf8);
  return have >= width ? utf8 : std::string(width - have, ' ') + utf8;
}

constexpr std::size_t kNumberWidth = 4, kSchemeWidth = 6, kTypeWidth = 4, kFigureWidth = 13,
                      kDosWidth = 5, kLabelWidth = 11;

std::string Line(const std::string cells[10]) {
  std::string line = "  " + PadRight(cells[0], kNumberWidth) + " " +
                     PadRight(cells[1], kSchemeWidth) + " " + PadRight(cells[2], kTypeWidth);
  for (int i = 3; i < 7; ++i) line += " " + PadLeft(cells[i], kFigureWidth);
  line += "  " + PadRight(cells[7], kDosWidth) + " " + PadRight(cells[8], kLabelWidth) + " " +
          cells[9];
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string Label(const platform::FatDirEntry& entry) {
  std::size_t n = sizeof entry.rawName;
  while (n > 0 && (entry.rawName[n - 1] == ' ' || entry.rawName[n - 1] == 0)) --n;
  return platform::WithoutControlBytes(
      std::string(reinterpret_cast<const char*>(entry.rawName), n));
}

}  // namespace

std::vector<PartitionRow> PartitionRows(const platform::DiskImage& disk) {
  std::vector<PartitionRow> rows;
  for (const platform::Partition& p : platform::ReadPartitions(disk)) {
    PartitionRow row;
    row.partition = p;
    row.sectorSize = p.sectorSize ? p.sectorSize
                                  : disk.containerSectorSize() ? disk.containerSectorSize() : 512;
    if (p.dosNumber > 0) {
      row.dos = DosReadable::Damaged;
      std::optional<platform::DiskImage> part = platform::DosPartition(disk, p.dosNumber);
      std::optional<platform::FatVolume> volume;
      if (part) volume = platform::FatVolume::Open(std::move(*part));
      if (volume) {
        row.dos = DosReadable::Yes;
        if (p.scheme == platform::PartitionScheme::None)
          row.sectorSize = volume->geometry().bytesPerSector;
        if (std::optional<platform::FatDirEntry> label = volume->VolumeLabel())
          row.label = Label(*label);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FormatPartitionList(const Messages& say, const std::string& shown,
                                const platform::DiskImage& disk,
                                const std::vector<PartitionRow>& rows) {
  const bool ja = say.japanese();
  const platform::PartitionScheme scheme =
      rows.empty() ? platform::PartitionScheme::None : rows.front().partition.scheme;
  std::string head = shown + ": " + platform::ImageFormatName(disk.format());
  const std::string count = std::to_string(rows.size());
  if (scheme == platform::PartitionScheme::None)
    head += ja ? "、区画表なし" : ", no partition table";
  else
    head += std::string(ja ? "、" : ", ") + platform::PartitionSchemeName(scheme);
  head += ja ? "、区画 " + count : ", " + count + (rows.size() == 1 ? " partition" : " partitions");
  std::string out = head + "\n";
  const std::string titles[2][10] = {
      {"#", "scheme", "type", "start", "start bytes", "sectors", "bytes", "DOS", "label", "name"},
      {"番号", "方式", "種類", "開始セクタ", "開始バイト", "セクタ数", "バイト数", "DOS",
       "ラベル", "名前"}};
  out += Line(titles[ja ? 1 : 0]);
  for (const PartitionRow& row : rows) {
    const platform::Partition& p = row.partition;
    char type[8];
    std::snprintf(type, sizeof type, "%02X", unsigned(p.type));
    const char* dos = row.dos == DosReadable::Yes ? (ja ? "可" : "yes")
                      : row.dos == DosReadable::No ? (ja ? "不可" : "no")
                                                   : (ja ? "破損" : "bad");
    const std::uint64_t sector = row.sectorSize ? row.sectorSize : 512;
    const bool table = p.scheme != platform::PartitionScheme::None;
    const std::string cells[10] = {
        p.dosNumber ? "#" + std::to_string(p.dosNumber) : "-",
        platform::PartitionSchemeName(p.scheme),
        table ? type : "-",
        std::to_string(p.start / sector),
        std::to_string(p.start),
        std::to_string(p.length / sector),
        std::to_string(p.length),
        dos,
        Cp932ToUtf8Lossy(row.label),
        Cp932ToUtf8Lossy(p.name)};
    out += Line(cells);
  }
  return out;
}

int ListPartitions(const Messages& say, const std::vector<std::string>& images) {
  bool error = false, unreadable = false;
  for (const std::string& image : images) {
    platform::IoError err = platform::IoError::None;
    std::optional<platform::DiskImage> disk;
    const platform::HostPathKind kind = platform::KindOfHostPath(image);
    if (kind == platform::HostPathKind::RegularFile) disk = platform::DiskImage::Open(image, &err);
    if (!disk) {
      const FailReason::Kind why = kind == platform::HostPathKind::Missing
                                       ? FailReason::Kind::Missing
                                   : kind == platform::HostPathKind::RegularFile
                                       ? FailReason::Kind::NotReadableImage
                                       : FailReason::Kind::NotDiskOrDirectory;
      std::fflush(stdout);
      platform::WriteStderrUtf8(say.TargetFailed(image, FailReason{why}));
      error = true;
      continue;
    }
    const std::vector<PartitionRow> rows = PartitionRows(*disk);
    bool any = false;
    for (const PartitionRow& row : rows) any = any || row.dos == DosReadable::Yes;
    unreadable = unreadable || !any;
    std::fputs(platform::ToLocaleText(FormatPartitionList(say, image, *disk, rows)).c_str(), stdout);
  }
  std::fflush(stdout);
  return error ? 2 : unreadable ? 1 : 0;
}

}  // namespace tovik::batch
