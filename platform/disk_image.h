// Floppy disk images as a sequence of logical sectors: raw images (PC-98 2HD .hdm and the PC
// formats), FDI (a header in front of the raw sectors), and the containers that describe each
// sector (D88, NFD, DIM, Virtual98 FDD; floppy_containers.h). Pure and bounds-checked: nothing
// here touches the host except ReadImageFile and WriteImageBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/floppy_containers.h"

namespace tovik::platform {

class DiskImage {
 public:
  // Recognises the container by its contents: a consistent FDI header, a container of
  // floppy_containers.h, else raw. nullopt when the bytes cannot be an image at all (empty, a
  // container none of whose sectors can be read).
  static std::optional<DiskImage> Parse(std::vector<std::uint8_t> bytes);

  ImageFormat format() const { return format_; }
  // The sector size the container states (raw images: 0, the boot sector decides).
  std::uint32_t containerSectorSize() const { return sectorSize_; }
  // Bytes of the disk itself (all sectors the container describes, present or not).
  std::uint64_t diskBytes() const { return diskBytes_; }
  bool writeProtected() const { return writeProtected_; }

  // Copies n bytes from the disk's logical offset into out. False when any byte lies beyond
  // the disk, beyond the image file (cut short) or in a sector the image does not hold.
  bool Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
  // The image-file offset of a logical range that lies inside one container sector (raw
  // images: anywhere in the file); nullopt otherwise, and for a sector the container keeps as a
  // fill byte alone.
  std::optional<std::uint64_t> FileOffset(std::uint64_t offset, std::size_t n) const;
  // Changes bytes in memory (the caller writes them back with WriteImageBytes).
  bool Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n);

 private:
  DiskImage() = default;
  bool ParseFdi();

  std::vector<std::uint8_t> bytes_;
  ImageFormat format_ = ImageFormat::Raw;
  std::uint32_t sectorSize_ = 0;
  std::uint64_t dataOffset_ = 0;  // raw and FDI: file offset of the first sector
  std::uint64_t diskBytes_ = 0;
  bool writeProtected_ = false;
  // The sector-describing containers: where each unit of the disk lies.
  SectorMap map_;
};

// The whole image file of a host path; nullopt with `err` when it cannot be read, or when it is
// larger than any floppy image could be (`kMaxImageBytes`).
inline constexpr std::uint64_t kMaxImageBytes = 64u << 20;
std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::string& hostPath,
                                                       IoError* err = nullptr);

// Writes bytes in place at a file offset and flushes them to the medium (fsync). Used for a
// single 32-byte directory entry, which lies inside one sector and so is never half written.
IoError WriteImageBytes(const std::string& hostPath, std::uint64_t fileOffset,
                        const std::uint8_t* data, std::size_t n);

}  // namespace tovik::platform
