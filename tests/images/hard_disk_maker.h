// Test hard disks: FAT volumes made by mkfs.fat and filled by mcopy, laid into a PC-98
// partition table (written here, after the public layout) or an MBR (written by sfdisk), and
// wrapped into the hard-disk containers. Every partition can be read back by mtools at its
// offset in the container file, the check that keeps this generator and the reader apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/image_maker.h"

namespace tovik::testing {

// The file every test volume holds (besides a subdirectory SUB with INNER.TXT), stamped
// 2001-02-03 04:05:06 local time.
inline constexpr std::uint16_t kHardDiskFileDate = (21 << 9) | (2 << 5) | 3;
inline constexpr std::uint16_t kHardDiskFileTime = (4 << 11) | (5 << 5) | 3;

// A FAT volume of `kib` KiB (fatBits 12, 16 or 32) with the label and, in this order, the
// file README.TXT (`contents`, cluster 2) and the directory SUB (cluster 3) with INNER.TXT.
Bytes MakeFatVolume(const std::string& dir, int fatBits, std::uint32_t kib,
                    std::uint32_t sectorSize, const std::string& label,
                    const std::string& contents);

struct Pc98Entry {
  Bytes volume;  // empty: a partition of another system, `cylinders` long
  std::uint8_t system;
  std::string name;
  std::uint32_t cylinders = 0;
  bool endAtLastSector = false;  // the end as its last sector, else as its cylinder
};
// The raw disk: an IPL in sector 0, the table in sector 1, each partition from the next whole
// cylinder (the first at cylinder 1).
Bytes MakePc98Disk(const Geometry& g, const std::vector<Pc98Entry>& entries,
                   std::vector<std::uint64_t>* starts = nullptr);

// A disk of `mib` MiB (sparse) with an MBR written by sfdisk: the primary volumes, then an
// extended partition holding the logical ones. `starts` gets each volume's byte offset.
struct MbrVolume {
  Bytes volume;
  std::string type;  // sfdisk's hex type
};
void MakeMbrDisk(const std::string& path, std::uint32_t mib, const std::vector<MbrVolume>& primary,
                 const std::vector<MbrVolume>& logical, std::vector<std::uint64_t>& starts);

enum class HardDiskContainer { Raw, Hdi, Nhd, Thd, Virtual98, Slh };
// The raw disk behind a container header; the header's size comes back in `headerBytes`.
Bytes WrapHardDisk(HardDiskContainer c, const Bytes& raw, const Geometry& g,
                   std::uint64_t* headerBytes);

}  // namespace tovik::testing
