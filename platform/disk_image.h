// Floppy disk images as a sequence of logical sectors: raw images (PC-98 2HD .hdm and the PC
// formats), FDI (a header in front of the raw sectors) and D88 (a track table; each sector
// carries its own C/H/R/N header). Pure and bounds-checked: nothing here touches the host
// except ReadImageFile and WriteImageBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace tovik::platform {

enum class ImageFormat { Raw, Fdi, D88 };

class DiskImage {
 public:
  // Recognises the container by its contents: a consistent FDI or D88 header, else raw.
  // nullopt when the bytes cannot be an image at all (empty, a D88 whose first track is
  // unreadable).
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
  // images: anywhere in the file); nullopt otherwise.
  std::optional<std::uint64_t> FileOffset(std::uint64_t offset, std::size_t n) const;
  // Changes bytes in memory (the caller writes them back with WriteImageBytes).
  bool Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n);

 private:
  DiskImage() = default;
  bool LooksLikeD88() const;
  bool ParseD88();
  bool ParseFdi();

  std::vector<std::uint8_t> bytes_;
  ImageFormat format_ = ImageFormat::Raw;
  std::uint32_t sectorSize_ = 0;
  std::uint64_t dataOffset_ = 0;  // raw and FDI: file offset of the first sector
  std::uint64_t diskBytes_ = 0;
  bool writeProtected_ = false;
  // D88: file offset of every logical sector's data, kMissing where the image has none.
  std::vector<std::uint64_t> sectorOffsets_;
  static constexpr std::uint64_t kMissing = ~std::uint64_t(0);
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
