// Directory search (find first / find next) with DOS attribute masks, in one stable DOS order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::platform {

class WorkerThreads;

enum Attr : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

struct DirEntry {
  std::string name;  // 8.3 name or alias as DOS shows it (CP932, upper-case), "." and ".." too
                     // (names.h tells how host names become 8.3 names and aliases)
  std::uint8_t attr = 0;
  std::uint32_t size = 0;  // clamped to 0xFFFFFFFF; 0 for directories
  // DOS date ((year - 1980) << 9 | month << 5 | day) and time (hour << 11 | minute << 5 |
  // second / 2) of the modification time, in local time, clamped to 1980-2107.
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
};

// Entries of the directory of `dosPattern` whose names match its last component, with DOS mask
// rules: normal and read-only entries always; hidden, system and directory entries only when
// each of their bits is in `mask`; a mask of exactly kAttrVolume returns the volume label
// alone, and only for the root directory of a drive (its name shown with a dot after the eighth
// byte when longer than 8); no other mask returns it.
// Attributes: directory; read-only when the user has no write permission bit; hidden when the
// host name starts with "."; system for anything neither a regular file nor a directory
// (symbolic links are not followed); plus the bits of a user.DOSATTRIB extended attribute.
// The order ("DOS order") is the host names' byte order, with "." and ".." first in a
// subdirectory (when the mask has kAttrDirectory); it is the same for every search of an
// unchanged directory. Empty when nothing matches or the path is bad; a drive that is not ready
// goes to the critical-error handler first (system.h).
// With `helpers`, the entries of a host directory are looked at on their threads too.
std::vector<DirEntry> FindFiles(const std::string& dosPattern, std::uint8_t mask,
                                WorkerThreads* helpers = nullptr);

// findfirst / findnext over the same results.
class DirSearch {
 public:
  // False: nothing found. With `helpers`, as FindFiles.
  bool First(const std::string& dosPattern, std::uint8_t mask, WorkerThreads* helpers = nullptr);
  bool Next();  // false: no more entries
  const DirEntry& Entry() const { return entries_[index_]; }

 private:
  std::vector<DirEntry> entries_;
  std::size_t index_ = 0;
};

}  // namespace tovik::platform
