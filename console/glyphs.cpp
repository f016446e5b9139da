#include "console/glyphs.h"

#include "text/encoding.h"

namespace tovik {

std::string SingleCellGlyph(unsigned char byte) {
  switch (byte) {
    case 0x95:
      return Utf8Of(U'\u2500');  // ─
    case 0x96:
      return Utf8Of(U'\u2502');  // │
    case 0x98:
      return Utf8Of(U'\u250C');  // ┌
    case 0x99:
      return Utf8Of(U'\u2510');  // ┐
    case 0x9A:
      return Utf8Of(U'\u2514');  // └
    case 0x9B:
      return Utf8Of(U'\u2518');  // ┘
    default:
      break;
  }
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  if (byte >= 0xA1 && byte <= 0xDF) return Utf8Of(U'\uFF61' + (byte - 0xA1));
  return "?";
}

std::string DoubleCellGlyph(unsigned char lead, unsigned char trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  return Cp932ToUtf8Lossy(std::string(pair, 2));
}

}  // namespace tovik
