// What the lister learns of an archive: its kind and the stored names of its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::lister {

struct ArchiveMember {
  std::string path;  // as stored in the archive (CP932 bytes), separators included
  std::uint64_t size = 0;
};

struct ArchiveContents {
  std::string kind;                    // "LZH", "ARJ", "ZIP", ...
  std::vector<ArchiveMember> members;  // files only, in archive order
  bool damaged = false;                // reading stopped before the archive's regular end
};

}  // namespace tovik::lister
