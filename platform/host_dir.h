// Inside platform/: host directories as DOS sees them, and DOS paths resolved on the host.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/drive.h"
#include "platform/errors.h"

namespace tovik::platform::detail {

// One host directory entry and the name the DOS world knows it by (an 8.3 name in upper case,
// or a unique alias).
struct HostEntry {
  std::string hostName;
  std::string dosName;
  bool aliased = false;  // the DOS name is an alias, not the host name's own 8.3 form
  bool maybeDir = true;  // false when the listing saw a file that cannot be a directory
};

// The entries of a host directory (without "." and ".."), sorted bytewise by host name: the DOS
// order of every search.
struct HostListing {
  std::vector<HostEntry> entries;
  // The entry a DOS name component stands for: its DOS name (any case), else its host name
  // converted from CP932, exactly, else without regard to ASCII case; nullptr when none. Its
  // indexes are made by the first call: most listings are only walked through.
  const HostEntry* Find(const std::string& cp932Component) const;
  // The entry of exactly this host name, found in the sorted entries; nullptr when none.
  const HostEntry* FindHostName(const std::string& hostName) const;

 private:
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, std::size_t> byDosName_;
  mutable std::unordered_map<std::string, std::size_t> byUpperHostName_;  // first in DOS order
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
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

// Opens the directory `name` in `dirFd` (AT_FDCWD: a path), following symbolic links as a path
// lookup does; empty when it is not a directory that may be searched, or no descriptor is
// free: callers then reach the directory by its host path.
DirHandle OpenDirHandle(int dirFd, const std::string& name);

// The listing of hostDir, or nullptr when it cannot be read, through the host drive that holds
// it (DriveTable::HostDriveHolding). The pointer stays valid until that drive's next listing.
const HostListing* ListHostDirectory(const std::string& hostDir);
// The kept listing of hostDir when it is still good, else nullptr (nothing is listed).
const HostListing* KeptHostListing(const std::string& hostDir);
// Every host drive of the installed table drops its kept listing of the directory that holds
// hostPath, and the resolutions through it; called after every change that platform/ makes to
// a directory (a file created, renamed or removed).
void ForgetParentListing(const std::string& hostPath);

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

// A host path made absolute (from the working directory) with "." and ".." resolved.
std::string NormalizeHost(const std::string& path);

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
  // The drive whose caches the resolution went through.
  HostDirectoryDrive* owner = nullptr;
};
// Each component is looked up inside the directory the previous one opened, and the last
// directories reached are kept: a path below one of them is resolved from there on, while its
// host path still leads to the directory found then and platform/ has changed no directory
// since. So the cost of a path grows with the components that are new, not with its depth.
std::optional<ResolvedPath> Resolve(const std::string& dosPath, IoError* err);

// One step of a path below a drive's root: a component as written, or a host name of the
// working directory.
struct Step {
  std::string part;
  bool isHost = false;
  bool operator==(const Step&) const = default;
};

// A directory a resolution reached below the root, and what was found for it.
struct Level {
  std::string hostName;
  std::string dosName;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The directories of one resolution: levels[i] is where steps[0..i] lead.
struct KeptResolution {
  std::string root;
  std::vector<Step> steps;
  std::vector<Level> levels;
  std::vector<std::size_t> hostEnds;  // length of hostPath up to each level
  std::string hostPath;
};

struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  bool operator==(const DirStamp& o) const;
};

struct KeptListing {
  DirStamp stamp;
  timespec listedAt{};
  HostListing listing;
  std::uint64_t lastUse = 0;  // the drive's count of listings asked for, when this one was
};

// The host side of the DOS calls, by path: what a host directory drive does.
std::vector<DirEntry> FindOnHost(const std::string& dosPattern, std::uint8_t mask,
                                 WorkerThreads* helpers = nullptr);
DriveOpen OpenOnHost(const std::string& dosPath, OpenMode mode, bool workFile);
IoError RemoveOnHost(const std::string& dosPath);
IoError RenameOnHost(const std::string& fromDosPath, const std::string& toDosPath);
bool StatOnHost(const std::string& dosPath, FileStatus& out);
bool IsFileOnHost(const std::string& dosPath);
bool IsDirectoryOnHost(const std::string& dosPath);
bool DiskFreeOnHost(char letter, DiskFree& out);
bool DeleteLabelOnHost(char letter);
int CreateLabelOnHost(char letter, const std::string& label);

}  // namespace tovik::platform::detail

namespace tovik::platform {

// A drive letter mapped to a host directory (or the host root). The DOS calls work on it by
// path; it keeps what they found: the listings of the directories searched lately and the
// last resolutions, while no change of this program and no stamp of the directory says
// otherwise.
class HostDirectoryDrive final : public Drive {
 public:
  std::vector<DirEntry> Find(const std::string& dosPattern, std::uint8_t mask,
                             WorkerThreads* helpers) override;
  DriveOpen Open(const std::string& dosPath, OpenMode mode, bool workFile) override;
  std::optional<IoError> RefuseChange() override { return std::nullopt; }
  IoError Remove(const std::string& dosPath) override;
  IoError Rename(const std::string& fromDosPath, const std::string& toDosPath) override;
  bool Stat(const std::string& dosPath, FileStatus& out) override;
  bool IsFile(const std::string& dosPath) override;
  bool IsDirectory(const std::string& dosPath) override;
  bool DiskFree(char letter, platform::DiskFree& out) override;
  bool DeleteLabel(char letter) override;
  int CreateLabel(char letter, const std::string& label) override;

  // The listing of hostDir (reached through dirFd when it is not AT_FDCWD), or nullptr when it
  // cannot be read; valid until the next listing of this drive.
  const detail::HostListing* List(int dirFd, const std::string& hostDir);
  // The listing of hostDir through `handle` (empty: by its path); when no descriptor is free
  // to read it, the handle is let go and hostDir read by its path.
  const detail::HostListing* ListThrough(detail::DirHandle& handle, const std::string& hostDir);
  // The kept listing of hostDir when it is still good, else nullptr (nothing is listed).
  const detail::HostListing* Kept(int dirFd, const std::string& hostDir);
  // The same for the directory whose status was just taken as `st`.
  const detail::HostListing* Kept(const struct stat& st, const std::string& hostDir);
  // Drops the kept listing of hostDir and the resolutions through it.
  void Forget(const std::string& hostDir);
  void KeepListings(bool keep);

  // The rest of a resolution (detail::Resolve) from the drive's root `out.root`: each step is
  // looked up inside the directory the previous one opened, from the deepest directory a kept
  // resolution shares with the steps. nullopt with `err` when a name cannot be converted.
  std::optional<detail::ResolvedPath> Walk(detail::ResolvedPath out,
                                           const std::vector<detail::Step>& steps, IoError* err);

 private:
  const detail::HostListing* StillGood(const std::string& hostDir, const detail::DirStamp& stamp);
  // The kept resolution that shares most steps with `steps`, and how many.
  detail::KeptResolution* Nearest(const std::string& root, const std::vector<detail::Step>& steps,
                                  std::size_t& shared);
  void Keep(detail::KeptResolution* from, std::size_t shared, const detail::ResolvedPath& out,
            const std::vector<detail::Step>& steps, std::vector<detail::Level> levels,
            std::vector<std::size_t> hostEnds);

  std::map<std::string, detail::KeptListing> listings_;
  std::uint64_t uses_ = 0;
  std::vector<detail::KeptResolution> resolutions_;  // the last used first
  bool keepAlways_ = false;
};

}  // namespace tovik::platform

namespace tovik::platform::detail {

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
