// What a cell of the model looks like on a UTF-8 screen.
#pragma once

#include <string>

namespace tovik {

// A byte shown in one cell: ASCII as it is, half-width katakana, the semigraphic frame bytes
// 0x95, 0x96, 0x98-0x9B as box-drawing characters; any other byte as "?".
std::string SingleCellGlyph(unsigned char byte);
// A double-byte character (two cells); U+FFFD when the pair is not CP932.
std::string DoubleCellGlyph(unsigned char lead, unsigned char trail);

}  // namespace tovik
