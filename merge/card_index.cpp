#include "merge/card_index.h"

#include <cstring>
#include <stdexcept>

namespace tovik {

CardIndex::CardIndex(std::span<std::uint8_t> block) : block_(block) {
  if (block.size() < kCapacity * sizeof(CardIndexRecord)) {
    throw std::logic_error("card index block too small");
  }
}

bool CardIndex::Add(std::string_view line1, std::int32_t offset) {
  if (full()) return false;
  CardIndexRecord r{};
  // Copied up to a terminator, as the name of a text line.
  for (std::size_t i = 0; i < kCardNameBytes && i < line1.size() && line1[i] != '\0'; ++i) {
    r.name[i] = line1[i];
  }
  r.offset = offset;
  std::memcpy(At(count_++), &r, sizeof r);
  return true;
}

CardIndexRecord CardIndex::Record(unsigned i) const {
  CardIndexRecord r;
  std::memcpy(&r, At(i), sizeof r);
  return r;
}

void CardIndex::Claim(unsigned i) {
  *At(i) = 0;
}

bool CardIndex::AllClaimed() const {
  for (unsigned i = 0; i < count_; ++i) {
    if (!Claimed(i)) return false;
  }
  return true;
}

namespace {

// strncmp(name, line, 12) == 0, the line read as a zero-terminated text.
bool NameStartsLine(const CardIndexRecord& r, std::string_view line) {
  for (std::size_t i = 0; i < kCardNameBytes; ++i) {
    char c = i < line.size() ? line[i] : '\0';
    if (r.name[i] != c) return false;
    if (c == '\0') return true;
  }
  return true;
}

}  // namespace

bool FindIndexedCard(CardIndex& index, std::string_view line1, MatchMode mode,
                     const CardLineAt& oldLine1) {
  for (unsigned i = 0; i < index.count(); ++i) {
    CardIndexRecord r = index.Record(i);
    if (r.name[0] == '\0' || !NameStartsLine(r, line1)) continue;
    if (mode == MatchMode::NameSizeTime) {
      std::string old = oldLine1(r.offset);
      if (CardFileSize(old) != CardFileSize(line1) || CardTimeKey(old) != CardTimeKey(line1)) {
        continue;
      }
    }
    index.Claim(i);
    return true;
  }
  return false;
}

}  // namespace tovik
