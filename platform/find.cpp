#include "platform/find.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/dos_path.h"
#include "platform/drive.h"
#include "platform/fat_volume.h"
#include "platform/host_dir.h"
#include "platform/names.h"
#include "platform/syscalls.h"
#include "platform/system.h"
#include "platform/worker_threads.h"
#include "text/sjis.h"

namespace tovik::platform {

namespace detail {

std::uint8_t ParseDosAttrib(const std::string& value) {
  constexpr std::uint8_t kShown = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned long bits = 0;
    std::size_t i = 2;
    for (; i < value.size(); ++i) {
      char c = value[i];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) break;
      bits = (bits << 4) | unsigned(digit);
      if (bits > 0xFFFFFFFFul) return 0;
    }
    if (i == 2) return 0;
    return std::uint8_t(bits & kShown);
  }
  // The binary form: a 16-bit version, the same again as the union's tag, then the info
  // record. Version 1 starts with the attributes; later versions with a flags word first
  // (for 3 and up, bit 0 of it says whether the attributes are valid).
  auto u16 = [&](std::size_t at) {
    return unsigned(static_cast<unsigned char>(value[at])) |
           unsigned(static_cast<unsigned char>(value[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (value.size() < 8) return 0;
  unsigned version = u16(0);
  if (u16(2) != version) return 0;
  if (version == 1) return std::uint8_t(u32(4) & kShown);
  if (version < 2 || version > 5 || value.size() < 12) return 0;
  if (version >= 3 && !(u32(4) & 1)) return 0;
  return std::uint8_t(u32(8) & kShown);
}

void ToDosDateTime(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00, the first day DOS can hold
    time = 0;
    return;
  }
  if (tm.tm_year > 207) {
    date = std::uint16_t((127 << 9) | (12 << 5) | 31);
    time = std::uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = std::uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = std::uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

namespace {

// The program never changes its user or group: asking once spares two calls a file.
struct Ids {
  uid_t uid;
  gid_t gid;
};
const Ids& OwnIds() {
  static const Ids ids{::geteuid(), ::getegid()};
  return ids;
}

// The DOS view of a file whose stat is `st`; `readAttrib(buf, size)` reads its user.DOSATTRIB
// as getxattr does.
template <typename ReadAttrib>
void DescribeEntry(const struct stat& st, const std::string& hostName, ReadAttrib readAttrib,
                   EntryInfo& out) {
  out = EntryInfo{};
  if (S_ISDIR(st.st_mode)) {
    out.attr |= kAttrDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    out.attr |= kAttrSystem;
  }
  // Read-only: the user running the program may not write it (by its permission bits, so
  // that the answer is the same for root).
  mode_t writeBit = st.st_uid == OwnIds().uid   ? S_IWUSR
                    : st.st_gid == OwnIds().gid ? S_IWGRP
                                                : S_IWOTH;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & writeBit)) out.attr |= kAttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.') out.attr |= kAttrHidden;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    char buf[128];
    const ssize_t n = readAttrib(buf, sizeof buf);
    if (n > 0) out.attr |= ParseDosAttrib(std::string(buf, std::size_t(n)));
  }
  if (S_ISREG(st.st_mode))
    out.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : std::uint32_t(st.st_size);
  out.mtime = st.st_mtime < 0            ? 0
              : st.st_mtime > 0xFFFFFFFF ? 0xFFFFFFFFu
                                         : std::uint32_t(st.st_mtime);
  ToDosDateTime(st.st_mtime, out.dosDate, out.dosTime);
}

constexpr const char* kDosAttrib = "user.DOSATTRIB";

ssize_t GetAttrib(const std::string& path, bool follow, char* buf, std::size_t size) {
  return follow ? ::getxattr(path.c_str(), kDosAttrib, buf, size)
                : ::lgetxattr(path.c_str(), kDosAttrib, buf, size);
}

// getxattrat (Linux 6.13): the attribute of an entry looked up inside its directory, at the
// cost of its own name alone. The number is the same on every architecture listed.
#if defined(SYS_getxattrat)
constexpr long kGetxattrat = SYS_getxattrat;
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || \
                             defined(__riscv) || defined(__arm__) || defined(__loongarch__))
constexpr long kGetxattrat = 464;
#else
constexpr long kGetxattrat = -1;
#endif

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// -1 with errno ENOSYS where the kernel has no such call.
ssize_t GetAttribAt(int dirFd, const std::string& name, char* buf, std::size_t size) {
  static std::atomic<bool> missing{kGetxattrat < 0};
  if (!missing.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(buf), std::uint32_t(size), 0};
    const long n = ::syscall(kGetxattrat, dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kDosAttrib,
                             &args, sizeof args);
    if (n >= 0 || errno != ENOSYS) return ssize_t(n);
    missing.store(true, std::memory_order_relaxed);
  }
  errno = ENOSYS;
  return -1;
}

// Without that call a directory descriptor is reached by its /proc name, which keeps the path
// as short at every depth.
bool ProcFdWorks() {
  static const bool works = ::access("/proc/self/fd", X_OK) == 0;
  return works;
}

}  // namespace

bool StatEntry(const std::string& hostPath, const std::string& hostName, bool follow,
               EntryInfo& out) {
  struct stat st;
  if ((follow ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st)) != 0) return false;
  DescribeEntry(
      st, hostName,
      [&](char* buf, std::size_t size) { return GetAttrib(hostPath, follow, buf, size); }, out);
  return true;
}

bool StatEntryAt(int dirFd, const std::string& hostDir, const std::string& hostName,
                 EntryInfo& out) {
  const bool self = hostName.empty();
  if (dirFd == AT_FDCWD)
    return StatEntry(self ? hostDir : JoinHost(hostDir, hostName), hostName, self, out);
  struct stat st;
  if (::fstatat(dirFd, hostName.c_str(), &st, self ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  DescribeEntry(
      st, hostName,
      [&](char* buf, std::size_t size) {
        // The directory itself is "." inside it: reached through its /proc name, the lookup
        // cost more than the rest of a small directory's search. That name needs the right to
        // search the directory, which the /proc name does not.
        const ssize_t n = GetAttribAt(dirFd, self ? std::string(".") : hostName, buf, size);
        if (n >= 0 || (errno != ENOSYS && !(self && errno == EACCES))) return n;
        std::string path;
        if (ProcFdWorks()) {
          path = "/proc/self/fd/" + std::to_string(dirFd);
          if (!self) path = JoinHost(path, hostName);
        } else {
          path = self ? hostDir : JoinHost(hostDir, hostName);
        }
        return GetAttrib(path, self, buf, size);
      },
      out);
  return true;
}

std::string ReadVolumeLabelFile(const std::string& rootHost) {
  std::string path = JoinHost(rootHost, kVolumeLabelFile);
  int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return std::string();
  char buf[64];
  ssize_t n = Sys().read(fd, buf, sizeof buf);
  Sys().close(fd);
  if (n <= 0) return std::string();
  std::string label(buf, std::size_t(n));
  // An editor may have added a line end or padding.
  while (!label.empty() && (label.back() == '\n' || label.back() == '\r' || label.back() == ' '))
    label.pop_back();
  if (label.size() > 11) label.resize(InsideDoubleByte(label.c_str(), 10) ? 10 : 11);
  return WithoutControlBytes(label);
}

}  // namespace detail

namespace {

// Below this many entries a directory is looked at by the searching thread alone.
constexpr std::size_t kEntriesWorthHelpers = 4;

bool Shown(std::uint8_t attr, std::uint8_t mask) {
  constexpr std::uint8_t kSelective = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSelective & ~mask) == 0;
}

DirEntry MakeEntry(const std::string& name, const detail::EntryInfo& info) {
  DirEntry e;
  e.name = name;
  e.attr = info.attr;
  e.size = info.size;
  e.dosDate = info.dosDate;
  e.dosTime = info.dosTime;
  return e;
}

}  // namespace

std::vector<DirEntry> FindFiles(const std::string& dosPattern, std::uint8_t mask,
                                WorkerThreads* helpers) {
  return Drives().For(dosPattern).Find(dosPattern, mask, helpers);
}

std::vector<DirEntry> detail::FindOnHost(const std::string& dosPattern, std::uint8_t mask,
                                         WorkerThreads* helpers) {
  std::vector<DirEntry> out;
  PathParts parts = SplitPath(dosPattern);
  std::string pattern = parts.name + parts.ext;
  std::string dir = parts.drive + parts.dir;
  if (dir.empty()) dir.assign(1, '.');
  std::optional<detail::ResolvedPath> where;
  while (true) {
    IoError err = IoError::None;
    where = detail::Resolve(dir, &err);
    if (where) break;
    if (err != IoError::NotReady || RaiseCriticalError(2) != CriticalAnswer::Retry) return out;
  }
  if (!where->complete) return out;

  if (mask == kAttrVolume) {
    if (!where->isRoot()) return out;
    std::string label = detail::ReadVolumeLabelFile(where->root);
    if (label.empty()) return out;
    // DOS shows a label of more than 8 bytes with a dot after the eighth.
    std::string shown = label;
    if (shown.size() > 8) shown.insert(8, 1, '.');
    if (!WildcardMatch(pattern, shown)) return out;
    DirEntry e;
    e.name = shown;
    e.attr = kAttrVolume;
    return {e};
  }

  // A directory or a file that no host path can name (PATH_MAX bytes, its terminator included)
  // cannot be read or opened later by its DOS path either: it is not there for the search.
  const std::string& host = where->host;
  if (host.size() >= PATH_MAX) return out;
  const detail::HostListing* listing = where->owner->ListThrough(where->handle, host);
  if (!listing) return out;
  const int fd = where->handle ? where->handle.fd() : AT_FDCWD;
  if (!where->isRoot() && (mask & kAttrDirectory)) {
    detail::EntryInfo info;
    if (detail::StatEntryAt(fd, host, "", info)) {
      info.attr &= ~kAttrHidden;
      for (const char* dots : {".", ".."})
        if (WildcardMatch(pattern, dots)) out.push_back(MakeEntry(dots, info));
    }
  }
  std::vector<const detail::HostEntry*> named;
  const Wildcard wildcard(pattern);
  // The length of the entry's host path, as JoinHost would make it.
  const std::size_t hostPrefix = host.empty() ? 0 : host.size() + (host.back() == '/' ? 0 : 1);
  for (const detail::HostEntry& entry : listing->entries) {
    if (where->isRoot() && entry.hostName == detail::kVolumeLabelFile) continue;
    if (!wildcard.Matches(entry.dosName)) continue;
    if (hostPrefix + entry.hostName.size() >= PATH_MAX) continue;
    named.push_back(&entry);
  }
  // Each entry's status is two calls that wait on the kernel: helpers take their share.
  std::vector<detail::EntryInfo> infos(named.size());
  std::vector<char> found(named.size(), 0);
  const auto stat = [&](std::size_t i) {
    found[i] = detail::StatEntryAt(fd, host, named[i]->hostName, infos[i]);
  };
  if (helpers && helpers->count() > 0 && named.size() >= kEntriesWorthHelpers && fd != AT_FDCWD) {
    WorkerThreads::Tasks(*helpers, named.size(), stat).RunAll();
  } else {
    for (std::size_t i = 0; i < named.size(); ++i) stat(i);
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (!found[i] || !Shown(infos[i].attr, mask)) continue;
    out.push_back(MakeEntry(named[i]->dosName, infos[i]));
  }
  return out;
}

bool DirSearch::First(const std::string& dosPattern, std::uint8_t mask, WorkerThreads* helpers) {
  entries_ = FindFiles(dosPattern, mask, helpers);
  index_ = 0;
  return !entries_.empty();
}

bool DirSearch::Next() {
  if (index_ + 1 >= entries_.size()) {
    index_ = entries_.size() ? entries_.size() - 1 : 0;
    return false;
  }
  ++index_;
  return true;
}

}  // namespace tovik::platform
