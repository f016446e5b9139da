// Reading a card file as records, one card at a time: ten lines each, the text ending at its
// first 0x1A mark, as the merge reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/card_record.h"

namespace tovik::catalogue {

struct CardProblem {
  enum class Kind {
    PartialCard,    // lines after the last whole card
    BytesAfterEnd,  // text after the 0x1A mark, which no reader of the card file sees
    EndMarkInText,  // the 0x1A mark stands inside a line and cuts it
    LineTooLong,    // a line over what the card writer makes
    InvalidShiftJis,
    BinaryBytes,   // control bytes inside a line
    NotACardFile,  // binary, or no CR LF line structure: no cards are read
    CannotOpen,    // cannot be opened or read
    RepeatedName,  // cards of one disk and directory with the same name
  };
  std::string file;        // as given
  std::uint64_t line = 0;  // the text line, from 1; 0 for the whole file
  Kind kind = Kind::CannotOpen;
  std::string detail;  // UTF-8
};

// The longest line the reader keeps; bytes past it are dropped (LineTooLong), so that memory
// stays bounded whatever the file holds.
constexpr std::size_t kMaxCardLineBytes = 1024;

// Reads the card file at hostPath, calling onCard for every whole card in order (false from
// it stops the reading) and onProblem for what is wrong with the file; a card with a bad
// line is still read (its texts converted lossily). False when the file could not be opened
// or read, or is no card file; true otherwise, also when onCard stopped it.
bool ReadCardFile(const std::string& hostPath, const CardLayout& layout, bool deleted,
                  const std::function<bool(const CardRecord&)>& onCard,
                  const std::function<void(const CardProblem&)>& onProblem);

// Whether a card, as stored (its ten CP932 lines, valid only during the call), is wanted at all.
using RawCardFilter = std::function<bool(const std::array<std::string_view, 10>& rawCp932)>;
// The same, converting and taking apart only the cards that `wanted` lets through: the others
// are skipped without a look at their lines, and their problems are not reported (a search
// that only wants its hits).
bool ReadCardFile(const std::string& hostPath, const CardLayout& layout, bool deleted,
                  const RawCardFilter& wanted, const std::function<bool(const CardRecord&)>& onCard,
                  const std::function<void(const CardProblem&)>& onProblem);

}  // namespace tovik::catalogue
