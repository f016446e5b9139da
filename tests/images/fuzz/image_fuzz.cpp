// Fuzz target of the image readers: any bytes, taken as a floppy image and as a hard disk (its
// container header, its partition table, the FAT volume of every DOS partition), are walked
// completely.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "platform/fat_volume.h"
#include "platform/partitions.h"

namespace {

using tovik::platform::FatDirEntry;
using tovik::platform::FatVolume;

constexpr std::uint8_t kName[11] = {'F', 'U', 'Z', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void Walk(const FatVolume& v, const FatDirEntry* dir, int depth) {
  std::vector<FatDirEntry> entries;
  v.ListDirectory(dir, entries);
  for (const FatDirEntry& e : entries) {
    (void)e.DosName();
    if (e.rawName[0] == '.') continue;
    if (e.isDirectory()) {
      if (depth < 8) Walk(v, &e, depth + 1);
    } else if (!e.isVolumeLabel()) {
      std::string contents;
      v.ReadFile(e, contents);
    }
  }
}

void HardDisk(const std::uint8_t* data, std::size_t size) {
  using tovik::platform::DiskImage;
  auto header = DiskImage::ParseHardDiskHeader(data, size, size);
  DiskImage::HardDiskHeader raw{tovik::platform::ImageFormat::Raw, 0, size, {}};
  DiskImage disk = DiskImage::HardDiskInMemory(header ? *header : raw,
                                               std::vector<std::uint8_t>(data, data + size));
  for (const auto& p : tovik::platform::ReadPartitions(disk)) {
    if (p.dosNumber == 0) continue;
    auto part = tovik::platform::DosPartition(disk, p.dosNumber);
    if (!part) continue;
    auto volume = FatVolume::Open(std::move(*part));
    if (!volume) continue;
    Walk(*volume, nullptr, 0);
    volume->FreeSpace();
    volume->VolumeLabel();
    std::uint64_t changed = 0;
    if (volume->SetBootSectorLabel(kName, &changed)) volume->BootLabelFileOffset();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HardDisk(data, size);
  auto image = tovik::platform::DiskImage::Parse(std::vector<std::uint8_t>(data, data + size));
  if (!image) return 0;
  auto volume = FatVolume::Open(std::move(*image));
  if (!volume) return 0;
  Walk(*volume, nullptr, 0);
  volume->FreeSpace();
  FatDirEntry e;
  volume->Lookup("SUB\\..\\A.TXT", e);
  std::uint64_t changed = 0;
  if (volume->DeleteVolumeLabel(&changed)) volume->EntryFileOffset(changed);
  volume->CreateVolumeLabel(kName, 0x21, 0, &changed);
  if (volume->SetBootSectorLabel(kName, &changed)) volume->BootLabelFileOffset();
  return 0;
}
