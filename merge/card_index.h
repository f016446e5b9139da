// The index of the existing cards of the pass's disk, kept in the 16-byte records of a
// far-memory block (libraryBlock), and the matching of new cards against it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "merge/card_line.h"

namespace tovik {

// One record: the first 12 bytes of the card's line 1 (zero-filled when shorter; a zero first
// byte marks the record as claimed) and the byte offset of the card in the card file.
struct CardIndexRecord {
  char name[kCardNameBytes];
  std::int32_t offset;
};
static_assert(sizeof(CardIndexRecord) == 16);

class CardIndex {
 public:
  static constexpr unsigned kCapacity = 4096;
  // The block must hold kCapacity records; it is borrowed, not owned.
  explicit CardIndex(std::span<std::uint8_t> block);

  unsigned count() const { return count_; }  // cardIndexCount
  bool full() const { return count_ == kCapacity; }
  void Clear() { count_ = 0; }
  // Appends a record for the card whose line 1 is given; false when the index is full.
  bool Add(std::string_view line1, std::int32_t offset);
  CardIndexRecord Record(unsigned i) const;
  bool Claimed(unsigned i) const { return Record(i).name[0] == '\0'; }
  void Claim(unsigned i);
  bool AllClaimed() const;

 private:
  std::uint8_t* At(unsigned i) const { return block_.data() + i * sizeof(CardIndexRecord); }
  std::span<std::uint8_t> block_;
  std::uint16_t count_ = 0;
};

// Match modes of AppendNewCards.
enum class MatchMode { Name = 0, NameSizeTime = 1 };

// Line 1 of the existing card at a byte offset of the card file (empty when unreadable).
using CardLineAt = std::function<std::string(std::int32_t offset)>;

// Looks for the first unclaimed record whose name starts the new card's line 1 (and, by name,
// size and time, whose card has the same size and time key); claims it and returns true.
bool FindIndexedCard(CardIndex& index, std::string_view line1, MatchMode mode,
                     const CardLineAt& oldLine1);

}  // namespace tovik
