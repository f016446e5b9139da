#include "platform/disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool PlausibleSectorSize(std::uint64_t size) {
  return size == 128 || size == 256 || size == 512 || size == 1024 || size == 2048;
}

std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

}  // namespace

std::optional<DiskImage> DiskImage::Parse(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  DiskImage image;
  image.bytes_ = std::move(bytes);
  if (image.ParseFdi()) return image;
  ContainerParse container = ParseFloppyContainer(image.bytes_);
  if (container.verdict == ContainerVerdict::Damaged) return std::nullopt;
  if (container.verdict == ContainerVerdict::Parsed) {
    image.map_ = std::move(container.map);
    image.format_ = image.map_.format;
    image.sectorSize_ = image.map_.sectorSize;
    image.writeProtected_ = image.map_.writeProtected;
    image.diskBytes_ = std::uint64_t(image.map_.units.size()) * image.map_.unitSize;
    return image;
  }
  image.format_ = ImageFormat::Raw;
  image.diskBytes_ = image.bytes_.size();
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
  std::uint64_t at;
  if (!map_.units.empty()) {
    const std::uint32_t unit = map_.unitSize;
    std::uint64_t index = offset / unit, within = offset % unit;
    std::uint64_t where = map_.units[std::size_t(index)];
    if (within + n > unit || where == SectorMap::kMissingUnit || (where & SectorMap::kFillUnit))
      return std::nullopt;
    at = where + within;
  } else {
    if (sectorSize_ && offset % sectorSize_ + n > sectorSize_) return std::nullopt;
    at = dataOffset_ + offset;
  }
  if (at > bytes_.size() || n > bytes_.size() - at) return std::nullopt;
  return at;
}

bool DiskImage::Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (offset > diskBytes_ || n > diskBytes_ - offset) return false;
  if (map_.units.empty()) {
    std::uint64_t at = dataOffset_ + offset;
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    std::copy_n(bytes_.begin() + std::ptrdiff_t(at), n, out);
    return true;
  }
  const std::uint32_t unit = map_.unitSize;
  while (n > 0) {
    std::size_t piece = std::min<std::size_t>(n, unit - offset % unit);
    std::uint64_t where = map_.units[std::size_t(offset / unit)];
    if (where != SectorMap::kMissingUnit && (where & SectorMap::kFillUnit)) {
      std::fill_n(out, piece, std::uint8_t(where));
    } else {
      std::optional<std::uint64_t> at = FileOffset(offset, piece);
      if (!at) return false;
      std::copy_n(bytes_.begin() + std::ptrdiff_t(*at), piece, out);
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
