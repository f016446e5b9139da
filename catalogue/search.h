// Matching cards against what the user asks for: a DOS wildcard over names and members, a
// disk name, words of text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/card_record.h"
#include "platform/names.h"

namespace tovik::catalogue {

// The DOS match of a dotted name: both split into 8 + 3 fields, "*" fills the rest of its
// field, "?" matches any character or the end, ASCII letters without case. A pattern without
// a dot matches any extension, as DIR takes it ("GAME*" finds GAME.LZH). UTF-8 in; a name
// too long for 8.3 (a host name on the contents line) is cut as DOS cuts it.
bool DosWildcardMatches(const std::string& pattern, const std::string& dottedName);

// A volume label or disk name against a wildcard: one field of any length, "*" matching the
// rest, "?" one character or the end, ASCII letters without case.
bool DiskNameMatches(const std::string& pattern, const std::string& disk);

// The form in which texts are compared for --text: ASCII letters in lower case, full-width
// ASCII as half-width, half-width katakana (with their voicing marks) as full-width, hiragana
// as katakana. UTF-8 in and out; what is not UTF-8 is kept as it is.
std::string FoldForSearch(const std::string& utf8);

struct Query {
  std::string pattern;             // DOS wildcard; empty matches every card
  std::string disk;                // wildcard over the disk name; empty matches every disk
  std::vector<std::string> words;  // all must be in the card's text
  // False leaves out the cards of deletion files. Callers that read a deletion file only when
  // asked leave it true.
  bool includeDeleted = true;
};

// A query taken apart once for the many cards of one search: the pattern split into its
// fields, the words folded.
class CardMatcher {
 public:
  explicit CardMatcher(const Query& query);

  // False only when the card, as stored, cannot answer the query's pattern: neither the name
  // of its line 1 nor a word of its contents lines matches. A search then skips converting and
  // taking apart such a card. True for a query without a pattern.
  bool MayMatch(const std::array<std::string_view, 10>& rawCp932) const;

  // True when the card answers the query. `matchedMember`, when given, is set to the member
  // that matched the pattern when the file's own name did not, else cleared.
  bool Matches(const CardRecord& record, std::string* matchedMember) const;

 private:
  Query query_;
  std::optional<platform::Wildcard> pattern_;
  std::vector<std::string> needles_;  // the words, folded; empty ones left out
};

// One card against a query, for callers that test a few.
bool MayMatch(const Query& query, const std::array<std::string_view, 10>& rawCp932);
bool Matches(const Query& query, const CardRecord& record, std::string* matchedMember);

}  // namespace tovik::catalogue
