#include "console/screen_dump.h"

#include "console/glyphs.h"
#include "console/screen.h"

namespace tovik {

std::string DumpScreenText(const ScreenModel& model) {
  std::string out;
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenColumns; ++x) {
      const Cell& cell = model.cells[y][x];
      if (cell.part == 1 && x + 1 < kScreenColumns) {
        out += DoubleCellGlyph(cell.byte, model.cells[y][x + 1].byte);
        ++x;
      } else {
        out += SingleCellGlyph(cell.byte);
      }
    }
    out += '\n';
  }
  return out;
}

std::string DumpScreenAttrs(const ScreenModel& model) {
  std::string out;
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenColumns; ++x) {
      const std::uint16_t attr = model.cells[y][x].attr;
      const int colour = attr & 0xFF;
      const std::uint16_t effect = attr & 0xFF00;
      char code = '*';
      if (colour <= 7) {
        if (effect == 0) code = static_cast<char>('0' + colour);
        if (effect == AttrShadowBottom) code = static_cast<char>('a' + colour);
        if (effect == AttrShadowSide) code = static_cast<char>('A' + colour);
        if (effect == AttrSelected) code = static_cast<char>('p' + colour);
      }
      out += code;
    }
    out += '\n';
  }
  return out;
}

std::string DumpScreen(const ScreenModel& model) {
  return DumpScreenText(model) + "--\n" + DumpScreenAttrs(model);
}

}  // namespace tovik
