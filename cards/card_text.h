// Small text rules shared by the card writer and its field sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/text_lines.h"
#include "text/sjis.h"

namespace tovik {

// The longest prefix of at most n bytes that ends on a character boundary: a double-byte
// character that would straddle byte n is left out whole.
std::size_t CharBoundaryAtOrBefore(std::string_view text, std::size_t n);

// Reads one physical line, keeping at most maxBytes bytes of it, its line end included. The
// rest of a longer line is passed over and the kept part still ends in "\n", so that a line
// that is too long never shifts the lines after it. False at the end of the file.
bool ReadBoundedLine(platform::File& file, std::string& line, std::size_t maxBytes);
bool ReadBoundedLine(platform::TextLines& lines, std::string& line, std::size_t maxBytes);
// The cut ReadBoundedLine applies to a line longer than maxBytes, for a line read longer.
void CutBoundedLine(std::string& line, std::size_t maxBytes);

}  // namespace tovik
