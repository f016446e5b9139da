#include "text/sjis.h"

#include <cstring>

namespace tovik {

namespace {

bool IsLead(char c) {
  return IsLeadByte(static_cast<unsigned char>(c));
}

// Shared walk of the case routines: a lead byte takes its trail byte with it (so a trail byte
// that happens to be a letter code is never changed), and a lone lead byte at the end stops the
// walk before the terminator is passed.
template <typename Change>
char* ChangeCase(char* text, Change change) {
  for (char* p = text; *p != '\0'; ++p) {
    if (IsLead(*p)) {
      if (p[1] == '\0') break;
      ++p;
      continue;
    }
    *p = change(*p);
  }
  return text;
}

char Raise(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

}  // namespace

char* CopyChars(char* dest, const char* src, std::size_t n) {
  std::size_t copied = 0;
  while (*src != '\0' && (n == 0 || copied < n)) {
    *dest++ = *src++;
    ++copied;
  }
  return dest;
}

char* StrCopy(char* dest, const char* src) {
  char* end = CopyChars(dest, src, 0);
  *end = '\0';
  return end;
}

char* StrCopyN(char* dest, const char* src, std::size_t n) {
  char* end = CopyChars(dest, src, n);
  *end = '\0';
  return end;
}

char* AppendChars(char* dest, const char* src, std::size_t n) {
  char* p = dest;
  if (n == 0) {
    while (*p != '\0') ++p;
    while (*src != '\0') *p++ = *src++;
    return p;
  }
  // Look for the terminator within the first n bytes (the terminator itself counted).
  std::size_t length = 0;
  while (length < n && dest[length] != '\0') ++length;
  if (length >= n - 1) {
    // Full already: a text of n bytes or more is left for the caller's terminator to cut at n.
    return length == n ? dest + n : dest + length;
  }
  p = dest + length;
  while (*src != '\0' && static_cast<std::size_t>(p - dest) < n) *p++ = *src++;
  return p;
}

char* StrAppend(char* dest, const char* src) {
  char* end = AppendChars(dest, src, 0);
  *end = '\0';
  return end;
}

char* StrAppendN(char* dest, const char* src, std::size_t n) {
  char* end = AppendChars(dest, src, n);
  *end = '\0';
  return end;
}

int StrDiffers(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b ? 0 : 1;
}

char* UpperSjis(char* text) {
  return ChangeCase(text, Raise);
}
char* LowerSjis(char* text) {
  return ChangeCase(text, Lower);
}

void UpperSjis(std::string& text) {
  UpperSjis(text.data());
}
void LowerSjis(std::string& text) {
  LowerSjis(text.data());
}

int FitColumns(char* text, int n) {
  int columns = 0;
  for (char* p = text; *p != '\0';) {
    if (*p == '\n') {
      *p = '\0';
      return columns;
    }
    // A lone lead byte at the end counts as a single byte, so the walk never passes the end.
    int width = (IsLead(*p) && p[1] != '\0') ? 2 : 1;
    columns += width;
    if (columns > n) return columns - width;
    p += width;
  }
  return columns;
}

int CutToColumns(char* text, int n) {
  if (n <= 0) {
    *text = '\0';
    return 0;
  }
  int columns = 0;
  for (char* p = text; *p != '\0';) {
    if (*p == '\n') {
      *p = '\0';
      return columns;
    }
    if (IsLead(*p) && p[1] != '\0') {
      columns += 2;
      if (columns < n) {
        p += 2;
        continue;
      }
      if (columns == n + 1) *p = ' ';  // the character straddles the limit
      text[n] = '\0';
      return n;
    }
    columns += 1;
    if (columns >= n) {
      text[n] = '\0';
      return n;
    }
    ++p;
  }
  return columns;
}

int InsideDoubleByte(const char* text, int n) {
  int columns = 0;
  for (const char* p = text; *p != '\0';) {
    if (columns == n) return 0;
    if (IsLead(*p) && p[1] != '\0') {
      if (columns == n - 1) return 1;
      columns += 2;
      p += 2;
    } else {
      columns += 1;
      p += 1;
    }
  }
  return 0;
}

char* TrimRight(char* text) {
  if (!*text) return text;
  long e = static_cast<long>(std::strlen(text)) - 1;
  const bool lineEnd = text[e] == '\n';
  if (lineEnd) --e;
  while (e >= 0 && text[e] == ' ') --e;
  if (lineEnd) text[++e] = '\n';
  text[e + 1] = '\0';
  return text;
}

void DropPartialCharacter(std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t step = IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + step > text.size()) {
      text.resize(i);
      break;
    }
    i += step;
  }
}

void TrimTrailingBlanks(std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace tovik
