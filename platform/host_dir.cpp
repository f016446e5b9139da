#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_set>

#include "platform/drive.h"
#include "platform/names.h"
#include "text/encoding.h"

namespace tovik::platform::detail {
namespace {

// Time stamps are coarse (a clock tick, or two seconds on FAT): a directory changed shortly
// before it was listed may change again without a new stamp, so only a listing made well after
// the directory's last change is kept.
constexpr time_t kStampMargin = 2;

bool Trusted(const KeptListing& kept) {
  time_t changed = std::max(kept.stamp.mtime.tv_sec, kept.stamp.ctime.tv_sec);
  return changed + kStampMargin < kept.listedAt.tv_sec;
}

// Listings of the directories searched lately. Directory searches and path lookups of a walk
// touch the same directories over and over; a directory changed by another process is noticed
// through its time stamps, one changed by this program through ForgetParentListing. Bounded
// by directories and by entries, so that the directories of a pass stay kept for its cards
// when they are many and small, and few huge ones take no more memory than that.
constexpr std::size_t kKeptMax = 256;
constexpr std::size_t kKeptEntriesMax = 32768;

// UTF-8 never uses ASCII bytes inside a multi-byte sequence, so a byte-wise change is safe.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::optional<DirStamp> StampOf(int dirFd, const std::string& hostDir) {
  struct stat st;
  const int got = dirFd == AT_FDCWD ? ::stat(hostDir.c_str(), &st) : ::fstat(dirFd, &st);
  if (got != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

DIR* OpenForReading(int dirFd, const std::string& hostDir) {
  if (dirFd == AT_FDCWD) return ::opendir(hostDir.c_str());
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

}  // namespace

std::string HostNameToCp932(const std::string& hostName, bool* exact) {
  return Utf8ToCp932Replacing(hostName, exact);
}

void AssignDosNames(std::vector<HostEntry>& entries) {
  std::unordered_set<std::string> claimed;
  claimed.reserve(entries.size());
  std::vector<std::size_t> aliased;
  std::vector<std::string> converted(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bool exact = false;
    converted[i] = HostNameToCp932(entries[i].hostName, &exact);
    if (exact && IsValid83(converted[i])) {
      std::string upper = Upper83(converted[i]);
      // Two host names that differ only in case: the first in DOS order keeps the 8.3 name.
      if (claimed.insert(upper).second) {
        entries[i].dosName = upper;
        continue;
      }
    }
    aliased.push_back(i);
  }
  // Every real 8.3 name is claimed before any alias, so a new file with a real name never
  // loses it to an alias; then the aliases in DOS order, salted only on a collision.
  for (std::size_t i : aliased) {
    std::string alias;
    int salt = 0;
    do alias = MakeAlias(converted[i], AliasHash(entries[i].hostName, salt++));
    while (!claimed.insert(alias).second);
    entries[i].dosName = alias;
    entries[i].aliased = true;
  }
}

const HostEntry* HostListing::Find(const std::string& component) const {
  if (!indexed_) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      byDosName_.emplace(entries[i].dosName, i);
      byUpperHostName_.emplace(UpperAscii(entries[i].hostName), i);
    }
    indexed_ = true;
  }
  auto it = byDosName_.find(Upper83(component));
  if (it != byDosName_.end()) return &entries[it->second];
  if (auto host = Cp932ToUtf8(component)) {
    if (const HostEntry* exact = FindHostName(*host)) return exact;
    auto u = byUpperHostName_.find(UpperAscii(*host));
    if (u != byUpperHostName_.end()) return &entries[u->second];
  }
  return nullptr;
}

const HostEntry* HostListing::FindHostName(const std::string& hostName) const {
  auto it =
      std::lower_bound(entries.begin(), entries.end(), hostName,
                       [](const HostEntry& e, const std::string& n) { return e.hostName < n; });
  return it != entries.end() && it->hostName == hostName ? &*it : nullptr;
}

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void DirHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DirHandle OpenDirHandle(int dirFd, const std::string& name) {
  return DirHandle(::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool DirStamp::operator==(const DirStamp& o) const {
  return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
         ctime.tv_nsec == o.ctime.tv_nsec;
}

const HostListing* KeptHostListing(const std::string& hostDir) {
  return Drives().HostDriveHolding(hostDir).Kept(AT_FDCWD, hostDir);
}

const HostListing* ListHostDirectory(const std::string& hostDir) {
  return Drives().HostDriveHolding(hostDir).List(AT_FDCWD, hostDir);
}

void KeepListingsForTesting(bool keep) {
  Drives().KeepListingsForTesting(keep);
}

void ForgetParentListing(const std::string& hostPath) {
  Drives().ForgetParentListing(hostPath);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

std::string HostParent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace tovik::platform::detail

namespace tovik::platform {

using detail::DirHandle;
using detail::DirStamp;
using detail::HostListing;
using detail::kKeptEntriesMax;
using detail::kKeptMax;
using detail::OpenForReading;
using detail::StampOf;
using detail::Trusted;
using detail::UpperAscii;

std::vector<DirEntry> HostDirectoryDrive::Find(const std::string& dosPattern, std::uint8_t mask,
                                               WorkerThreads* helpers) {
  return detail::FindOnHost(dosPattern, mask, helpers);
}

DriveOpen HostDirectoryDrive::Open(const std::string& dosPath, OpenMode mode, bool workFile) {
  return detail::OpenOnHost(dosPath, mode, workFile);
}

IoError HostDirectoryDrive::Remove(const std::string& dosPath) {
  return detail::RemoveOnHost(dosPath);
}

IoError HostDirectoryDrive::Rename(const std::string& fromDosPath, const std::string& toDosPath) {
  return detail::RenameOnHost(fromDosPath, toDosPath);
}

bool HostDirectoryDrive::Stat(const std::string& dosPath, FileStatus& out) {
  return detail::StatOnHost(dosPath, out);
}

bool HostDirectoryDrive::IsFile(const std::string& dosPath) {
  return detail::IsFileOnHost(dosPath);
}

bool HostDirectoryDrive::IsDirectory(const std::string& dosPath) {
  return detail::IsDirectoryOnHost(dosPath);
}

bool HostDirectoryDrive::DiskFree(char letter, platform::DiskFree& out) {
  return detail::DiskFreeOnHost(letter, out);
}

bool HostDirectoryDrive::DeleteLabel(char letter) {
  return detail::DeleteLabelOnHost(letter);
}

int HostDirectoryDrive::CreateLabel(char letter, const std::string& label) {
  return detail::CreateLabelOnHost(letter, label);
}

const HostListing* HostDirectoryDrive::StillGood(const std::string& hostDir,
                                                 const DirStamp& stamp) {
  auto found = listings_.find(hostDir);
  if (found == listings_.end()) return nullptr;
  if (!keepAlways_ && !(found->second.stamp == stamp && Trusted(found->second))) return nullptr;
  found->second.lastUse = ++uses_;
  return &found->second.listing;
}

const HostListing* HostDirectoryDrive::Kept(int dirFd, const std::string& hostDir) {
  std::optional<DirStamp> stamp = StampOf(dirFd, hostDir);
  return stamp ? StillGood(hostDir, *stamp) : nullptr;
}

const HostListing* HostDirectoryDrive::Kept(const struct stat& st, const std::string& hostDir) {
  if (!S_ISDIR(st.st_mode)) return nullptr;
  return StillGood(hostDir, DirStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim});
}

const HostListing* HostDirectoryDrive::List(int dirFd, const std::string& hostDir) {
  std::optional<DirStamp> found = StampOf(dirFd, hostDir);
  if (!found) return nullptr;
  const DirStamp stamp = *found;
  if (const HostListing* good = StillGood(hostDir, stamp)) return good;
  timespec listedAt{};
  clock_gettime(CLOCK_REALTIME, &listedAt);

  DIR* dir = OpenForReading(dirFd, hostDir);
  if (!dir) return nullptr;
  HostListing listing;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const bool maybeDir = d->d_type == DT_DIR || d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
    listing.entries.push_back({name, {}, false, maybeDir});
  }
  ::closedir(dir);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const detail::HostEntry& a, const detail::HostEntry& b) {
              return a.hostName < b.hostName;
            });
  detail::AssignDosNames(listing.entries);
  // The ones used longest ago go: the directories above those being read are asked for
  // again and again, by every path resolved below them.
  listings_.erase(hostDir);
  std::size_t entries = listing.entries.size();
  for (const auto& [dir, kept] : listings_) entries += kept.listing.entries.size();
  while (!listings_.empty() && (listings_.size() >= kKeptMax || entries > kKeptEntriesMax)) {
    auto oldest = std::min_element(
        listings_.begin(), listings_.end(),
        [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    entries -= oldest->second.listing.entries.size();
    listings_.erase(oldest);
  }
  detail::KeptListing& slot = listings_[hostDir];
  slot.lastUse = ++uses_;
  slot.stamp = stamp;
  slot.listedAt = listedAt;
  slot.listing = std::move(listing);
  return &slot.listing;
}

const HostListing* HostDirectoryDrive::ListThrough(DirHandle& handle, const std::string& hostDir) {
  if (handle) {
    errno = 0;
    const HostListing* listing = List(handle.fd(), hostDir);
    if (listing || (errno != EMFILE && errno != ENFILE)) return listing;
    handle.reset();
  }
  return List(AT_FDCWD, hostDir);
}

void HostDirectoryDrive::KeepListings(bool keep) {
  keepAlways_ = keep;
  listings_.clear();
  resolutions_.clear();
}

}  // namespace tovik::platform
