// Card files on disk: their text end, their lines in order, whole-card appends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/card_scan.h"
#include "platform/file.h"
#include "ui/stage_ui.h"

namespace tovik {

// Feeds every line of the file's text, which ends at its first 0x1A mark, to the scanner and
// gives where the text ends and what is kept after it (TextBoundsOf); nullopt on a read error.
std::optional<TextBounds> ScanLines(platform::File& file, CardScanner& scanner);

// The shape of the card file at path (an empty shape when it does not exist); nullopt when it
// exists but cannot be read.
std::optional<CardFileShape> ScanCardFile(const std::string& path, CardScanner& scanner);

// The card at offset: up to ten lines, stopping at textEnd; nullopt on a read error.
std::optional<std::string> ReadCardAt(platform::File& file, std::int64_t offset,
                                      std::int64_t textEnd);

// Appends cards to the card file at path (created when missing), after its text (the final
// end-of-file marks go) and the completion of its last card, and flushes it to the medium.
// On any failure the file is cut back to its text and false returned: it then holds exactly
// the whole cards it held before. With no cards to append nothing can fail: only the marks go.
// A file with bytes kept after its end-of-file mark is rewritten as a whole instead: its
// text, the cards, then the mark and the bytes after it as they were, so that a DOS reader of
// the text still stops after the cards; on failure it stays as it was.
bool AppendWholeCards(const std::string& path, const CardFileShape& shape,
                      const std::vector<std::string_view>& cards, StageUi& ui);

// The activity mark of one long step, drawn through the ui only when it changes.
class ActivityMark {
 public:
  explicit ActivityMark(StageUi& ui) : ui_(ui) {}
  void Show(bool hollow);
  void Blocks(unsigned n);  // block copies: the mark turns every four 4096-byte blocks
 private:
  StageUi& ui_;
  int shown_ = -1;
  unsigned blocks_ = 0;
};

// Copies [from, from + count) of in to out, showing the activity mark; false on failure.
bool CopySpan(platform::File& out, platform::File& in, std::int64_t from, std::int64_t count,
              ActivityMark& mark);

}  // namespace tovik
