#include "platform/disk_image_drive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include "platform/disk_image.h"
#include "platform/dos_path.h"
#include "platform/fat_volume.h"
#include "platform/host_dir.h"
#include "platform/names.h"
#include "platform/syscalls.h"
#include "text/sjis.h"

namespace tovik::platform {
namespace {

constexpr int kWriteProtected = 0, kNotReady = 2, kReadFault = 11;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const Stamp&) const = default;
};

bool StampOf(const std::string& hostPath, Stamp& out) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = {st.st_dev, st.st_ino, st.st_size,
         std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

// Parsed images, kept while their file is unchanged: a scan searches every directory several
// times and opens many files.
struct Loaded {
  Stamp stamp;
  std::shared_ptr<const FatVolume> volume;
};
std::map<std::string, Loaded>& Cache() {
  static std::map<std::string, Loaded> cache;
  return cache;
}

std::shared_ptr<const FatVolume> LoadVolume(const std::string& hostPath) {
  Stamp stamp;
  if (!StampOf(hostPath, stamp)) return nullptr;
  auto& cache = Cache();
  auto it = cache.find(hostPath);
  if (it != cache.end() && it->second.stamp == stamp) return it->second.volume;
  std::optional<std::vector<std::uint8_t>> bytes = ReadImageFile(hostPath);
  if (!bytes) return nullptr;
  std::optional<DiskImage> image = DiskImage::Parse(std::move(*bytes));
  if (!image) return nullptr;
  std::optional<FatVolume> volume = FatVolume::Open(std::move(*image));
  if (!volume) return nullptr;
  auto shared = std::make_shared<const FatVolume>(std::move(*volume));
  cache[hostPath] = {stamp, shared};
  return shared;
}

// The image volume of a path's drive, asking the critical-error handler while it cannot be
// loaded. nullopt: the drive is no image drive; nullptr: the image stays unreadable.
std::optional<std::shared_ptr<const FatVolume>> VolumeOf(char drive) {
  if (!drive) return std::nullopt;
  std::optional<std::string> host = ImageOfDrive(drive);
  if (!host) return std::nullopt;
  while (true) {
    std::shared_ptr<const FatVolume> v = LoadVolume(*host);
    if (v) return v;
    if (RaiseCriticalError(kNotReady) != CriticalAnswer::Retry) return nullptr;
  }
}

// The components of a path below the drive's root ("A:\SUB\..\X" gives X), lead bytes kept
// with their trail bytes.
std::vector<std::string> Components(const std::string& dosPath) {
  std::vector<std::string> out;
  std::string part;
  std::string rest = DriveOf(dosPath) ? dosPath.substr(2) : dosPath;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    unsigned char c = i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0;
    if (c == 0 || c == '\\' || c == '/') {
      if (part == "..") {
        if (!out.empty()) out.pop_back();
      } else if (!part.empty() && part != ".") {
        out.push_back(part);
      }
      part.clear();
      continue;
    }
    part += char(c);
    if (IsLeadByte(c) && i + 1 < rest.size()) part += rest[++i];
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "\\" : "") + parts[i];
  return out;
}

// Repeats a read of the disk while it faults and the handler answers retry.
template <typename Op>
IoError WithReadRetry(Op op) {
  while (true) {
    IoError err = op();
    if (err != IoError::Io || RaiseCriticalError(kReadFault) != CriticalAnswer::Retry) return err;
  }
}

bool Shown(std::uint8_t attr, std::uint8_t mask) {
  constexpr std::uint8_t kSelective = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSelective & ~mask) == 0;
}

IoError Refuse() {
  RaiseCriticalError(kWriteProtected);
  return IoError::AccessDenied;
}

std::string UpperLabel(const std::string& label) {
  std::string out = label;
  UpperSjis(out);
  return out;
}

// Writes the changed entry of a volume back into the image file.
IoError WriteBack(const std::string& hostPath, const FatVolume& v, std::uint64_t diskOffset) {
  std::optional<std::uint64_t> at = v.EntryFileOffset(diskOffset);
  std::uint8_t entry[32];
  if (!at || !v.EntryBytes(diskOffset, entry)) return IoError::Io;
  IoError err = WriteImageBytes(hostPath, *at, entry, sizeof entry);
  Cache().erase(hostPath);
  return err;
}

// An image file the user may not write is a write-protected disk, as a D88 header can say.
// Judged by the permission bits, as the read-only attribute is, so that the answer is the same
// for root, or by a file system mounted read-only.
bool ImageFileProtected(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  mode_t writeBit = st.st_uid == ::geteuid()   ? S_IWUSR
                    : st.st_gid == ::getegid() ? S_IWGRP
                                               : S_IWOTH;
  if (!(st.st_mode & writeBit)) return true;
  struct statvfs vfs;
  return ::statvfs(hostPath.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

// A fresh, writable copy of an image drive's volume.
std::optional<FatVolume> LoadForChange(const std::string& hostPath) {
  Cache().erase(hostPath);
  std::shared_ptr<const FatVolume> v = LoadVolume(hostPath);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

std::optional<std::string> ImageOfDrive(char drive) {
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  std::string var = std::string("TOVIK_DRIVE_") + drive;
  const char* value = std::getenv(var.c_str());
  if (!value || !*value) return std::nullopt;
  struct stat st;
  if (::stat(value, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::string(value);
}

std::optional<std::vector<DirEntry>> FindOnImageDrive(const std::string& dosPattern,
                                                      std::uint8_t mask) {
  std::optional<std::shared_ptr<const FatVolume>> v = VolumeOf(DriveOf(dosPattern));
  if (!v) return std::nullopt;
  std::vector<DirEntry> out;
  if (!*v) return out;
  PathParts split = SplitPath(dosPattern);
  std::string pattern = split.name + split.ext;
  if (pattern.empty()) return out;
  std::vector<std::string> parts = Components(split.drive + split.dir);
  const FatVolume& volume = **v;
  FatDirEntry dir;
  if (WithReadRetry([&] { return volume.Lookup(Join(parts, parts.size()), dir); }) !=
          IoError::None ||
      !dir.isDirectory())
    return out;
  std::vector<FatDirEntry> entries;
  WithReadRetry([&] {
    entries.clear();
    return volume.ListDirectory(&dir, entries);
  });
  bool root = parts.empty();
  for (const FatDirEntry& e : entries) {
    bool label = e.isVolumeLabel();
    if (mask == kAttrVolume ? !(label && root) : label) continue;
    if (!label && !Shown(e.attr, mask)) continue;
    std::string name = e.DosName();
    if (!WildcardMatch(pattern, name)) continue;
    DirEntry d;
    d.name = name;
    d.attr = label ? std::uint8_t(kAttrVolume) : e.attr;
    d.size = e.isDirectory() || label ? 0 : e.size;
    d.dosDate = e.dosDate;
    d.dosTime = e.dosTime;
    out.push_back(d);
    if (label) break;
  }
  return out;
}

std::optional<ImageOpen> OpenOnImageDrive(const std::string& dosPath, bool writes) {
  std::optional<std::shared_ptr<const FatVolume>> v = VolumeOf(DriveOf(dosPath));
  if (!v) return std::nullopt;
  ImageOpen result;
  if (writes) {
    result.error = Refuse();
    return result;
  }
  if (!*v) {
    result.error = IoError::NotReady;
    return result;
  }
  std::vector<std::string> parts = Components(dosPath);
  FatDirEntry entry;
  std::string bytes;
  IoError err = WithReadRetry([&] {
    IoError found = (*v)->Lookup(Join(parts, parts.size()), entry);
    if (found != IoError::None) return found;
    if (entry.isDirectory() || entry.isVolumeLabel()) return IoError::AccessDenied;
    return (*v)->ReadFile(entry, bytes);
  });
  if (err != IoError::None) {
    result.error = err;
    return result;
  }
  int fd = ::memfd_create("image-file", MFD_CLOEXEC);
  if (fd < 0) {
    result.error = IoError::TooManyOpen;
    return result;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = Sys().write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += std::size_t(put);
  }
  if (done != bytes.size() || Sys().lseek(fd, 0, SEEK_SET) != 0) {
    Sys().close(fd);
    result.error = IoError::Other;
    return result;
  }
  result.fd = fd;
  return result;
}

std::optional<IoError> RefuseOnImageDrive(const std::string& dosPath) {
  if (!ImageOfDrive(DriveOf(dosPath))) return std::nullopt;
  return Refuse();
}

std::optional<bool> StatOnImageDrive(const std::string& dosPath, FileStatus& out) {
  std::optional<std::shared_ptr<const FatVolume>> v = VolumeOf(DriveOf(dosPath));
  if (!v) return std::nullopt;
  if (!*v) return false;
  std::vector<std::string> parts = Components(dosPath);
  FatDirEntry entry;
  if (WithReadRetry([&] { return (*v)->Lookup(Join(parts, parts.size()), entry); }) !=
      IoError::None)
    return false;
  out = FileStatus{};
  out.attr = entry.attr;
  out.size = entry.isDirectory() ? 0 : entry.size;
  out.dosDate = entry.dosDate;
  out.dosTime = entry.dosTime;
  if (!parts.empty()) {
    std::tm tm{};
    tm.tm_year = 80 + (entry.dosDate >> 9);
    tm.tm_mon = ((entry.dosDate >> 5) & 15) - 1;
    tm.tm_mday = entry.dosDate & 31;
    tm.tm_hour = entry.dosTime >> 11;
    tm.tm_min = (entry.dosTime >> 5) & 63;
    tm.tm_sec = (entry.dosTime & 31) * 2;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    out.mtime = t < 0 ? 0 : std::uint32_t(t);
  }
  return true;
}

std::optional<bool> DiskFreeOnImageDrive(char drive, DiskFree& out) {
  std::optional<std::shared_ptr<const FatVolume>> v = VolumeOf(drive);
  if (!v) return std::nullopt;
  if (!*v) return false;
  FatFreeSpace f = (*v)->FreeSpace();
  out.totalClusters = std::uint16_t(std::min<std::uint32_t>(f.totalClusters, 0xFFFF));
  out.freeClusters = std::uint16_t(std::min<std::uint32_t>(f.freeClusters, 0xFFFF));
  out.sectorsPerCluster = std::uint16_t(f.sectorsPerCluster);
  out.bytesPerSector = std::uint16_t(f.bytesPerSector);
  return true;
}

std::optional<bool> DeleteLabelOnImageDrive(char drive) {
  std::optional<std::string> host = ImageOfDrive(drive);
  if (!host) return std::nullopt;
  while (true) {
    std::optional<FatVolume> v = LoadForChange(*host);
    if (!v || !v->VolumeLabel()) return false;
    std::uint64_t changed = 0;
    IoError err = IoError::AccessDenied;
    if (!v->image().writeProtected() && !ImageFileProtected(*host))
      err = v->DeleteVolumeLabel(&changed) ? WriteBack(*host, *v, changed) : IoError::Io;
    // Retry repeats the whole change on a fresh copy of the image.
    if (err == IoError::AccessDenied &&
        RaiseCriticalError(kWriteProtected) == CriticalAnswer::Retry)
      continue;
    return err == IoError::None;
  }
}

std::optional<int> CreateLabelOnImageDrive(char drive, const std::string& label) {
  constexpr int kRefused = 0xFF;
  std::optional<std::string> host = ImageOfDrive(drive);
  if (!host) return std::nullopt;
  if (label.empty() || label.size() > 11) return kRefused;
  std::string stored = UpperLabel(label);
  stored.resize(11, ' ');
  while (true) {
    std::optional<FatVolume> v = LoadForChange(*host);
    if (!v) return kRefused;
    std::uint16_t date = 0, time = 0;
    detail::ToDosDateTime(std::int64_t(std::time(nullptr)), date, time);
    std::uint64_t changed = 0;
    IoError err = ImageFileProtected(*host)
                      ? IoError::AccessDenied
                      : v->CreateVolumeLabel(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                             date, time, &changed);
    if (err == IoError::None) err = WriteBack(*host, *v, changed);
    if (err == IoError::AccessDenied &&
        RaiseCriticalError(kWriteProtected) == CriticalAnswer::Retry)
      continue;
    return err == IoError::None ? 0 : kRefused;
  }
}

}  // namespace tovik::platform
