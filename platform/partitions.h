// The partitions of a hard-disk image: the PC-98 table (an IPL in sector 0, then 32-byte
// entries that give start and end as sector, head and cylinder) and the PC/AT master boot
// record with its extended partitions (a chain of boot records, each naming one logical
// partition and the next link). A disk with neither is one volume from its first sector, as a
// floppy is.
//
// A drive mapping names a partition by a suffix: "system.hdi#2" is the second DOS partition of
// system.hdi. The suffix is looked for only when the mapping as given is not a file, so an
// image whose own name ends in "#2" still maps as it is; without one, the first DOS partition.
// Partitions count as DOS partitions by their type (FAT12, FAT16 or FAT32), so a damaged one
// keeps its number and the numbers of those after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "platform/errors.h"

namespace tovik::platform {

enum class PartitionScheme { None, Pc98, Mbr };
const char* PartitionSchemeName(PartitionScheme scheme);  // "-", "PC-98", "MBR"

struct Partition {
  PartitionScheme scheme = PartitionScheme::None;
  int dosNumber = 0;         // from 1 among the DOS partitions, 0 for any other
  std::uint8_t type = 0;     // PC-98: the system byte (its top bit the active flag); MBR: type
  std::uint8_t boot = 0;     // PC-98: the boot byte; MBR: the boot indicator
  bool logical = false;      // MBR: inside the extended partition
  std::uint64_t start = 0;   // bytes from the disk's first sector
  std::uint64_t length = 0;  // bytes, cut at the disk's end
  std::string name;          // PC-98: the partition's name, trailing blanks removed
  std::uint32_t sectorSize = 0;  // of the table's sector counts; 0 without a table
};

// The partitions in table order (logical ones after the primary entries); a disk without a
// table gives one entry of scheme None over the whole disk. Damage (entries beyond the disk,
// a chain of extended records that loops) leaves out what it touches, never more.
std::vector<Partition> ReadPartitions(const DiskImage& disk);

// The window of the DOS partition `dosNumber` (1 the first); nullopt when there is none.
std::optional<DiskImage> DosPartition(const DiskImage& disk, int dosNumber);

// The DOS partitions of the image in a host file, as a drive mapping numbers them (1 for a
// disk without a table); 0 when the file is no image that can be read. Reads only the table.
int DosPartitionCount(const std::string& hostPath);

// A drive mapping split into the image file and the DOS partition it names (1 without a
// suffix). nullopt when the mapping names no file, with or without a suffix.
struct PartitionPath {
  std::string file;
  int dosNumber = 1;
};
std::optional<PartitionPath> SplitPartitionPath(const std::string& mapping);

}  // namespace tovik::platform
