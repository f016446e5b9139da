// Golden dumps of the cell model: what a screen test compares.
#pragma once

#include <string>

#include "console/backend.h"

namespace tovik {

// 25 lines of 80 cells as UTF-8 text (console/glyphs.h), a double-byte character once for its
// two cells; trailing blanks kept.
std::string DumpScreenText(const ScreenModel& model);
// 25 lines of one code per cell: the colour digit 0-7; with AttrShadowBottom the letters
// a-h, with AttrShadowSide A-H, with AttrSelected p-w (colour 0-7); '*' for any other
// attribute.
std::string DumpScreenAttrs(const ScreenModel& model);
// Text, a line "--", attributes.
std::string DumpScreen(const ScreenModel& model);

}  // namespace tovik
