#include "cards/card_text.h"

#include "text/sjis.h"

namespace tovik {

std::size_t CharBoundaryAtOrBefore(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t step = IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + step > n) break;
    i += step;
  }
  return i;
}

namespace {

template <class Lines>
bool ReadBounded(Lines& file, std::string& line, std::size_t maxBytes) {
  line.clear();
  std::string piece;
  bool any = false;
  // Up to maxBytes + 1 bytes are kept: enough to tell a line that fits from one that does not.
  while (file.ReadLine(piece, 512)) {
    any = true;
    if (line.size() <= maxBytes) line.append(piece, 0, maxBytes + 1 - line.size());
    if (piece.back() == '\n') break;
  }
  if (!any) return false;
  CutBoundedLine(line, maxBytes);
  return true;
}

}  // namespace

bool ReadBoundedLine(platform::File& file, std::string& line, std::size_t maxBytes) {
  return ReadBounded(file, line, maxBytes);
}

bool ReadBoundedLine(platform::TextLines& lines, std::string& line, std::size_t maxBytes) {
  return ReadBounded(lines, line, maxBytes);
}

void CutBoundedLine(std::string& line, std::size_t maxBytes) {
  if (line.size() <= maxBytes) return;
  // Too long: keep what fits before the line end, never half a character.
  line.resize(CharBoundaryAtOrBefore(line, maxBytes - 1));
  line += '\n';
}

}  // namespace tovik
