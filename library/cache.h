// The scanned-library cache "tovikpsl.tmp" in the SCANDLIB directory: the three library work
// files, kept with the statistics of the list files they were read from.
#pragma once

#include <array>
#include <cstdint>

#include "library/library_record.h"
#include "platform/file.h"

namespace tovik {

// 38 bytes, integers little-endian on every host:
//   0 magic "TOVIK123" | 8 totalSize | 12 newestTime | 16 listFileCount (16-bit)
//   18 libraryRecordCount | 22, 26, 30 lengths of the page, entry and list-path sections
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

// Loads the library into the three work files and sets libraryRecordCount: from the cache when
// it was made from the same list files, otherwise from the lists (and then writes the cache
// when SCANDLIB is set).
void LoadLibrary();
// Writes the three work files from the sections that follow the header (the cache positioned
// there); a work file that cannot be written ends the run through FailWorkOpen/FailWorkWrite.
void RestoreFromCache(platform::File& cache, const CacheHeader& header);
// Writes a new cache from the work files; it replaces the old one only when whole.
bool WriteCache(const ListStats& stats);

}  // namespace tovik
