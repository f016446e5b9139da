// Directory search (find first / find next) with DOS attribute masks, in one stable DOS order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::platform {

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
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
};

// Entries of the directory of `dosPattern` whose names match its last component, with DOS mask
// rules: normal and read-only entries always; hidden, system and directory entries only when
// their bit is in `mask`; a mask of exactly kAttrVolume returns the volume label alone (its
// name shown with a dot after the eighth byte when longer than 8). The order is the same for
// every search of an unchanged directory. Empty when nothing matches or the path is bad.
std::vector<DirEntry> FindFiles(const std::string& dosPattern, std::uint8_t mask);

// findfirst / findnext over the same results.
class DirSearch {
 public:
  bool First(const std::string& dosPattern, std::uint8_t mask);  // false: nothing found
  bool Next();                                                   // false: no more entries
  const DirEntry& Entry() const { return entries_[index_]; }

 private:
  std::vector<DirEntry> entries_;
  std::size_t index_ = 0;
};

}  // namespace tovik::platform
