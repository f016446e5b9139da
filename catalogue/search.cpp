#include "catalogue/search.h"

#include <cstdint>
#include <optional>

#include "catalogue/card_parse.h"
#include "platform/names.h"
#include "text/encoding.h"

namespace tovik::catalogue {

namespace {

// Full-width forms of the half-width katakana U+FF61-U+FF9F, in their order.
constexpr char16_t kFullWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

constexpr char32_t kHalfVoiced = 0xFF9E;
constexpr char32_t kHalfSemiVoiced = 0xFF9F;

// Katakana that a voicing mark turns into the next code point (ka-to, ha-ho).
bool TakesVoicing(char32_t kana) {
  return (kana >= 0x30AB && kana <= 0x30C2 && (kana - 0x30AB) % 2 == 0) || kana == 0x30C4 ||
         kana == 0x30C6 || kana == 0x30C8 ||
         (kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0);
}
bool TakesSemiVoicing(char32_t kana) {
  return kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0;
}

// ASCII alone, whatever the locale says of other letters.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char32_t FoldOne(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  if (c == 0x3000) return ' ';
  if (c >= 0xFF01 && c <= 0xFF5E) return FoldOne(c - 0xFF01 + 0x21);
  if (c >= 0x3041 && c <= 0x3096) return c + 0x60;
  if (c >= 0xFF61 && c <= 0xFF9F) return kFullWidthKana[c - 0xFF61];
  return c;
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Names are matched in CP932, where "?" takes a double-byte character whole.
std::string Cp932Of(const std::string& utf8) {
  return IsAscii(utf8) ? utf8 : Utf8ToCp932Replacing(utf8);
}

std::string DosPattern(const std::string& utf8) {
  std::string pattern = Cp932Of(utf8);
  if (pattern.find('.') == std::string::npos) pattern += ".*";
  return pattern;
}

}  // namespace

bool DosWildcardMatches(const std::string& pattern, const std::string& dottedName) {
  return platform::WildcardMatch(DosPattern(pattern), Cp932Of(dottedName));
}

bool DiskNameMatches(const std::string& pattern, const std::string& disk) {
  std::size_t p = 0, d = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '*') return true;
    const std::optional<Utf8Char> pc = Utf8CharAt(pattern, p);
    const std::size_t pLength = pc ? pc->length : 1;
    if (pattern[p] == '?') {
      if (d < disk.size()) {
        const std::optional<Utf8Char> dc = Utf8CharAt(disk, d);
        d += dc ? dc->length : 1;
      }
      p += pLength;
      continue;
    }
    if (d >= disk.size()) return false;
    const std::optional<Utf8Char> dc = Utf8CharAt(disk, d);
    const std::size_t dLength = dc ? dc->length : 1;
    if (pLength != dLength) return false;
    for (std::size_t i = 0; i < pLength; ++i) {
      if (AsciiUpper(pattern[p + i]) != AsciiUpper(disk[d + i])) return false;
    }
    p += pLength;
    d += dLength;
  }
  return d == disk.size();
}

std::string FoldForSearch(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  char32_t last = 0;  // the last character written, while a voicing mark may still join it
  std::size_t lastAt = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += AsciiLower(static_cast<char>(byte));
      ++i;
      last = 0;
      continue;
    }
    const std::optional<Utf8Char> c = Utf8CharAt(utf8, i);
    if (!c) {
      out += utf8[i++];
      last = 0;
      continue;
    }
    i += c->length;
    char32_t folded = FoldOne(c->code);
    if (c->code == kHalfVoiced || c->code == kHalfSemiVoiced) {
      const bool voiced = c->code == kHalfVoiced;
      char32_t joined = 0;
      if (voiced && last == 0x30A6)
        joined = 0x30F4;
      else if (voiced && TakesVoicing(last))
        joined = last + 1;
      else if (!voiced && TakesSemiVoicing(last))
        joined = last + 2;
      if (joined) {
        out.resize(lastAt);
        out += Utf8Of(joined);
        last = 0;
        continue;
      }
    }
    lastAt = out.size();
    out += Utf8Of(folded);
    last = c->code >= 0xFF61 && c->code <= 0xFF9D ? folded : 0;
  }
  return out;
}

CardMatcher::CardMatcher(const Query& query) : query_(query) {
  if (!query.pattern.empty()) pattern_.emplace(DosPattern(query.pattern));
  for (const std::string& word : query.words) {
    std::string needle = FoldForSearch(word);
    if (!needle.empty()) needles_.push_back(std::move(needle));
  }
}

bool CardMatcher::MayMatch(const std::array<std::string_view, 10>& rawCp932) const {
  if (!pattern_) return true;
  DottedNameBuffer buffer;
  if (pattern_->Matches(DottedNameOf(rawCp932[0], buffer))) return true;
  // Every blank-separated word of the contents, its two lines joined as the parser joins them:
  // a superset of the members.
  std::string joined;
  std::string_view contents = rawCp932[4];
  if (!rawCp932[5].empty()) {
    joined.assign(rawCp932[4]).append(rawCp932[5]);
    contents = joined;
  }
  std::size_t at = 0;
  while (at < contents.size()) {
    const std::size_t start = contents.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = contents.find(' ', start);
    if (end == std::string_view::npos) end = contents.size();
    if (pattern_->Matches(contents.substr(start, end - start))) return true;
    at = end;
  }
  return false;
}

bool CardMatcher::Matches(const CardRecord& record, std::string* matchedMember) const {
  if (matchedMember) matchedMember->clear();
  if (record.deleted && !query_.includeDeleted) return false;
  if (!query_.disk.empty() && !DiskNameMatches(query_.disk, record.disk)) return false;
  if (pattern_ && !pattern_->Matches(Cp932Of(record.name))) {
    const std::string* hit = nullptr;
    for (const std::string& member : record.members) {
      if (pattern_->Matches(Cp932Of(member))) {
        hit = &member;
        break;
      }
    }
    if (!hit) return false;
    if (matchedMember) *matchedMember = *hit;
  }
  if (needles_.empty()) return true;
  std::vector<std::string> folded;
  folded.reserve(record.raw.size());
  for (const std::string& line : record.raw) folded.push_back(FoldForSearch(line));
  for (const std::string& needle : needles_) {
    bool found = false;
    for (const std::string& line : folded) {
      if (line.find(needle) != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool MayMatch(const Query& query, const std::array<std::string_view, 10>& rawCp932) {
  return CardMatcher(query).MayMatch(rawCp932);
}

bool Matches(const Query& query, const CardRecord& record, std::string* matchedMember) {
  return CardMatcher(query).Matches(record, matchedMember);
}

}  // namespace tovik::catalogue
