#include "library/templates.h"

#include <array>
#include <cstring>

#include "text/sjis.h"

namespace tovik {
namespace {

// Every byte stands for itself except digits ("0") and ASCII letters ("A").
constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> c{};
  for (int i = 0; i < 256; ++i) c[i] = static_cast<unsigned char>(i);
  for (int i = '0'; i <= '9'; ++i) c[i] = '0';
  for (int i = 'A'; i <= 'Z'; ++i) c[i] = 'A';
  for (int i = 'a'; i <= 'z'; ++i) c[i] = 'A';
  return c;
}
constexpr std::array<unsigned char, 256> kClass = MakeClasses();

constexpr std::array<bool, 256> MakeDelimiters() {
  std::array<bool, 256> d{};
  for (unsigned char c : {' ', '/', ':', ';', '>', '\\', ']', '\n', '|', ','}) d[c] = true;
  return d;
}
constexpr std::array<bool, 256> kDelimiter = MakeDelimiters();

inline bool IsDelimiter(char c) {
  return kDelimiter[static_cast<unsigned char>(c)];
}

constexpr bool IsValidTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// What BlankControls does with a byte: keeps it, blanks it, or looks at the next byte.
enum ByteKind : unsigned char { kPlain, kControl, kLead, kEnd };
constexpr std::array<ByteKind, 256> MakeByteKinds() {
  std::array<ByteKind, 256> k{};
  for (int c = 0; c < 256; ++c) {
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);  // as IsLeadByte
    k[c] = c < 0x20 || c == 0x7F ? kControl : lead ? kLead : kPlain;
  }
  k[0] = kEnd;
  return k;
}
constexpr std::array<ByteKind, 256> kByteKind = MakeByteKinds();
constexpr std::array<bool, 256> MakeTrailBytes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsValidTrailByte(static_cast<unsigned char>(c));
  return t;
}
constexpr std::array<bool, 256> kTrailByte = MakeTrailBytes();

}  // namespace

bool MatchTemplateLine(const char* text, std::size_t textLength, const char* templateLine,
                       std::size_t templateLength) {
  if (templateLength > textLength) return false;
  for (std::size_t i = 0; i < templateLength; ++i) {
    const unsigned char t = static_cast<unsigned char>(templateLine[i]);
    if (t != '*' && kClass[static_cast<unsigned char>(text[i])] != t) return false;
  }
  return true;
}

CompiledTemplateLine::CompiledTemplateLine(const std::string& templateLine)
    : length_(templateLine.size()) {
  for (std::size_t i = 0; i < templateLine.size(); ++i) {
    if (templateLine[i] == '*') continue;
    positions_.push_back(static_cast<std::uint16_t>(i));
    classes_.push_back(static_cast<unsigned char>(templateLine[i]));
  }
}

bool CompiledTemplateLine::Matches(const char* text, std::size_t textLength) const {
  if (length_ > textLength) return false;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    if (kClass[static_cast<unsigned char>(text[positions_[i]])] != classes_[i]) return false;
  }
  return true;
}

int FindTemplate(const char* line, std::size_t length, const ListTemplate* templates, int count,
                 int& current) {
  if (count <= 0) return -1;
  auto matches = [&](int i) {
    const ListTemplate& t = templates[i];
    return MatchTemplateLine(line, length, t.lines[0].c_str(), t.lines[0].size());
  };
  if (current >= 0 && current < count && matches(current)) return current;
  for (int i = 0; i < count; ++i) {
    if (matches(i)) {
      current = i;
      return i;
    }
  }
  return -1;
}

char* NameContinuation::Take() {
  if (held_ != nullptr) {
    *held_ = heldByte_;
    held_ = nullptr;
  }
  char* text = text_;
  text_ = nullptr;
  return text;
}

bool ParseEntryName(char* text, char* name, NameContinuation& rest) {
  return ParseEntryName(text, text + std::strlen(text), name, rest);
}

// A line reads only up to a zero byte, so none stands before `end`; the string ends written
// here bound what is taken from the line after the name.
bool ParseEntryName(char* text, char* end, char* name, NameContinuation& rest) {
  rest.Reset();
  // Nearly always the name starts at its column and the bytes before the dot are its base
  // name, found in one short pass; the names are too short for a call to search them.
  char* dot = text;
  while (dot < end && *dot != '.' && !IsDelimiter(*dot)) ++dot;
  char* base = text;
  char* baseEnd = dot;
  if (dot == end || *dot != '.') {
    dot = static_cast<char*>(std::memchr(dot, '.', static_cast<std::size_t>(end - dot)));
    if (dot == nullptr) return false;
    // The base name is the last token before the dot; each token's delimiter becomes an end.
    base = nullptr;
    for (char* p = text; p < dot;) {
      while (p < dot && IsDelimiter(*p)) ++p;
      if (p == dot) break;
      base = p;
      while (p < dot && !IsDelimiter(*p)) ++p;
      baseEnd = p;
      if (p < dot) *p++ = '\0';
    }
  }
  *dot = '\0';
  rest.endsFrom_ = text;
  rest.endsTo_ = dot + 1;
  if (base == nullptr || base == baseEnd) return false;
  const std::size_t baseLength = static_cast<std::size_t>(baseEnd - base);
  for (std::size_t i = 0; i < 8; ++i) name[i] = i < baseLength ? base[i] : ' ';
  std::memset(name + 8, ' ', 4);

  char* ext = dot + 1;
  while (ext < end && IsDelimiter(*ext)) ++ext;
  if (ext == end) return false;
  char* stop = ext;
  while (stop < end && !IsDelimiter(*stop)) ++stop;
  const bool delimited = stop < end;
  if (delimited) {
    *stop = '\0';
    rest.endsTo_ = stop + 1;
  }

  const std::size_t extLength = static_cast<std::size_t>(stop - ext);
  if (extLength > 3) {
    const int n = InsideDoubleByte(ext, 3) ? 2 : 3;
    for (int i = 0; i < 3; ++i) name[9 + i] = i < n ? ext[i] : ' ';
    rest.text_ = ext + n;
    rest.held_ = ext + n;
    rest.heldByte_ = ext[n];
    ext[n] = ' ';
  } else {
    for (std::size_t i = 0; i < 3; ++i) name[9 + i] = i < extLength ? ext[i] : ' ';
    rest.text_ = delimited ? stop + 1 : nullptr;
  }
  return true;
}

void BlankControls(char* text) {
  BlankControls(text, std::strlen(text));
}

void BlankControls(char* text, std::size_t length) {
  // A word whose bytes all lie in 0x20-0x7E has no high bit in any of these three; a byte out
  // of that range may also flag its neighbour, which only sends the word the slow way.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  char* p = text;
  char* const end = text + length;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (((w - 0x20 * kOnes) | (w + kOnes) | w) & kHighs) break;
      p += 8;
    }
    if (p >= end) break;
    // One character the byte-wise way; a lead byte may take its trail byte with it.
    unsigned char* u = reinterpret_cast<unsigned char*>(p);
    switch (kByteKind[*u]) {
      case kPlain:
        ++p;
        break;
      case kControl:
        *p++ = ' ';
        break;
      case kLead:
        if (IsValidTrailByte(u[1])) {
          p += 2;
        } else {
          *p++ = ' ';
        }
        break;
      case kEnd:
        return;
    }
  }
}

namespace {

// What a byte can do to the bytes BlankControls leaves: bit 0 it is blanked as a control byte
// (the string end included), bit 1 it may be a lead byte, bit 2 it is no valid second byte.
constexpr std::array<unsigned char, 256> MakeBlankFlags() {
  std::array<unsigned char, 256> f{};
  for (int c = 0; c < 256; ++c) {
    const ByteKind kind = kByteKind[c];
    f[c] = static_cast<unsigned char>((kind == kControl || kind == kEnd ? 1 : 0) |
                                      (kind == kLead ? 2 : 0) |
                                      (IsValidTrailByte(static_cast<unsigned char>(c)) ? 0 : 4));
  }
  return f;
}
constexpr std::array<unsigned char, 256> kBlankFlags = MakeBlankFlags();

// True when blanking changes nothing: no control byte, and every byte that may be a lead byte
// has a valid second byte after it, whichever bytes really are the lead bytes. Each byte is
// looked at with its neighbour alone, so the bytes are not walked one character after another.
bool BlanksNothing(const unsigned char* p, std::size_t length) {
  if (length == 0) return true;
  unsigned bad = 0;
  unsigned flags = kBlankFlags[p[0]];
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = kBlankFlags[p[i]];
    bad |= (flags & 1) | ((flags >> 1) & (next >> 2));
    flags = next;
  }
  // The byte after the text counts as a string end, which is no second byte.
  bad |= (flags & 1) | (flags >> 1);
  return (bad & 1) == 0;
}

}  // namespace

// Blanking never lengthens a text, so the copy goes straight into room the caller made for it.
// A text of well-formed characters, the usual description, is copied as it is; so is one that
// ends in the newline of its line (a K text to the end of the line), whose newline becomes a
// blank.
char* CopyBlanked(char* out, const char* text, std::size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const bool newline = length > 0 && text[length - 1] == '\n';
  // A lead byte before the newline has no second byte either way.
  if (BlanksNothing(p, length - (newline ? 1 : 0))) {
    std::memcpy(out, text, length);
    if (newline) out[length - 1] = ' ';
    return out + length;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const unsigned char* const end = p + length;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (((w - 0x20 * kOnes) | (w + kOnes) | w) & kHighs) break;
      std::memcpy(out, &w, 8);
      p += 8;
      out += 8;
    }
    if (p >= end) break;
    switch (kByteKind[*p]) {
      case kPlain:
        *out++ = static_cast<char>(*p++);
        break;
      case kControl:
        *out++ = ' ';
        ++p;
        break;
      case kLead:
        if (p + 1 < end && kTrailByte[p[1]]) {
          out[0] = static_cast<char>(p[0]);
          out[1] = static_cast<char>(p[1]);
          out += 2;
          p += 2;
        } else {
          *out++ = ' ';
          ++p;
        }
        break;
      case kEnd:  // as BlankControls, which stops there
        std::memcpy(out, p, static_cast<std::size_t>(end - p));
        return out + (end - p);
    }
  }
  return out;
}

void CutIdText(char* text, int length) {
  if (length != 0) {
    if (std::strlen(text) > static_cast<std::size_t>(length)) text[length] = '\0';
    return;
  }
  if (char* blank = std::strchr(text, ' ')) *blank = '\0';
}

void CutAtColumns(char* text, int n) {
  if (n < 0) return;
  if (std::strlen(text) <= static_cast<std::size_t>(n)) return;
  text[InsideDoubleByte(text, n) ? n - 1 : n] = '\0';
}

std::size_t CopyFromColumn(const char* line, std::size_t lineLength, int column, char* out,
                           std::size_t maxBytes) {
  std::size_t n = 0;
  if (column >= 0 && static_cast<std::size_t>(column) < lineLength) {
    const char* from = line + column;
    const std::size_t avail = lineLength - static_cast<std::size_t>(column);
    n = strnlen(from, avail < maxBytes ? avail : maxBytes);
    std::memcpy(out, from, n);
  }
  out[n] = '\0';
  return n;
}

}  // namespace tovik
