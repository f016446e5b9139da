// The text sample of a card: the first lines of a file that is Shift-JIS text.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

// The first four lines of a text file (at most 80 bytes each; a longer line goes on in the
// next one), line ends and trailing blanks removed; `taken` is false when the file cannot be
// read or is not text.
struct TextSample {
  bool taken = false;
  std::array<std::string, 4> lines;
};

// A sample never reads further into its file than this: four lines of at most 81 bytes.
inline constexpr std::size_t kSampleHeadBytes = 512;
// The bytes that tell whether a file is text.
inline constexpr std::size_t kSampleProbeBytes = 320;

// True when the bytes (the first kSampleProbeBytes of them are looked at) are Shift-JIS text:
// controls 0x07-0x0D and 0x1A, ASCII, half-width katakana and valid double-byte pairs. No bytes
// count as text.
bool IsTextSample(std::string_view head);

// The sample of a file whose first bytes are `head`: kSampleHeadBytes of them, or the whole
// file when it is shorter. Read as text: CR LF ends a line, a lone CR stays, 0x1A ends the text.
TextSample TextSampleOf(std::string_view head);

}  // namespace tovik
