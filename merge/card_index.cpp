#include "merge/card_index.h"

#include <cstring>
#include <new>

namespace tovik {

CardIndex::CardIndex(MatchMode mode, std::size_t recordLimit)
    : mode_(mode), recordLimit_(recordLimit) {}

void CardIndex::Clear() {
  std::vector<CardIndexRecord>().swap(records_);
  std::vector<std::uint32_t>().swap(nextOfKey_);
  std::unordered_map<Key, Chain, KeyHash>().swap(chains_);
  unclaimed_ = 0;
}

std::size_t CardIndex::KeyHash::operator()(const Key& k) const {
  static_assert(sizeof(Key) == sizeof k.name + sizeof k.size + sizeof k.timeKey, "no padding");
  unsigned char bytes[sizeof(Key)];
  std::memcpy(bytes, &k, sizeof bytes);
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return std::size_t(h);
}

CardIndex::Key CardIndex::KeyOf(std::string_view name, std::int32_t size,
                                std::uint32_t timeKey) const {
  Key key{};
  // strncmp over 12 bytes: the line is a text that ends at its first zero byte.
  for (std::size_t i = 0; i < kCardNameBytes && i < name.size() && name[i] != '\0'; ++i) {
    key.name[i] = name[i];
  }
  if (mode_ == MatchMode::NameSizeTime) {
    key.size = size;
    key.timeKey = timeKey;
  }
  return key;
}

void CardIndex::Add(std::string_view line1, std::int64_t offset) {
  if (records_.size() >= recordLimit_ || records_.size() >= kEnd) throw std::bad_alloc();
  CardIndexRecord r{};
  r.offset = offset;
  r.size = CardFileSize(line1.substr(0, kCardLine1Bytes));
  r.timeKey = CardTimeKey(line1);
  const Key key = KeyOf(line1, r.size, r.timeKey);
  std::memcpy(r.name, key.name, sizeof r.name);

  const auto at = std::uint32_t(records_.size());
  records_.push_back(r);
  try {
    nextOfKey_.push_back(kEnd);
    // A record without a name stands as claimed: it never matches and never moves.
    if (r.name[0] != '\0') {
      auto [chain, fresh] = chains_.try_emplace(key, Chain{at, at});
      if (!fresh) {
        if (chain->second.first == kEnd)
          chain->second.first = at;
        else
          nextOfKey_[chain->second.last] = at;
        chain->second.last = at;
      }
      ++unclaimed_;
    }
  } catch (...) {
    records_.pop_back();
    if (nextOfKey_.size() > records_.size()) nextOfKey_.pop_back();
    throw;
  }
}

void CardIndex::Claim(std::size_t i) {
  if (Claimed(i)) return;
  records_[i].name[0] = '\0';
  --unclaimed_;
}

bool CardIndex::ClaimMatch(std::string_view line1) {
  const Key key = KeyOf(line1, CardFileSize(line1), CardTimeKey(line1));
  if (key.name[0] == '\0') return false;
  auto chain = chains_.find(key);
  if (chain == chains_.end()) return false;
  // A record is never unclaimed again: claimed ones at the head of a chain leave it for good.
  std::uint32_t& first = chain->second.first;
  while (first != kEnd && Claimed(first)) first = nextOfKey_[first];
  if (first == kEnd) return false;
  Claim(first);
  first = nextOfKey_[first];
  return true;
}

bool FindIndexedCard(CardIndex& index, std::string_view line1) {
  return index.ClaimMatch(line1);
}

}  // namespace tovik
