// The index of the existing cards of the pass's disk, and the matching of new cards against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "merge/card_line.h"

namespace tovik {

// Match modes of AppendNewCards.
enum class MatchMode { Name = 0, NameSizeTime = 1 };

// One record: the first 12 bytes of the card's line 1 (zero-filled when shorter; a zero first
// byte marks the record as claimed), the byte offset of the card in the card file, and the
// size and time key of its line 1 for matching by size and time.
struct CardIndexRecord {
  char name[kCardNameBytes];
  std::int64_t offset;
  std::int32_t size;
  std::uint32_t timeKey;
};

// Records stand in the order of the cards in the card file. Each record can be claimed once;
// a new card claims the first unclaimed record that matches it, found by its name (and size
// and time) in constant time, so that a disk of many cards merges in time linear in them.
class CardIndex {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  // `recordLimit` stands for the memory the index may take: a record past it fails to be added
  // as a failed allocation does.
  explicit CardIndex(MatchMode mode, std::size_t recordLimit = kUnlimited);

  MatchMode mode() const { return mode_; }
  std::size_t count() const { return records_.size(); }  // cardIndexCount
  // Empties the index and gives its memory back.
  void Clear();
  // Appends a record for the card whose line 1 is given (line end included); throws
  // std::bad_alloc when memory, or the record limit, runs out.
  void Add(std::string_view line1, std::int64_t offset);
  const CardIndexRecord& Record(std::size_t i) const { return records_[i]; }
  bool Claimed(std::size_t i) const { return records_[i].name[0] == '\0'; }
  void Claim(std::size_t i);
  bool AllClaimed() const { return unclaimed_ == 0; }

  // The first unclaimed record that the new card's line 1 matches by the index's mode; claims
  // it and returns true.
  bool ClaimMatch(std::string_view line1);

 private:
  // What a new card must share with a record: the name up to its first zero byte, and in the
  // size and time mode the size and the time key.
  struct Key {
    char name[kCardNameBytes];
    std::int32_t size;
    std::uint32_t timeKey;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  // The records of one key, chained in index order; `first` is the first that may be unclaimed.
  struct Chain {
    std::uint32_t first, last;
  };
  static constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();

  Key KeyOf(std::string_view name, std::int32_t size, std::uint32_t timeKey) const;

  MatchMode mode_;
  std::size_t recordLimit_;
  std::vector<CardIndexRecord> records_;
  std::vector<std::uint32_t> nextOfKey_;  // per record: the next record of its key, or kEnd
  std::unordered_map<Key, Chain, KeyHash> chains_;
  std::size_t unclaimed_ = 0;
};

// Looks for the first unclaimed record whose name starts the new card's line 1 (and, by name,
// size and time, whose card has the same size and time key); claims it and returns true.
bool FindIndexedCard(CardIndex& index, std::string_view line1);

}  // namespace tovik
