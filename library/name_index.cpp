#include "library/name_index.h"

#include <cstring>

namespace tovik {
namespace {

// Lower-case ASCII letters to upper case, byte by byte (second bytes of double-byte
// characters too, as the byte comparison does).
inline std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Per byte without carries between bytes: the high bit says "byte >= 'a'" and "byte <= 'z'".
  const std::uint64_t ascii = ~w & kHigh;
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t geA = (low7 + (kOnes * (0x80 - 'a'))) & kHigh;
  const std::uint64_t leZ = ~(low7 + (kOnes * (0x7F - 'z'))) & kHigh;
  const std::uint64_t lower = ascii & geA & leZ;
  return w - (lower >> 2);  // 0x80 >> 2 == 0x20
}

inline void FoldName(const void* name, std::uint64_t& head, std::uint32_t& tail) {
  std::uint64_t h;
  std::uint32_t t;
  std::memcpy(&h, name, 8);
  std::memcpy(&t, static_cast<const char*>(name) + 8, 4);
  head = FoldWord(h);
  tail = static_cast<std::uint32_t>(FoldWord(t));
}

inline std::size_t Hash(std::uint64_t head, std::uint32_t tail) {
  std::uint64_t x = head ^ (std::uint64_t(tail) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<std::size_t>(x);
}

}  // namespace

std::size_t FoldedNameIndex::Find(std::uint64_t head, std::uint32_t tail) const {
  std::size_t i = Hash(head, tail) & mask_;
  while (slots_[i].first >= 0 && (slots_[i].head != head || slots_[i].tail != tail))
    i = (i + 1) & mask_;
  return i;
}

void FoldedNameIndex::Build(const FileRecord* files, std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  next_.assign(count, -1);
  // Chains are built back to front so that each lists its files in index order.
  for (std::size_t n = count; n-- > 0;) {
    if (files[n].link != -1) continue;
    std::uint64_t head;
    std::uint32_t tail;
    FoldName(files[n].name, head, tail);
    Slot& slot = slots_[Find(head, tail)];
    if (slot.first < 0) {
      slot.head = head;
      slot.tail = tail;
    }
    next_[n] = slot.first;
    slot.first = static_cast<std::int32_t>(n);
  }
}

FoldedNameIndex::PageResult FoldedNameIndex::MatchPage(const std::uint8_t* page,
                                                       std::size_t records, FileRecord* files,
                                                       std::size_t& unmatched) {
  PageResult result;
  for (std::size_t r = 0; r < records && unmatched > 0; ++r) {
    const std::uint8_t* record = page + r * 16;
    std::uint64_t head;
    std::uint32_t tail;
    FoldName(record, head, tail);
    Slot& slot = slots_[Find(head, tail)];
    if (slot.first < 0 || slot.done) continue;
    if (head == ~0ull && tail == ~0u) continue;  // filler
    slot.done = true;
    std::int32_t link;
    const std::uint32_t raw = std::uint32_t(record[12]) | std::uint32_t(record[13]) << 8 |
                              std::uint32_t(record[14]) << 16 | std::uint32_t(record[15]) << 24;
    std::memcpy(&link, &raw, 4);
    for (std::int32_t f = slot.first; f >= 0; f = next_[static_cast<std::size_t>(f)]) {
      files[f].link = link;
      --unmatched;
      if (f > result.highestMatched) result.highestMatched = f;
    }
  }
  result.allMatched = unmatched == 0;
  return result;
}

}  // namespace tovik
