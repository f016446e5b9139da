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
#include "platform/partitions.h"
#include "platform/syscalls.h"
#include "text/sjis.h"

namespace tovik::platform {
namespace {

constexpr int kWriteProtected = 0, kNotReady = 2, kReadFault = 11;

template <typename Stamp>
bool StampOf(const std::string& hostPath, Stamp& out) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = {st.st_dev, st.st_ino, st.st_size,
         std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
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

}  // namespace

ImageDrive::ImageDrive(std::string imageHostPath) : image_(std::move(imageHostPath)) {
  if (std::optional<PartitionPath> split = SplitPartitionPath(image_)) {
    image_ = split->file;
    partition_ = split->dosNumber;
  }
}

ImageDrive::~ImageDrive() = default;

std::shared_ptr<const FatVolume> ImageDrive::Load() {
  Stamp stamp;
  if (!StampOf(image_, stamp)) return nullptr;
  if (volume_ && stamp_ == stamp) return volume_;
  volume_.reset();
  std::optional<DiskImage> disk = DiskImage::Open(image_);
  if (!disk) return nullptr;
  std::optional<DiskImage> image = DosPartition(*disk, partition_);
  if (!image) return nullptr;
  std::optional<FatVolume> volume = FatVolume::Open(std::move(*image));
  if (!volume) return nullptr;
  stamp_ = stamp;
  volume_ = std::make_shared<const FatVolume>(std::move(*volume));
  return volume_;
}

std::shared_ptr<const FatVolume> ImageDrive::Volume() {
  while (true) {
    std::shared_ptr<const FatVolume> v = Load();
    if (v) return v;
    if (RaiseCriticalError(kNotReady) != CriticalAnswer::Retry) return nullptr;
  }
}

std::optional<FatVolume> ImageDrive::LoadForChange() {
  volume_.reset();
  std::shared_ptr<const FatVolume> v = Load();
  if (!v) return std::nullopt;
  return *v;
}

IoError ImageDrive::WriteBack(const FatVolume& v, std::uint64_t diskOffset) {
  std::optional<std::uint64_t> at = v.EntryFileOffset(diskOffset);
  std::uint8_t entry[32];
  if (!at || !v.EntryBytes(diskOffset, entry)) return IoError::Io;
  IoError err = WriteImageBytes(image_, *at, entry, sizeof entry);
  volume_.reset();
  return err;
}

IoError ImageDrive::WriteBootLabel(FatVolume& v, const std::uint8_t name[11]) {
  std::uint64_t changed = 0;
  if (!v.SetBootSectorLabel(name, &changed)) return IoError::None;
  std::optional<std::uint64_t> at = v.BootLabelFileOffset();
  std::uint8_t bytes[11];
  // A container that keeps the boot sector as a fill byte alone has no place for the copy;
  // the directory entry, which the search shows, is written all the same.
  if (!at || !v.BootLabelBytes(bytes)) return IoError::None;
  IoError err = WriteImageBytes(image_, *at, bytes, sizeof bytes);
  volume_.reset();
  return err;
}

std::vector<DirEntry> ImageDrive::Find(const std::string& dosPattern, std::uint8_t mask,
                                       WorkerThreads*) {
  std::shared_ptr<const FatVolume> v = Volume();
  std::vector<DirEntry> out;
  if (!v) return out;
  PathParts split = SplitPath(dosPattern);
  std::string pattern = split.name + split.ext;
  if (pattern.empty()) return out;
  std::vector<std::string> parts = Components(split.drive + split.dir);
  const FatVolume& volume = *v;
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

DriveOpen ImageDrive::Open(const std::string& dosPath, OpenMode mode, bool /*workFile*/) {
  DriveOpen result;
  if (mode != OpenMode::Read) {
    result.error = Refuse();
    return result;
  }
  std::shared_ptr<const FatVolume> v = Volume();
  if (!v) {
    result.error = IoError::NotReady;
    return result;
  }
  std::vector<std::string> parts = Components(dosPath);
  FatDirEntry entry;
  std::string bytes;
  IoError err = WithReadRetry([&] {
    IoError found = v->Lookup(Join(parts, parts.size()), entry);
    if (found != IoError::None) return found;
    if (entry.isDirectory() || entry.isVolumeLabel()) return IoError::AccessDenied;
    return v->ReadFile(entry, bytes);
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

std::optional<IoError> ImageDrive::RefuseChange() {
  return Refuse();
}

IoError ImageDrive::Remove(const std::string& /*dosPath*/) {
  return Refuse();
}

IoError ImageDrive::Rename(const std::string& /*fromDosPath*/, const std::string& /*toDosPath*/) {
  return Refuse();
}

bool ImageDrive::Stat(const std::string& dosPath, FileStatus& out) {
  std::shared_ptr<const FatVolume> v = Volume();
  if (!v) return false;
  std::vector<std::string> parts = Components(dosPath);
  FatDirEntry entry;
  if (WithReadRetry([&] { return v->Lookup(Join(parts, parts.size()), entry); }) != IoError::None)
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

bool ImageDrive::IsFile(const std::string& dosPath) {
  FileStatus status;
  return Stat(dosPath, status) && !(status.attr & (kAttrDirectory | kAttrVolume));
}

bool ImageDrive::IsDirectory(const std::string& dosPath) {
  FileStatus status;
  return Stat(dosPath, status) && (status.attr & kAttrDirectory);
}

bool ImageDrive::DiskFree(char /*letter*/, platform::DiskFree& out) {
  std::shared_ptr<const FatVolume> v = Volume();
  if (!v) return false;
  FatFreeSpace f = v->FreeSpace();
  // A disk of more clusters than the call can count is shown in larger clusters, as DOS
  // shows a FAT32 drive to a program that asks in the old form.
  while (f.totalClusters > 0xFFFF && f.sectorsPerCluster * f.bytesPerSector < 32768) {
    f.sectorsPerCluster *= 2;
    f.totalClusters /= 2;
    f.freeClusters /= 2;
  }
  out.totalClusters = std::uint16_t(std::min<std::uint32_t>(f.totalClusters, 0xFFFF));
  out.freeClusters = std::uint16_t(std::min<std::uint32_t>(f.freeClusters, 0xFFFF));
  out.sectorsPerCluster = std::uint16_t(f.sectorsPerCluster);
  out.bytesPerSector = std::uint16_t(f.bytesPerSector);
  return true;
}

bool ImageDrive::DeleteLabel(char /*letter*/) {
  while (true) {
    std::optional<FatVolume> v = LoadForChange();
    if (!v || !v->VolumeLabel()) return false;
    std::uint64_t changed = 0;
    IoError err = IoError::AccessDenied;
    if (!v->image().writeProtected() && !ImageFileProtected(image_))
      err = v->DeleteVolumeLabel(&changed) ? WriteBack(*v, changed) : IoError::Io;
    // DOS marks a disk without a label so in the boot sector's copy.
    static constexpr std::uint8_t kNoName[11] = {'N', 'O', ' ', 'N', 'A', 'M',
                                                 'E', ' ', ' ', ' ', ' '};
    if (err == IoError::None) err = WriteBootLabel(*v, kNoName);
    // Retry repeats the whole change on a fresh copy of the image.
    if (err == IoError::AccessDenied &&
        RaiseCriticalError(kWriteProtected) == CriticalAnswer::Retry)
      continue;
    return err == IoError::None;
  }
}

int ImageDrive::CreateLabel(char /*letter*/, const std::string& label) {
  constexpr int kRefused = 0xFF;
  if (label.empty() || label.size() > 11) return kRefused;
  std::string stored = UpperLabel(label);
  stored.resize(11, ' ');
  while (true) {
    std::optional<FatVolume> v = LoadForChange();
    if (!v) return kRefused;
    std::uint16_t date = 0, time = 0;
    detail::ToDosDateTime(std::int64_t(std::time(nullptr)), date, time);
    std::uint64_t changed = 0;
    IoError err = ImageFileProtected(image_)
                      ? IoError::AccessDenied
                      : v->CreateVolumeLabel(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                             date, time, &changed);
    if (err == IoError::None) err = WriteBack(*v, changed);
    if (err == IoError::None)
      err = WriteBootLabel(*v, reinterpret_cast<const std::uint8_t*>(stored.data()));
    if (err == IoError::AccessDenied &&
        RaiseCriticalError(kWriteProtected) == CriticalAnswer::Retry)
      continue;
    return err == IoError::None ? 0 : kRefused;
  }
}

}  // namespace tovik::platform
