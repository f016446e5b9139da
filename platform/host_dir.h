// Inside platform/: host directories as DOS sees them, and DOS paths resolved on the host.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"

namespace tovik::platform::detail {

// One host directory entry and the name the DOS world knows it by (an 8.3 name in upper case,
// or a unique alias).
struct HostEntry {
  std::string hostName;
  std::string dosName;
  bool aliased = false;  // the DOS name is an alias, not the host name's own 8.3 form
};

// The entries of a host directory (without "." and ".."), sorted bytewise by host name: the DOS
// order of every search.
struct HostListing {
  std::vector<HostEntry> entries;
  std::unordered_map<std::string, std::size_t> byDosName;
  std::unordered_map<std::string, std::size_t> byHostName;
  std::unordered_map<std::string, std::size_t> byUpperHostName;  // first in DOS order
  // The entry a DOS name component stands for: its DOS name (any case), else its host name
  // converted from CP932, exactly, else without regard to ASCII case; nullptr when none.
  const HostEntry* Find(const std::string& cp932Component) const;
};

// An open directory (O_PATH): the place a resolution reached, so that what is done inside it
// costs the same at every depth. Empty when the directory could not be opened.
class DirHandle {
 public:
  DirHandle() = default;
  explicit DirHandle(int fd) : fd_(fd) {}
  ~DirHandle() { reset(); }
  DirHandle(DirHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirHandle& operator=(DirHandle&& o) noexcept;
  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Opens the directory `name` in `dirFd` (AT_FDCWD: a path), following symbolic links as a path
// lookup does; empty when it is not a directory that may be searched, or no descriptor is
// free: callers then reach the directory by its host path.
DirHandle OpenDirHandle(int dirFd, const std::string& name);

// The listing of hostDir, or nullptr when it cannot be read. Listings are kept while the
// directory is unchanged; the pointer stays valid until the next call. The forms with a
// directory descriptor reach hostDir through it (hostDir still names the kept listing).
const HostListing* ListHostDirectory(const std::string& hostDir);
const HostListing* ListHostDirectoryAt(int dirFd, const std::string& hostDir);
// The listing of hostDir through `handle` (empty: by its path); when no descriptor is free
// to read it, the handle is let go and hostDir read by its path.
const HostListing* ListThrough(DirHandle& handle, const std::string& hostDir);
// The kept listing of hostDir when it is still good, else nullptr (nothing is listed).
const HostListing* KeptHostListing(const std::string& hostDir);
const HostListing* KeptHostListingAt(int dirFd, const std::string& hostDir);
// Drops the kept listing of the directory that holds hostPath; called after every change that
// platform/ makes to a directory (a file created, renamed or removed).
void ForgetParentListing(const std::string& hostPath);
// Drops the kept resolutions (Resolve) that pass through hostDir, whose lookups in it may now
// find something else; ForgetParentListing calls it for the directory it forgets.
void ForgetResolutionsThrough(const std::string& hostDir);

// Tests: keep listings even when the directory's stamps move, as on a file system whose clock
// is too coarse to show a change, so that the program's own changes must be noticed without
// the stamps.
void KeepListingsForTesting(bool keep);

// Gives every entry of a listing (sorted in DOS order) its DOS name, by the rule of names.h:
// a function of the directory's host names alone.
void AssignDosNames(std::vector<HostEntry>& entries);

// A host name (UTF-8 bytes) in CP932, converted as far as it goes: each character CP932
// cannot hold (or each stray byte) becomes "_". `exact` tells whether nothing was replaced.
std::string HostNameToCp932(const std::string& hostName, bool* exact = nullptr);

// Host directory of a drive's root; nullopt with `err` PathNotFound (no such drive) or
// NotReady (mapped to a missing directory).
std::optional<std::string> DriveRoot(char drive, IoError* err);

// A DOS path resolved on the host.
struct ResolvedPath {
  char drive = 'C';
  std::string root;                   // host directory of the drive's root
  std::string host;                   // host path
  std::vector<std::string> dosNames;  // components below the root as DOS shows them
  bool isRoot() const { return dosNames.empty(); }
  bool complete = true;  // every component exists on the host
  // The directory the whole path names, open; empty when it names none (or a file).
  DirHandle handle;
};
// Each component is looked up inside the directory the previous one opened, and the last
// directories reached are kept: a path below one of them is resolved from there on, while its
// host path still leads to the directory found then and platform/ has changed no directory
// since. So the cost of a path grows with the components that are new, not with its depth.
std::optional<ResolvedPath> Resolve(const std::string& dosPath, IoError* err);

// The hidden file in a directory drive's root that holds its volume label.
inline constexpr const char* kVolumeLabelFile = ".tovik-volume-label";
// The label of a drive root (at most 11 bytes), empty when it has none.
std::string ReadVolumeLabelFile(const std::string& rootHost);

// What the directory search shows of a host file: DOS attributes, size and time.
struct EntryInfo {
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  std::uint32_t mtime = 0;
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
};
// From the file's lstat (or stat with `follow`); false when the file cannot be examined.
bool StatEntry(const std::string& hostPath, const std::string& hostName, bool follow,
               EntryInfo& out);
// The same for the entry hostName of the directory open as dirFd (hostDir its path; AT_FDCWD:
// reached by that path), or the directory itself when hostName is empty (followed).
bool StatEntryAt(int dirFd, const std::string& hostDir, const std::string& hostName,
                 EntryInfo& out);
// The DOS attribute bits of a user.DOSATTRIB value (hex text or the binary forms); 0 when the
// value is not understood.
std::uint8_t ParseDosAttrib(const std::string& value);
// DOS date and time words of a calendar time, in local time (clamped to 1980-2107).
void ToDosDateTime(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time);

// Host path joined with one component.
std::string JoinHost(const std::string& dir, const std::string& name);
// Host directory part of a host path ("/" for "/x").
std::string HostParent(const std::string& path);

}  // namespace tovik::platform::detail
