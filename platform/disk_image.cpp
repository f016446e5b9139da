#include "platform/disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/syscalls.h"

namespace tovik::platform {
namespace {

// FDI layout: eight little-endian 32-bit words.
constexpr std::size_t kFdiHeaderMin = 32;
constexpr std::size_t kFdiHeaderSize = 8;
constexpr std::size_t kFdiDiskSize = 12;
constexpr std::size_t kFdiSectorSize = 16;
constexpr std::size_t kFdiSectors = 20;
constexpr std::size_t kFdiHeads = 24;
constexpr std::size_t kFdiCylinders = 28;

// Hard-disk containers. HDI: the FDI header's eight words. NHD: a signature, a comment, then
// the header size, cylinders (32 bits), heads, sectors and sector size (16 bits). THD: the
// cylinders alone (8 heads of 33 sectors of 256 bytes) in a 256-byte header. Virtual98: a
// signature, a comment, then sector size (16), sectors and heads (8), cylinders (16) and the
// total of sectors (32). SLH: a signature, the disk's size (64 bits), sector size, cylinders,
// heads and sectors (32 bits each) in a 512-byte header.
constexpr char kNhdSignature[] = "T98HDDIMAGE.R0";
constexpr std::size_t kNhdHeaderSize = 0x110;
constexpr std::size_t kNhdCylinders = 0x114;
constexpr std::size_t kNhdHeads = 0x118;
constexpr std::size_t kNhdSectors = 0x11A;
constexpr std::size_t kNhdSectorSize = 0x11C;
constexpr std::size_t kThdHeaderSize = 256;
constexpr char kVirtual98Signature[] = "VHD1.00";
constexpr std::size_t kVirtual98SectorSize = 0x8E;
constexpr std::size_t kVirtual98Sectors = 0x90;
constexpr std::size_t kVirtual98Heads = 0x91;
constexpr std::size_t kVirtual98Cylinders = 0x92;
constexpr std::size_t kVirtual98Total = 0x94;
constexpr std::uint64_t kVirtual98HeaderSizes[] = {220, 288};
constexpr char kSlhSignature[] = "HDIM";
constexpr std::size_t kSlhDiskSize = 4;
constexpr std::size_t kSlhSectorSize = 12;
constexpr std::size_t kSlhCylinders = 16;
constexpr std::size_t kSlhHeads = 20;
constexpr std::size_t kSlhSectors = 24;
constexpr std::uint64_t kSlhHeaderSize = 512;
constexpr std::size_t kHardDiskHeadBytes = 512;

bool PlausibleSectorSize(std::uint64_t size) {
  return size == 128 || size == 256 || size == 512 || size == 1024 || size == 2048;
}

std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

std::uint32_t P16(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t P32(const std::uint8_t* p) {
  return P16(p) | P16(p + 2) << 16;
}

bool PlausibleDisk(const DiskGeometry& g) {
  return (g.sectorSize == 256 || g.sectorSize == 512 || g.sectorSize == 1024 ||
          g.sectorSize == 2048) &&
         g.sectorsPerTrack >= 1 && g.sectorsPerTrack <= 255 && g.heads >= 1 && g.heads <= 255 &&
         g.cylinders >= 1 && g.cylinders <= 65535;
}

std::uint64_t BytesOf(const DiskGeometry& g) {
  return std::uint64_t(g.sectorSize) * g.sectorsPerTrack * g.heads * g.cylinders;
}

}  // namespace

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Raw: return "raw";
    case ImageFormat::Fdi: return "FDI";
    case ImageFormat::D88: return "D88";
    case ImageFormat::Nfd0: return "NFD r0";
    case ImageFormat::Nfd1: return "NFD r1";
    case ImageFormat::Dim: return "DIM";
    case ImageFormat::Vfd: return "Virtual98 FDD";
    case ImageFormat::Hdi: return "HDI";
    case ImageFormat::Nhd: return "NHD";
    case ImageFormat::Thd: return "THD";
    case ImageFormat::Virtual98: return "Virtual98";
    case ImageFormat::Slh: return "SLH";
  }
  return "raw";
}

// --- ImageFile -------------------------------------------------------------------------------

std::shared_ptr<ImageFile> ImageFile::Open(const std::string& hostPath, IoError* err) {
  int fd = Sys().open(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (err) *err = errno == ENOENT ? IoError::NotReady : IoError::Io;
    return nullptr;
  }
  const off_t size = Sys().lseek(fd, 0, SEEK_END);
  if (size < 0) {
    Sys().close(fd);
    if (err) *err = IoError::Io;
    return nullptr;
  }
  return std::shared_ptr<ImageFile>(new ImageFile(fd, std::uint64_t(size)));
}

ImageFile::~ImageFile() {
  Sys().close(fd_);
}

const ImageFile::Block* ImageFile::Fetch(std::uint64_t index) const {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->index != index) continue;
    cache_.splice(cache_.begin(), cache_, it);
    return &cache_.front();
  }
  const std::uint64_t start = index * kBlockBytes;
  const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockBytes, size_ - start));
  Block block{index, std::vector<std::uint8_t>(want)};
  std::size_t have = 0;
  while (have < want) {
    const ssize_t got = ::pread(fd_, block.bytes.data() + have, want - have, off_t(start + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;  // a fault, or a file cut short since it was opened
    have += std::size_t(got);
  }
  if (cache_.size() >= kCachedBlocks) cache_.pop_back();
  cache_.push_front(std::move(block));
  return &cache_.front();
}

bool ImageFile::Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (offset > size_ || n > size_ - offset) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  while (n > 0) {
    const Block* block = Fetch(offset / kBlockBytes);
    if (!block) return false;
    const std::size_t within = std::size_t(offset % kBlockBytes);
    if (within >= block->bytes.size()) return false;
    const std::size_t piece = std::min(n, block->bytes.size() - within);
    std::memcpy(out, block->bytes.data() + within, piece);
    offset += piece;
    out += piece;
    n -= piece;
  }
  return true;
}

// --- DiskImage -------------------------------------------------------------------------------

std::optional<DiskImage::HardDiskHeader> DiskImage::ParseHardDiskHeader(const std::uint8_t* h,
                                                                        std::size_t n,
                                                                        std::uint64_t fileSize) {
  auto result = [&](ImageFormat format, std::uint64_t data, const DiskGeometry& g,
                    std::uint64_t bytes) -> std::optional<HardDiskHeader> {
    if (!PlausibleDisk(g) || data > fileSize || bytes == 0) return std::nullopt;
    return HardDiskHeader{format, data, bytes, g};
  };
  if (n >= kNhdSectorSize + 2 && std::memcmp(h, kNhdSignature, sizeof kNhdSignature) == 0) {
    DiskGeometry g{P16(h + kNhdSectorSize), P16(h + kNhdSectors), P16(h + kNhdHeads),
                   P32(h + kNhdCylinders)};
    return result(ImageFormat::Nhd, P32(h + kNhdHeaderSize), g, BytesOf(g));
  }
  if (n >= kVirtual98Total + 4 &&
      std::memcmp(h, kVirtual98Signature, sizeof kVirtual98Signature) == 0) {
    DiskGeometry g{P16(h + kVirtual98SectorSize), h[kVirtual98Sectors], h[kVirtual98Heads],
                   P16(h + kVirtual98Cylinders)};
    const std::uint64_t bytes = std::uint64_t(P32(h + kVirtual98Total)) * g.sectorSize;
    // Makers disagree on the header's length; the file's size tells which one it has.
    std::uint64_t data = kVirtual98HeaderSizes[0];
    for (std::uint64_t size : kVirtual98HeaderSizes)
      if (size + bytes == fileSize) data = size;
    return result(ImageFormat::Virtual98, data, g, bytes);
  }
  if (n >= kSlhSectors + 4 && std::memcmp(h, kSlhSignature, 4) == 0) {
    DiskGeometry g{P32(h + kSlhSectorSize), P32(h + kSlhSectors), P32(h + kSlhHeads),
                   P32(h + kSlhCylinders)};
    const std::uint64_t bytes = std::uint64_t(P32(h + kSlhDiskSize)) |
                                std::uint64_t(P32(h + kSlhDiskSize + 4)) << 32;
    return result(ImageFormat::Slh, kSlhHeaderSize, g, bytes);
  }
  // HDI shares FDI's header; a floppy's geometry (FDI) is left to Parse.
  if (n >= kFdiHeaderMin && P32(h) == 0) {
    DiskGeometry g{P32(h + kFdiSectorSize), P32(h + kFdiSectors), P32(h + kFdiHeads),
                   P32(h + kFdiCylinders)};
    const std::uint64_t header = P32(h + kFdiHeaderSize), disk = P32(h + kFdiDiskSize);
    const bool floppy = g.heads <= 2 && g.cylinders <= 255 && g.sectorsPerTrack <= 64 &&
                        disk <= kMaxImageBytes;
    if (!floppy && header >= kFdiHeaderMin && PlausibleDisk(g) && BytesOf(g) == disk)
      return result(ImageFormat::Hdi, header, g, disk);
  }
  // THD has no signature: its header is the cylinder count and zeros, and the file's size
  // must be what that count makes.
  if (n >= kThdHeaderSize) {
    DiskGeometry g{256, 33, 8, P16(h)};
    bool zeros = std::all_of(h + 2, h + kThdHeaderSize, [](std::uint8_t b) { return b == 0; });
    if (zeros && g.cylinders > 0 && fileSize == kThdHeaderSize + BytesOf(g))
      return result(ImageFormat::Thd, kThdHeaderSize, g, BytesOf(g));
  }
  return std::nullopt;
}

DiskImage DiskImage::HardDisk(const HardDiskHeader& header, std::shared_ptr<const ImageFile> file) {
  DiskImage image;
  image.file_ = std::move(file);
  image.format_ = header.format;
  image.hardDisk_ = true;
  image.geometry_ = header.geometry;
  image.sectorSize_ = header.geometry.sectorSize;
  image.dataOffset_ = header.dataOffset;
  image.wholeBytes_ = image.diskBytes_ = header.diskBytes;
  return image;
}

DiskImage DiskImage::HardDiskInMemory(const HardDiskHeader& header,
                                      std::vector<std::uint8_t> bytes) {
  DiskImage image = HardDisk(header, nullptr);
  image.bytes_ = std::move(bytes);
  return image;
}

std::optional<DiskImage> DiskImage::OpenAsHardDisk(const std::string& hostPath, IoError* err) {
  std::shared_ptr<ImageFile> file = ImageFile::Open(hostPath, err);
  if (!file) return std::nullopt;
  std::uint8_t head[kHardDiskHeadBytes] = {};
  const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof head, file->size()));
  if (!file->Read(0, n, head)) {
    if (err) *err = IoError::Io;
    return std::nullopt;
  }
  if (std::optional<HardDiskHeader> h = ParseHardDiskHeader(head, n, file->size()))
    return HardDisk(*h, std::move(file));
  // A disk without a container: its geometry, if it matters, comes from its partitions.
  HardDiskHeader raw{ImageFormat::Raw, 0, file->size(), {}};
  DiskImage image = HardDisk(raw, std::move(file));
  image.sectorSize_ = 0;
  return image;
}

std::optional<DiskImage> DiskImage::Open(const std::string& hostPath, IoError* err) {
  {
    std::optional<DiskImage> disk = OpenAsHardDisk(hostPath, err);
    if (!disk) return std::nullopt;
    if (disk->format() != ImageFormat::Raw || disk->diskBytes() > kMaxImageBytes) return disk;
  }
  // No hard-disk container and the size of a floppy: read whole, as its container says.
  std::optional<std::vector<std::uint8_t>> bytes = ReadImageFile(hostPath, err);
  if (!bytes) return std::nullopt;
  std::optional<DiskImage> image = Parse(std::move(*bytes));
  if (!image && err) *err = IoError::Other;
  return image;
}

DiskImage DiskImage::Window(std::uint64_t offset, std::uint64_t length) const {
  DiskImage w = *this;
  offset = std::min(offset, diskBytes_);
  w.windowStart_ = windowStart_ + offset;
  w.diskBytes_ = std::min(length, diskBytes_ - offset);
  return w;
}

std::uint64_t DiskImage::FileSize() const {
  return file_ ? file_->size() : bytes_.size();
}

bool DiskImage::FileBytes(std::uint64_t at, std::size_t n, std::uint8_t* out) const {
  if (file_ && bytes_.empty()) {
    if (!file_->Read(at, n, out)) return false;
  } else {
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    std::copy_n(bytes_.begin() + std::ptrdiff_t(at), n, out);
  }
  for (const auto& [where, data] : patches_) {
    const std::uint64_t from = std::max(where, at), to = std::min(where + data.size(), at + n);
    for (std::uint64_t i = from; i < to; ++i) out[i - at] = data[std::size_t(i - where)];
  }
  return true;
}

std::optional<DiskImage> DiskImage::Parse(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  DiskImage image;
  image.bytes_ = std::move(bytes);
  if (image.ParseFdi()) {
    image.wholeBytes_ = image.diskBytes_;
    return image;
  }
  ContainerParse container = ParseFloppyContainer(image.bytes_);
  if (container.verdict == ContainerVerdict::Damaged) return std::nullopt;
  if (container.verdict == ContainerVerdict::Parsed) {
    image.map_ = std::move(container.map);
    image.format_ = image.map_.format;
    image.sectorSize_ = image.map_.sectorSize;
    image.writeProtected_ = image.map_.writeProtected;
    image.diskBytes_ = std::uint64_t(image.map_.units.size()) * image.map_.unitSize;
    image.wholeBytes_ = image.diskBytes_;
    return image;
  }
  image.format_ = ImageFormat::Raw;
  image.diskBytes_ = image.bytes_.size();
  image.wholeBytes_ = image.diskBytes_;
  return image;
}

bool DiskImage::ParseFdi() {
  const auto& b = bytes_;
  if (b.size() < kFdiHeaderMin || U32(b, 0) != 0) return false;
  std::uint64_t header = U32(b, kFdiHeaderSize), disk = U32(b, kFdiDiskSize);
  std::uint64_t size = U32(b, kFdiSectorSize), sectors = U32(b, kFdiSectors);
  std::uint64_t heads = U32(b, kFdiHeads), cylinders = U32(b, kFdiCylinders);
  if (header < kFdiHeaderMin || header > b.size() || !PlausibleSectorSize(size) || sectors == 0 ||
      sectors > 64 || heads == 0 || heads > 2 || cylinders == 0 || cylinders > 255 ||
      size * sectors * heads * cylinders != disk)
    return false;
  format_ = ImageFormat::Fdi;
  sectorSize_ = std::uint32_t(size);
  dataOffset_ = header;
  diskBytes_ = disk;
  return true;
}

std::optional<std::uint64_t> DiskImage::FileOffset(std::uint64_t offset, std::size_t n) const {
  if (offset > diskBytes_ || n > diskBytes_ - offset) return std::nullopt;
  return WholeFileOffset(windowStart_ + offset, n);
}

std::optional<std::uint64_t> DiskImage::WholeFileOffset(std::uint64_t offset,
                                                        std::size_t n) const {
  if (offset > wholeBytes_ || n > wholeBytes_ - offset) return std::nullopt;
  std::uint64_t at;
  if (!map_.units.empty()) {
    const std::uint32_t unit = map_.unitSize;
    const std::uint64_t index = offset / unit, within = offset % unit;
    if (index >= map_.units.size()) return std::nullopt;
    const std::uint64_t where = map_.units[std::size_t(index)];
    if (within + n > unit || where == SectorMap::kMissingUnit || (where & SectorMap::kFillUnit))
      return std::nullopt;
    at = where + within;
  } else {
    if (sectorSize_ && offset % sectorSize_ + n > sectorSize_) return std::nullopt;
    at = dataOffset_ + offset;
  }
  const std::uint64_t size = FileSize();
  if (at > size || n > size - at) return std::nullopt;
  return at;
}

bool DiskImage::Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (offset > diskBytes_ || n > diskBytes_ - offset) return false;
  return ReadWhole(windowStart_ + offset, n, out);
}

bool DiskImage::ReadWhole(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (offset > wholeBytes_ || n > wholeBytes_ - offset) return false;
  if (map_.units.empty()) return FileBytes(dataOffset_ + offset, n, out);
  const std::uint32_t unit = map_.unitSize;
  while (n > 0) {
    std::size_t piece = std::min<std::size_t>(n, unit - offset % unit);
    const std::uint64_t where = map_.units[std::size_t(offset / unit)];
    if (where != SectorMap::kMissingUnit && (where & SectorMap::kFillUnit)) {
      std::fill_n(out, piece, std::uint8_t(where));
    } else {
      std::optional<std::uint64_t> at = WholeFileOffset(offset, piece);
      if (!at || !FileBytes(*at, piece, out)) return false;
    }
    offset += piece;
    out += piece;
    n -= piece;
  }
  return true;
}

bool DiskImage::Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  std::optional<std::uint64_t> at = FileOffset(offset, n);
  if (!at) return false;
  if (bytes_.empty() && file_) {
    patches_.emplace_back(*at, std::vector<std::uint8_t>(data, data + n));
    return true;
  }
  std::copy_n(data, n, bytes_.begin() + std::ptrdiff_t(*at));
  return true;
}

std::optional<std::vector<std::uint8_t>> ReadImageFile(const std::string& hostPath, IoError* err) {
  auto fail = [&](IoError e) -> std::optional<std::vector<std::uint8_t>> {
    if (err) *err = e;
    return std::nullopt;
  };
  int fd = Sys().open(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fail(errno == ENOENT ? IoError::NotReady : IoError::Io);
  // Read straight into a buffer of the file's size: a catalogue run reads many images, and
  // growing the buffer as the bytes come would copy each image several times over.
  const off_t size = Sys().lseek(fd, 0, SEEK_END);
  std::vector<std::uint8_t> bytes;
  if (size > 0 && std::uint64_t(size) <= kMaxImageBytes) bytes.resize(std::size_t(size));
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) bytes.clear();
  std::size_t have = 0;
  std::uint8_t more[65536];  // what a file that grew, or whose size is unknown, holds beyond
  while (true) {
    const bool inPlace = have < bytes.size();
    std::uint8_t* into = inPlace ? bytes.data() + have : more;
    const std::size_t room = inPlace ? bytes.size() - have : sizeof more;
    const ssize_t got = Sys().read(fd, into, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Sys().close(fd);
      return fail(IoError::Io);
    }
    if (got == 0) break;
    if (have + std::size_t(got) > kMaxImageBytes) {
      Sys().close(fd);
      return fail(IoError::Other);
    }
    if (!inPlace) bytes.insert(bytes.end(), more, more + got);
    have += std::size_t(got);
  }
  Sys().close(fd);
  bytes.resize(have);  // a file cut short while it was read
  return bytes;
}

IoError WriteImageBytes(const std::string& hostPath, std::uint64_t fileOffset,
                        const std::uint8_t* data, std::size_t n) {
  int fd = Sys().open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return errno == EACCES || errno == EROFS ? IoError::AccessDenied : IoError::Io;
  IoError result = IoError::None;
  if (Sys().lseek(fd, off_t(fileOffset), SEEK_SET) != off_t(fileOffset)) {
    result = IoError::Io;
  } else {
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = Sys().write(fd, data + done, n - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        result = errno == ENOSPC ? IoError::DiskFull : IoError::Io;
        break;
      }
      done += std::size_t(put);
    }
    if (result == IoError::None && Sys().fsync(fd) != 0) result = IoError::Io;
  }
  if (Sys().close(fd) != 0 && result == IoError::None) result = IoError::Io;
  return result;
}

}  // namespace tovik::platform
