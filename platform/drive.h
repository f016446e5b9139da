// Drives: what a drive letter stands for, and the table that maps the letters.
//
// TOVIK_DRIVE_<letter> maps a letter to a host directory (a HostDirectoryDrive) or to a floppy
// image, a regular file (an ImageDrive). Which of the two is settled when the drive is made
// from an absolute mapping that names either; one that names nothing yet is asked again. The
// DOS-level calls (file.h, find.h, system.h) ask the installed table for the drive of a path and
// leave the work to it.
//
// With no table installed, the platform uses a table of its own that follows the environment:
// every look-up of a letter compares TOVIK_DRIVE_<letter> with the mapping its drive was made
// from, so tests and tools that set the variable as they go keep working. The program builds
// its table once at start-up and installs it with UseDriveTable for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/system.h"

namespace tovik::platform {

// A file opened on a drive: its descriptor, or -1 and the error.
struct DriveOpen {
  int fd = -1;
  IoError error = IoError::None;
  // The size when a host file was just opened (the descriptor then at its start), else -1.
  std::int64_t size = -1;
};

// What a drive does for the DOS-level calls; each operation has the contract of the call that
// uses it. A path given to a drive is a DOS path on that drive (with its letter, or relative).
class Drive {
 public:
  virtual ~Drive() = default;
  // The directory search (find.h's FindFiles).
  // With `helpers`, their threads may take part.
  virtual std::vector<DirEntry> Find(const std::string& dosPattern, std::uint8_t mask,
                                     WorkerThreads* helpers) = 0;
  // Opens a file (File::Open); `workFile` as OpenWorkFile takes it.
  virtual DriveOpen Open(const std::string& dosPath, OpenMode mode, bool workFile) = 0;
  // nullopt while the drive's files may be changed; else the error a change fails with, after
  // the write-protect critical error.
  virtual std::optional<IoError> RefuseChange() = 0;
  virtual IoError Remove(const std::string& dosPath) = 0;
  // `toDosPath` may lie on another drive, which may refuse the change too.
  virtual IoError Rename(const std::string& fromDosPath, const std::string& toDosPath) = 0;
  virtual bool Stat(const std::string& dosPath, FileStatus& out) = 0;
  virtual bool IsFile(const std::string& dosPath) = 0;
  virtual bool IsDirectory(const std::string& dosPath) = 0;
  // GetDiskFree, DeleteVolumeLabel and CreateVolumeLabel for the drive `letter`.
  virtual bool DiskFree(char letter, platform::DiskFree& out) = 0;
  virtual bool DeleteLabel(char letter) = 0;
  virtual int CreateLabel(char letter, const std::string& label) = 0;
};

class HostDirectoryDrive;

// The letters A to Z and their drives. C: is the host root while it is not mapped. The host
// root also stands for every letter that is not mapped (its paths then fail as a missing drive)
// and for the host locations outside every mapped drive.
class DriveTable {
 public:
  // Every TOVIK_DRIVE_<letter> of the environment, read now and never again.
  static DriveTable FromEnvironment();
  // A table that reads TOVIK_DRIVE_<letter> again at every look-up of the letter: the one the
  // platform uses while no table is installed.
  static DriveTable FollowingEnvironment();
  // A table that maps nothing: C: is the host root.
  DriveTable();
  ~DriveTable();
  DriveTable(DriveTable&&) noexcept;
  DriveTable& operator=(DriveTable&&) noexcept;

  // Maps `letter` to a host directory or image (empty: unmaps it); the letter's caches go.
  // A relative mapping is taken from the working directory of each look-up.
  void Map(char letter, const std::string& hostPath);
  // The mapping of `letter` as given, nullopt when it has none.
  std::optional<std::string> MappingOf(char letter);

  // The drive of a DOS path: its letter's drive, else the host root.
  Drive& For(const std::string& dosPath);
  Drive& ForLetter(char letter);

  // Inside platform/: the host root of a mapped letter (the normalized mapping, or "/" for an
  // unmapped C:), nullopt when the letter is not mapped.
  std::optional<std::string> RootOf(char letter);
  // The host drive that keeps the caches of a location found under `root` on `letter`.
  HostDirectoryDrive& HostDriveAt(char letter, const std::string& root);
  // The host drive whose root holds hostPath most closely (by its path alone).
  HostDirectoryDrive& HostDriveHolding(const std::string& hostPath);
  // Every host drive forgets what it kept of the directory that holds hostPath.
  void ForgetParentListing(const std::string& hostPath);
  void KeepListingsForTesting(bool keep);

 private:
  struct Slot;
  // The slot of a letter, its mapping brought up to date (no drive made yet).
  Slot& SlotOf(char letter);
  // The same, with the drive that the mapping now names.
  Slot& Refresh(char letter);

  bool followsEnvironment_ = false;
  bool keepListings_ = false;
  std::unique_ptr<HostDirectoryDrive> hostRoot_;
  std::unique_ptr<std::array<std::unique_ptr<Slot>, 26>> slots_;
};

// Installs a table for the lifetime of the guard; the table that was installed before comes
// back when the guard goes. The table must outlive the guard.
class [[nodiscard]] DriveTableInUse {
 public:
  explicit DriveTableInUse(DriveTable& table);
  ~DriveTableInUse();
  DriveTableInUse(const DriveTableInUse&) = delete;
  DriveTableInUse& operator=(const DriveTableInUse&) = delete;

 private:
  DriveTable* previous_;
};
inline DriveTableInUse UseDriveTable(DriveTable& table) {
  return DriveTableInUse(table);
}

// The installed table, or the one that follows the environment.
DriveTable& Drives();

}  // namespace tovik::platform
