// tovik-batch --list-partitions: the partitions of hard-disk images, as the drive mappings and
// the batch number them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/messages.h"
#include "platform/disk_image.h"
#include "platform/partitions.h"

namespace tovik::batch {

// Whether DOS reads a partition: a FAT file system, another system's partition, or a FAT
// partition whose file system cannot be read.
enum class DosReadable { Yes, No, Damaged };

struct PartitionRow {
  platform::Partition partition;
  std::uint32_t sectorSize = 512;
  std::string label;  // CP932, trailing blanks removed; "" for none
  DosReadable dos = DosReadable::No;
};

// Every partition of a disk in table order, its label read from its FAT.
std::vector<PartitionRow> PartitionRows(const platform::DiskImage& disk);

// The lines for one image (UTF-8): a head line naming the image, its container and scheme,
// then one line per partition.
std::string FormatPartitionList(const Messages& say, const std::string& shown,
                                const platform::DiskImage& disk,
                                const std::vector<PartitionRow>& rows);

// The whole command over `images`: the lists to stdout, errors to stderr. 0 every image has a
// partition DOS reads, 1 some image has none, 2 an image could not be read at all.
int ListPartitions(const Messages& say, const std::vector<std::string>& images);

}  // namespace tovik::batch
