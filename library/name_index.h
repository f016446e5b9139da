// The unmatched files of a scan indexed by their case-folded names, so that each library
// record costs one lookup instead of a comparison with every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/file_table.h"

namespace tovik {

class FoldedNameIndex {
 public:
  // Indexes the files among files[0, count) whose link is -1.
  void Build(const FileRecord* files, std::size_t count);

  struct PageResult {
    bool allMatched = false;   // no unmatched file is left
    long highestMatched = -1;  // highest file index that got a link from this page
  };
  // Gives every indexed file that is still unmatched the link of the first record of the page
  // with an equal name (ASCII letters folded byte by byte; filler records never match).
  // Records are taken in order, so the earliest record wins, as with a file-by-file scan.
  PageResult MatchPage(const std::uint8_t* page, std::size_t records, FileRecord* files,
                       std::size_t& unmatched);

 private:
  struct Slot {
    std::uint64_t head = 0;   // folded bytes 0-7
    std::uint32_t tail = 0;   // folded bytes 8-11
    std::int32_t first = -1;  // first file of the chain; -1 empty slot
    bool done = false;        // its files have a link
  };
  std::size_t Find(std::uint64_t head, std::uint32_t tail) const;
  std::vector<Slot> slots_;
  std::vector<std::int32_t> next_;  // next file of the same name
  std::size_t mask_ = 0;
};

}  // namespace tovik
