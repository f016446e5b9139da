// The library of a run: its pages, its record count, whether it must be loaded again, and the
// list text last looked up for a card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tovik {

// 4096 records of 16 bytes: the library page being built or matched.
constexpr std::size_t kLibraryBlockBytes = 4096 * 16;

// The forum:list text of the list number looked up last. A reload gives the numbers to other
// lists, so it empties the cache.
struct ListTextCache {
  int number = -1;
  std::string text;
};

// Where a load from the lists stands in the page being filled.
struct LibraryPages {
  std::uint16_t pageNumber = 0;  // full pages appended in this load
  std::uint16_t pageIndex = 0;   // next free slot of the page in the block
  unsigned escPollCounter = 0;   // kept for the whole run, not restarted by a load
  platform::File file;           // the page work file, open from the first full page on
};

struct Library {
  std::vector<std::uint8_t> block;  // allocated at start-up with kLibraryBlockBytes
  std::uint32_t recordCount = 0;    // shown while matching and kept in the cache header
  bool reloadPending = true;        // set at start; the scan dialog sets it on new set names
  ListTextCache listText;
  LibraryPages pages;
  // Blocks the cache has copied in this run: the activity mark follows it across copies.
  std::uint16_t copyBlockCount = 0;
};

}  // namespace tovik
