// Floppy containers that describe each sector by its C/H/R/N: D88, NFD (both revisions), DIM
// and Virtual98 FDD. Each is turned into the logical disk DOS sees: a table of fixed-size units,
// each pointing at its bytes in the image file, filled with one byte, or missing. Pure and
// bounds-checked: offsets that point outside the file leave holes, never reads past it.
#pragma once

#include <cstdint>
#include <vector>

namespace tovik::platform {

// Every container a disk image may come in: the floppies', then the hard disks'.
enum class ImageFormat { Raw, Fdi, D88, Nfd0, Nfd1, Dim, Vfd, Hdi, Nhd, Thd, Virtual98, Slh };

struct SectorMap {
  ImageFormat format = ImageFormat::Raw;
  // The sector size of the disk's data tracks (the one its file system uses).
  std::uint32_t sectorSize = 0;
  // The table's granularity: the smallest sector size on the disk, so that a track of smaller
  // sectors (a 128-byte track 0 side 0) still maps byte for byte.
  std::uint32_t unitSize = 0;
  // Per unit: a file offset, kFillUnit | byte (the container stores no data, only the byte the
  // sector is filled with), or kMissingUnit.
  std::vector<std::uint64_t> units;
  bool writeProtected = false;

  static constexpr std::uint64_t kMissingUnit = ~std::uint64_t(0);
  static constexpr std::uint64_t kFillUnit = std::uint64_t(1) << 62;
};

enum class ContainerVerdict { NotContainer, Damaged, Parsed };

struct ContainerParse {
  ContainerVerdict verdict = ContainerVerdict::NotContainer;
  SectorMap map;
};

// Recognises D88 (by a consistent header), NFD (by "T98FDDIMAGE.R0" / ".R1"), DIM (by
// "DIFC HEADER" at 0xAB) and Virtual98 FDD (by "VFD1."). Damaged: the bytes carry the
// container's mark but no sector of it can be read (or its tables cannot be walked).
ContainerParse ParseFloppyContainer(const std::vector<std::uint8_t>& bytes);

}  // namespace tovik::platform
