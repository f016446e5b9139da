// Pairing the FileTable's records with the listing's file lines by name. The walk and the
// lister read a directory at two moments, so a file created or deleted in between is in one
// of them only; pairing by position would then give every later card another file's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

// The name as pairing compares it: ASCII letters upper-cased (CHARS may have changed the
// case), both bytes of a double-byte character left as they are.
std::string PairingKey(std::string_view name);

// For each record, the index of the line it pairs with, or kNoLine. Both lists hold the same
// files in the same order apart from names that only one of them has; the pairs are a longest
// common subsequence, so a name found twice (two patterns) pairs twice, and a line or record
// without partner shifts nothing after it. Keys as PairingKey gives them.
std::vector<std::size_t> PairByName(const std::vector<std::string>& records,
                                    const std::vector<std::string>& lines);

}  // namespace tovik
