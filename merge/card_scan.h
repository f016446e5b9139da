// Reading a card file as cards: ten lines each, back to back, lines split after "\n" (a line
// is never cut by its length), the text ending at the first 0x1A mark. Lines after the last
// whole card form the tail: they are kept as they are and never indexed. Bytes after the mark
// (two card files joined as binaries) are no text: kept as they are, never read as cards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/card_index.h"
#include "merge/card_line.h"

namespace tovik {

// Length of the text: the bytes before the trailing 0x1A end-of-file marks.
std::size_t TextLength(std::string_view bytes);

// The text of a card file ends at its first 0x1A mark; what follows the mark is kept unless
// it is end marks alone, as DOS editors end a file.
struct TextBounds {
  std::int64_t textEnd = 0;  // offset of the first 0x1A, or the size
  std::int64_t keptEnd = 0;  // the size when a byte other than 0x1A follows, else textEnd
};
TextBounds TextBoundsOf(std::string_view bytes);

// Where the cards of a card file end.
struct CardFileShape {
  std::int64_t textEnd = 0;  // bytes before the first end-of-file mark
  std::int64_t keptEnd = 0;  // [textEnd, keptEnd): the mark and the bytes after it, kept
  bool KeepsAfterText() const { return keptEnd > textEnd; }
  std::int64_t tailStart = 0;  // first byte after the last whole card
  unsigned tailLines = 0;      // lines after the last whole card (0-9)
  bool lineEnded = true;       // the text is empty or its last line has a line end
  bool overflow = false;       // the cards of the disk did not fit in memory
  // What must be written before further cards so that they begin on a card boundary: a line
  // end for an unended last line, then empty lines up to a whole card.
  std::string Completion() const;
};

// Fed the lines of a card file in order, it finds the cards, and with an index and a filter
// indexes the whole cards of the pass's disk. When the index cannot grow (std::bad_alloc) it is
// emptied and indexing stops; the shape is still followed to the end.
class CardScanner {
 public:
  CardScanner() = default;  // shape only
  CardScanner(CardIndex& index, const DiskFilter& filter, int diskLine,
              std::function<void(std::size_t)> onCard = {});
  void Line(std::string_view line, std::int64_t offset);
  CardFileShape Finish(const TextBounds& bounds);
  bool overflow() const { return overflow_; }

 private:
  CardIndex* index_ = nullptr;
  const DiskFilter* filter_ = nullptr;
  int diskLine_ = 0;
  std::function<void(std::size_t)> onCard_;
  unsigned lineNo_ = 0;  // lines of the current card so far
  std::int64_t cardStart_ = 0;
  std::string line1_, diskField_, diskLineText_;
  bool lastEnded_ = true;
  bool overflow_ = false;
};

// Calls f(line, offset) for every line of a byte view.
void ForEachLine(std::string_view text,
                 const std::function<void(std::string_view, std::int64_t)>& f);

// Builds the index over a card file held in memory.
CardFileShape BuildCardIndex(std::string_view cardFile, CardIndex& index, const DiskFilter& filter,
                             int diskLine);

// The cards of a new-cards file held in memory, each its bytes (ten lines; the last may be
// shorter when the file ends early).
std::vector<std::string_view> SplitCards(std::string_view text);

}  // namespace tovik
