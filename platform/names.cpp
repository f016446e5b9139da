#include "platform/names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/sjis.h"

namespace tovik::platform {
namespace {

constexpr std::size_t kBaseBytes = 8;
constexpr std::size_t kExtBytes = 3;

bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Width in bytes of the character at s[i]: 2 for a complete double-byte character, else 1.
std::size_t CharWidth(std::string_view s, std::size_t i) {
  if (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
      IsTrailByte(static_cast<unsigned char>(s[i + 1])))
    return 2;
  return 1;
}

// Position of the last single-byte "." (never a trail byte), or npos.
std::size_t LastDot(const std::string& s) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < s.size(); i += CharWidth(s, i))
    if (s[i] == '.') dot = i;
  return dot;
}

// Keeps the characters an alias can hold, upper-cased, at most maxBytes without splitting a
// double-byte character.
std::string AliasPart(const std::string& s, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t w = CharWidth(s, i);
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::string ch;
    if (w == 2) {
      ch = s.substr(i, 2);
    } else if (IsLeadByte(c)) {
      ch.clear();  // a lead byte without its trail byte
    } else if (c == ' ' || c == '.') {
      ch.clear();
    } else if (IsForbiddenInName(c)) {
      static const std::string kReplaced = "+,;=[]";
      if (kReplaced.find(char(c)) != std::string::npos) ch.assign(1, '_');
    } else {
      ch = std::string(1, UpperAscii(char(c)));
    }
    i += w;
    if (out.size() + ch.size() > maxBytes) break;
    out += ch;
  }
  return out;
}

using Field = Wildcard::Field;

struct SplitName {
  Field base, ext;
};

SplitName Split(std::string_view s, bool isPattern) {
  SplitName out;
  if (s == "." || s == "..") {
    for (char c : s) out.base.chars[out.base.count++] = static_cast<unsigned char>(c);
    return out;
  }
  Field* field = &out.base;
  std::size_t limit = kBaseBytes, used = 0;
  bool inExt = false, closed = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t w = CharWidth(s, i);
    if (w == 1 && s[i] == '.') {
      if (inExt) break;
      inExt = true;
      closed = false;
      field = &out.ext;
      limit = kExtBytes;
      used = 0;
      ++i;
      continue;
    }
    if (!closed) {
      if (isPattern && w == 1 && s[i] == '*') {
        field->star = true;
        closed = true;
      } else if (used + w <= limit) {
        const auto first = static_cast<unsigned char>(w == 1 ? UpperAscii(s[i]) : s[i]);
        const auto second = w == 1 ? 0u : static_cast<unsigned char>(s[i + 1]);
        field->chars[field->count++] = std::uint16_t(w == 1 ? first : first << 8 | second);
        used += w;
      } else {
        closed = true;  // longer than the field: the rest is cut off, as DOS does
      }
    }
    i += w;
  }
  return out;
}

bool FieldMatches(const Field& pattern, const Field& name) {
  std::size_t n = std::max(pattern.count, name.count);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < pattern.count) {
      if (pattern.chars[i] == '?') continue;
      if (i >= name.count || pattern.chars[i] != name.chars[i]) return false;
    } else if (!pattern.star) {
      return false;  // the name goes on where the pattern ended
    }
  }
  return true;
}

}  // namespace

bool IsForbiddenInName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

bool IsValid83(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t base = 0, ext = 0;
  bool dot = false;
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    std::size_t w = 1;
    if (IsLeadByte(c)) {
      if (i + 1 >= name.size() || !IsTrailByte(static_cast<unsigned char>(name[i + 1])))
        return false;
      w = 2;
    } else if (c == '.') {
      if (dot) return false;
      dot = true;
      ++i;
      continue;
    } else if (IsForbiddenInName(c)) {
      return false;
    }
    (dot ? ext : base) += w;
    i += w;
  }
  if (base < 1 || base > kBaseBytes) return false;
  if (dot && (ext < 1 || ext > kExtBytes)) return false;
  return true;
}

std::string Upper83(const std::string& name) {
  std::string out = name;
  for (std::size_t i = 0; i < out.size(); i += CharWidth(out, i)) out[i] = UpperAscii(out[i]);
  return out;
}

std::uint32_t AliasHash(const std::string& hostName, int salt) {
  constexpr std::uint32_t kOffsetBasis = 2166136261u, kPrime = 16777619u;
  std::uint32_t h = kOffsetBasis;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= kPrime;
  };
  for (char c : hostName) mix(static_cast<unsigned char>(c));
  if (salt > 0) {
    mix(0);
    for (char c : std::to_string(salt)) mix(static_cast<unsigned char>(c));
  }
  return h;
}

std::string MakeAlias(const std::string& name, std::uint32_t hash) {
  constexpr std::size_t kPrefixBytes = 3;
  std::size_t start = name.find_first_not_of('.');
  std::string rest = start == std::string::npos ? std::string() : name.substr(start);
  std::size_t dot = LastDot(rest);
  std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
  std::string alias = AliasPart(base, kPrefixBytes);
  alias += '~';
  // The digits fill the base to 8 bytes: a shorter prefix leaves more of the hash.
  std::string digits(kBaseBytes - alias.size(), '0');
  std::uint64_t value = hash;
  for (std::size_t i = digits.size(); i-- > 0; value /= 36)
    digits[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
  alias += digits;
  std::string e = AliasPart(ext, kExtBytes);
  if (!e.empty()) {
    alias += '.';
    alias += e;
  }
  return alias;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return Wildcard(pattern).Matches(name);
}

Wildcard::Wildcard(const std::string& pattern) {
  SplitName p = Split(pattern, true);
  base_ = p.base;
  ext_ = p.ext;
  if (base_.count > 0 && base_.chars[0] != '?' && base_.chars[0] < 0x100)
    firstByte_ = static_cast<char>(base_.chars[0]);
}

bool Wildcard::Matches(std::string_view name) const {
  // A name whose first byte differs from a single-byte first character of the pattern cannot
  // match (a lead byte is never a single-byte character): most names of a search end here.
  if (firstByte_ && (name.empty() || UpperAscii(name[0]) != *firstByte_)) return false;
  SplitName n = Split(name, false);
  return FieldMatches(base_, n.base) && FieldMatches(ext_, n.ext);
}

}  // namespace tovik::platform
