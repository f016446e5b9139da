// Recognising list lines by their templates, and taking file names and fields out of them.
// Lines are zero-terminated CP932 byte buffers that the operations change in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

namespace tovik {

// True when the stored template line matches the beginning of the text: "*" matches any byte,
// "0" a digit, "A" an ASCII letter, any other byte only itself. `textLength` counts the
// newline; a template line longer than the text never matches.
bool MatchTemplateLine(const char* text, std::size_t textLength, const char* templateLine,
                       std::size_t templateLength);

// A template line prepared for matching many lines: as MatchTemplateLine, but only the bytes
// that are not "*" are looked at.
class CompiledTemplateLine {
 public:
  explicit CompiledTemplateLine(const std::string& templateLine);
  bool Matches(const char* text, std::size_t textLength) const;

 private:
  std::size_t length_;
  std::vector<std::uint16_t> positions_;  // of the bytes to compare
  std::vector<unsigned char> classes_;    // what each must class as
};

// Index of the first of `count` templates whose line 1 matches the line, trying `current`
// first (the lines of one list nearly always share one layout); -1 when none matches, and
// `current` is then unchanged.
int FindTemplate(const char* line, std::size_t length, const ListTemplate* templates, int count,
                 int& current);

// What is left of a line after its file name, for a description that follows the name.
class NameContinuation {
 public:
  // The text after the name, or nullptr when the line ended with it. Valid once: an extension
  // token cut at 3 bytes shows a blank at the cut until then.
  char* Take();
  void Reset() { text_ = nullptr, held_ = nullptr, endsFrom_ = endsTo_ = nullptr; }
  // The string ends that the name left in the line all lie in [endsFrom(), endsTo()), so a
  // field of a line read without zero bytes needs no search for one outside that span.
  const char* endsFrom() const { return endsFrom_; }
  const char* endsTo() const { return endsTo_; }

 private:
  friend bool ParseEntryName(char*, char*, char*, NameContinuation&);
  char* text_ = nullptr;
  char* held_ = nullptr;  // the cut byte shown as a blank
  char heldByte_ = 0;
  const char* endsFrom_ = nullptr;
  const char* endsTo_ = nullptr;
};

// Takes the file name that stands before the first "." of the text into `name` (12 bytes,
// directory form). False when there is no dot, no base token or no extension token. The dot
// and the delimiter after each token become string ends.
bool ParseEntryName(char* text, char* name, NameContinuation& rest);
// The same on the bytes up to `end`, which hold no string end and need none after them.
bool ParseEntryName(char* text, char* end, char* name, NameContinuation& rest);

// Control bytes and lead bytes without a valid second byte become blanks, in place.
void BlankControls(char* text);
// The same for a text of `length` bytes (its string end at text[length]); runs of plain ASCII
// are passed over eight bytes at a time.
void BlankControls(char* text, std::size_t length);

// Keeps the first `length` bytes, or with length 0 the bytes before the first blank.
void CutIdText(char* text, int length);

// Keeps at most n bytes, one fewer when byte n is the second half of a double-byte character.
void CutAtColumns(char* text, int n);

// Copies the text to `out` with control bytes and lead bytes without a valid second byte as
// blanks, as BlankControls would leave it; the byte after the text counts as a string end.
// Gives the end of the copy, which is `length` bytes long.
char* CopyBlanked(char* out, const char* text, std::size_t length);

// Copies the text from `column` (nothing when the line is shorter) into `out`, at most
// `maxBytes` bytes, stopping at a string end; `out` holds maxBytes + 1 bytes. Gives the
// number of bytes copied.
std::size_t CopyFromColumn(const char* line, std::size_t lineLength, int column, char* out,
                           std::size_t maxBytes);

}  // namespace tovik
