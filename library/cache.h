// The scanned-library cache "tovikpsl.tmp" in the SCANDLIB directory: the three library work
// files, kept with the statistics of the list files they were read from.
#pragma once

#include <array>
#include <cstdint>

#include "config/settings.h"
#include "library/library.h"
#include "library/library_record.h"
#include "platform/file.h"
#include "ui/stage_ui.h"

namespace tovik {

// 38 bytes, integers little-endian on every host:
//   0 magic "TOVIK123" | 8 totalSize | 12 newestTime | 16 listFileCount (16-bit)
//   18 record count | 22, 26, 30 lengths of the page, entry and list-path sections
//   34 reserved, written as 0
constexpr std::size_t kCacheHeaderBytes = 38;
inline constexpr char kCacheMagic[8] = {'T', 'O', 'V', 'I', 'K', '1', '2', '3'};

struct CacheHeader {
  ListStats stats;
  std::uint32_t recordCount = 0;
  std::array<std::uint32_t, 3> sectionLength{};
};

void EncodeCacheHeader(const CacheHeader& header, std::uint8_t* out);
// False when the bytes do not begin with the magic.
bool DecodeCacheHeader(const std::uint8_t* in, CacheHeader& header);

// Loads the library into the three work files and sets its record count: from the cache when
// it was made from the same list files, otherwise from the lists (and then writes the cache
// when SCANDLIB is set).
void LoadLibrary(const Configuration& config, Library& library, StageUi& ui);
// Writes the three work files from the sections that follow the header (the cache positioned
// there); a work file that cannot be written ends the run through FailWorkOpen/FailWorkWrite.
void RestoreFromCache(const Configuration& config, Library& library, StageUi& ui,
                      platform::File& cache, const CacheHeader& header);
// Writes a new cache from the work files; it replaces the old one only when whole.
bool WriteCache(const Configuration& config, Library& library, StageUi& ui, const ListStats& stats);

// Copies `count` bytes from `input` (from `offset`, or from where it stands when offset is -1)
// to `output` in blocks of 4096 bytes. Before each block the activity mark is shown, hollow
// while bit 2 of library.copyBlockCount is set, and the counter advances. Stops early at the
// end of the input. 0 when done; -1 when the seek or a read failed or a write wrote less (the
// output may then be partly written).
int CopyCacheRange(Library& library, StageUi& ui, platform::File& output, platform::File& input,
                   std::int32_t offset, std::uint32_t count);

}  // namespace tovik
