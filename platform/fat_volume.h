// A FAT12, FAT16 or FAT32 file system on a disk image or one of its partitions, read as DOS
// reads a disk: directories in their physical order, 8.3 names as stored, contents by cluster
// chain, free space from the FAT. The only change it makes is the volume label: its entry in
// the root directory and its copy in the boot sector.
// Damage never crashes or loops: a chain ends at the first cluster it meets twice, every read
// is checked, and a fault is reported as IoError::Io (a read fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "platform/errors.h"

namespace tovik::platform {

// Control bytes (below 0x20, and 0x7F) as "_": a name or label from a disk that holds a line
// end would break a listing line or a card apart. Names are looked up in this form too.
std::string WithoutControlBytes(std::string text);

struct FatGeometry {
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t fatCount = 0;
  std::uint32_t rootEntries = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint8_t media = 0;
  bool fat32 = false;             // its parameter block is FAT32's
  std::uint32_t rootCluster = 0;  // FAT32: the root directory's first cluster
};

// The bytes of a boot sector that ParseBiosParameterBlock reads.
inline constexpr std::size_t kBootSectorFields = 0x30;

// The geometry of a boot sector's BIOS parameter block; nullopt when it holds none that makes
// sense.
std::optional<FatGeometry> ParseBiosParameterBlock(const std::uint8_t* bootSector, std::size_t n);
// The standard geometry of a disk without a parameter block, by its media byte (the first
// byte of the FAT) and its sector size; nullopt for an unknown pair.
std::optional<FatGeometry> StandardGeometry(std::uint8_t media, std::uint32_t bytesPerSector);

struct FatDirEntry {
  std::uint8_t rawName[11] = {};  // as stored (0x05 in front already turned into 0xE5)
  std::uint8_t attr = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
  std::uint64_t diskOffset = 0;  // of the 32-byte entry, on the disk
  bool isVolumeLabel() const { return (attr & 0x08) != 0; }
  bool isDirectory() const { return (attr & 0x10) != 0 && !isVolumeLabel(); }
  // "FOO.TXT", "README", "." and ".."; a label of more than 8 bytes gets a dot after the
  // eighth ("ABCDEFGH.IJK"), as the DOS search shows it. Control bytes show as "_".
  std::string DosName() const;
};

struct FatFreeSpace {
  std::uint32_t totalClusters = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
};

class FatVolume {
 public:
  // nullopt with `err` Other when the image holds no FAT file system that can be read.
  static std::optional<FatVolume> Open(DiskImage image, IoError* err = nullptr);

  const FatGeometry& geometry() const { return geo_; }
  bool isFat16() const { return fatBits_ == 16; }
  bool isFat32() const { return fatBits_ == 32; }
  const DiskImage& image() const { return image_; }

  // Entries of the root directory (dir nullptr) or of a subdirectory, in physical order, up
  // to the end mark; deleted and long-name entries left out, the volume label kept. Io when
  // the directory could not be read to its end (the entries before the fault are kept).
  IoError ListDirectory(const FatDirEntry* dir, std::vector<FatDirEntry>& out) const;
  // The entry a DOS path below the root names ("SUB\\FOO.TXT", separators "\\" or "/", any
  // ASCII case, "." and ".." resolved within the disk, at most 64 bytes as in DOS); the root
  // itself gives an entry with the directory attribute and cluster 0. NotFound / PathNotFound
  // / Io.
  IoError Lookup(const std::string& dosPath, FatDirEntry& out) const;
  // A file's bytes by its cluster chain. Io when the chain ends early, loops or leaves the
  // disk.
  IoError ReadFile(const FatDirEntry& file, std::string& out) const;
  FatFreeSpace FreeSpace() const;

  // The volume label entry of the root directory, if any.
  std::optional<FatDirEntry> VolumeLabel() const;
  // Marks the label entry deleted; false when there is none. `changed` gets the entry's disk
  // offset, for writing back.
  bool DeleteVolumeLabel(std::uint64_t* changed);
  // Writes a label entry (11 bytes, blank padded, taken as given) into the first free slot of
  // the root directory, stamped with the DOS date and time. AccessDenied when the image is
  // write protected, DiskFull when the root directory has no free slot.
  IoError CreateVolumeLabel(const std::uint8_t name[11], std::uint16_t dosDate,
                            std::uint16_t dosTime, std::uint64_t* changed);
  // The boot sector's copy of the label (the 11 bytes at 0x2B of an extended parameter block,
  // signature 0x29 at 0x26; on FAT32 at 0x47, signature at 0x42), set to `name` in memory; false, changing nothing, when the boot
  // sector has no such block. `changed` gets its disk offset, for writing back 11 bytes.
  bool SetBootSectorLabel(const std::uint8_t name[11], std::uint64_t* changed);
  // The image-file offset of a changed entry (for WriteImageBytes) and its 32 bytes.
  std::optional<std::uint64_t> EntryFileOffset(std::uint64_t diskOffset) const;
  bool EntryBytes(std::uint64_t diskOffset, std::uint8_t out[32]) const;
  // The same for the boot sector's label copy.
  std::optional<std::uint64_t> BootLabelFileOffset() const;
  bool BootLabelBytes(std::uint8_t out[11]) const;

 private:
  explicit FatVolume(DiskImage image) : image_(std::move(image)) {}
  std::uint32_t NextCluster(std::uint32_t cluster) const;
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
  std::uint64_t RootOffset() const;
  // Calls visit(diskOffset, entry bytes) for each 32-byte slot in order until it returns
  // false or the directory ends; Io on a read fault or a broken chain.
  template <typename Visit>
  IoError ForEachSlot(std::uint32_t firstCluster, bool root, Visit visit) const;

  std::uint32_t EndMark() const;
  // The disk offset of the boot sector's label copy; nullopt when it has none.
  std::optional<std::uint64_t> BootLabelOffset() const;

  DiskImage image_;
  FatGeometry geo_;
  int fatBits_ = 12;
  std::uint32_t clusterCount_ = 0;
  std::uint64_t dataOffset_ = 0;
  std::uint64_t fatOffset_ = 0;
  // The first FAT copy of FAT12 and FAT16 (at most 128 KB); FAT32's is read from the disk as
  // its entries are needed, since it can take megabytes.
  std::vector<std::uint8_t> fat_;
};

}  // namespace tovik::platform
