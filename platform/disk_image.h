// Disk images as a sequence of logical sectors. Floppies, read whole into memory: raw images
// (PC-98 2HD .hdm and the PC formats), FDI (a header in front of the raw sectors), and the
// containers that describe each sector (D88, NFD, DIM, Virtual98 FDD; floppy_containers.h).
// Hard disks: HDI, NHD, THD, Virtual98 and SLH (a header in front of the raw sectors) and raw
// images of any size, read from the file sector by sector as they are needed. Bounds-checked:
// nothing here touches the host except ImageFile, ReadImageFile and WriteImageBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/floppy_containers.h"

namespace tovik::platform {

// The name a listing shows for a container ("HDI", "raw").
const char* ImageFormatName(ImageFormat format);

// The cylinders, heads and sectors a hard-disk container states (zeros when it states none).
struct DiskGeometry {
  std::uint32_t sectorSize = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint32_t heads = 0;
  std::uint32_t cylinders = 0;
};

// An image file open for reading (the descriptor closed with the object), read in blocks kept
// in a small cache of the most recently used ones, so that an image of gigabytes costs only
// the sectors a walk reads.
class ImageFile {
 public:
  // nullopt with `err` (NotReady when the file is missing, Io otherwise).
  static std::shared_ptr<ImageFile> Open(const std::string& hostPath, IoError* err = nullptr);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::uint64_t size() const { return size_; }
  // False when any byte lies beyond the end of the file or the read fails.
  bool Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;

  static constexpr std::size_t kBlockBytes = 64 << 10;
  static constexpr std::size_t kCachedBlocks = 32;

 private:
  ImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  struct Block {
    std::uint64_t index;
    std::vector<std::uint8_t> bytes;
  };
  const Block* Fetch(std::uint64_t index) const;

  int fd_;
  std::uint64_t size_;
  mutable std::mutex mutex_;
  mutable std::list<Block> cache_;  // most recently used first
};

class DiskImage {
 public:
  // Recognises the container by its contents: a consistent FDI header, a container of
  // floppy_containers.h, else raw. nullopt when the bytes cannot be an image at all (empty, a
  // container none of whose sectors can be read).
  static std::optional<DiskImage> Parse(std::vector<std::uint8_t> bytes);
  // The image in a host file: a hard-disk container by its header, read from the file as
  // needed; a floppy image read whole (ReadImageFile, Parse); any other file larger than a
  // floppy read as a raw hard disk. nullopt with `err` as ReadImageFile gives it, or Other
  // when it cannot be an image.
  static std::optional<DiskImage> Open(const std::string& hostPath, IoError* err = nullptr);
  // The same file always read as a hard disk from the file as needed: a hard-disk container by
  // its header, else a raw disk from the file's start. Enough to read a partition table
  // without reading a floppy image whole (a floppy container then reads as a disk without a
  // table).
  static std::optional<DiskImage> OpenAsHardDisk(const std::string& hostPath,
                                                 IoError* err = nullptr);
  // Recognises a hard-disk container by the first bytes of its file (at least 512 of them,
  // fewer when the file is shorter) and the file's size; nullopt for anything else.
  struct HardDiskHeader {
    ImageFormat format;
    std::uint64_t dataOffset;
    std::uint64_t diskBytes;
    DiskGeometry geometry;
  };
  static std::optional<HardDiskHeader> ParseHardDiskHeader(const std::uint8_t* head,
                                                           std::size_t n, std::uint64_t fileSize);
  // A hard disk over any source of its file's bytes (the fuzz target hands it memory).
  static DiskImage HardDisk(const HardDiskHeader& header, std::shared_ptr<const ImageFile> file);
  static DiskImage HardDiskInMemory(const HardDiskHeader& header,
                                    std::vector<std::uint8_t> bytes);

  // The same image seen from `offset` for `length` bytes (a partition): reads, writes and
  // file offsets of the result are relative to that window, which ends at the disk's end.
  DiskImage Window(std::uint64_t offset, std::uint64_t length) const;
  bool hardDisk() const { return hardDisk_; }
  const DiskGeometry& geometry() const { return geometry_; }

  ImageFormat format() const { return format_; }
  // The sector size the container states (raw images: 0, the boot sector decides).
  std::uint32_t containerSectorSize() const { return sectorSize_; }
  // Bytes of the disk itself (all sectors the container describes, present or not), or of the
  // window.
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
  // The same operations on the whole disk, below any window.
  std::optional<std::uint64_t> WholeFileOffset(std::uint64_t offset, std::size_t n) const;
  bool ReadWhole(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
  bool FileBytes(std::uint64_t at, std::size_t n, std::uint8_t* out) const;
  std::uint64_t FileSize() const;

  std::vector<std::uint8_t> bytes_;  // the file, when it is held in memory
  std::shared_ptr<const ImageFile> file_;  // else the file read as needed
  // Bytes changed in a file that is not held in memory, by file offset.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> patches_;
  ImageFormat format_ = ImageFormat::Raw;
  bool hardDisk_ = false;
  DiskGeometry geometry_;
  std::uint32_t sectorSize_ = 0;
  std::uint64_t dataOffset_ = 0;  // raw, FDI and hard disks: file offset of the first sector
  std::uint64_t wholeBytes_ = 0;  // the disk without a window
  std::uint64_t windowStart_ = 0;
  std::uint64_t diskBytes_ = 0;   // the window's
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
// single 32-byte directory entry or the boot sector's 11-byte label copy, each inside one
// sector and so never half written.
IoError WriteImageBytes(const std::string& hostPath, std::uint64_t fileOffset,
                        const std::uint8_t* data, std::size_t n);

}  // namespace tovik::platform
