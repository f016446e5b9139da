// Shift-JIS string layer: zero-terminated byte strings, lead bytes 0x81-0x9F and 0xE0-0xFC.
// Columns are byte offsets; a double-byte character takes two columns and is never split.
#pragma once

#include <cstddef>
#include <string>

namespace tovik {

// True for a byte that starts a double-byte character.
inline bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Copies source bytes (no terminator) until the source ends or n bytes are copied (n 0 = no
// limit). Returns the position after the last byte copied; writes no terminator.
char* CopyChars(char* dest, const char* src, std::size_t n);
// CopyChars without limit, then a terminator; returns the terminator's position.
char* StrCopy(char* dest, const char* src);
// CopyChars with limit n (0 = none), then a terminator; returns the terminator's position.
char* StrCopyN(char* dest, const char* src, std::size_t n);
// Appends to a terminated text so that it holds at most n bytes (n 0 = no limit); no terminator.
char* AppendChars(char* dest, const char* src, std::size_t n);
char* StrAppend(char* dest, const char* src);
// AppendChars with limit n, then a terminator: the result holds at most n bytes.
char* StrAppendN(char* dest, const char* src, std::size_t n);
// 0 when byte-for-byte equal, 1 otherwise.
int StrDiffers(const char* a, const char* b);
// ASCII letters changed in place; double-byte characters (both bytes) left alone.
char* UpperSjis(char* text);
char* LowerSjis(char* text);
// How many columns of the text fit into n; a line end 0x0A is replaced by a terminator.
int FitColumns(char* text, int n);
// Cuts the text in place to at most n columns; the buffer must hold n + 1 bytes.
int CutToColumns(char* text, int n);
// 1 when column n is the second half of a double-byte character of the text.
int InsideDoubleByte(const char* text, int n);
// Removes the blanks at the end, before a final line end, which stays.
char* TrimRight(char* text);

// std::string conveniences over the same rules (ApplyCharsCase is in config/settings.h).
void UpperSjis(std::string& text);
// A lead byte left without its trail byte at the end of the text is removed.
void DropPartialCharacter(std::string& text);
// Blanks (0x20) removed from the end, in place.
void TrimTrailingBlanks(std::string& text);
void LowerSjis(std::string& text);

}  // namespace tovik
