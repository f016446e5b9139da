// Framed boxes with shadows, centred message boxes, choice lines.
#pragma once

#include <cstdint>

namespace tovik {

void DrawBox(int x1, int y1, int x2, int y2, std::uint16_t attr);
void DrawShadow(int x1, int y1, int x2, int y2, std::uint16_t attr);
void ShowMessageAt(const char* text, int row, std::uint16_t attr);
void ShowMessage(const char* text, std::uint16_t attr);
void DrawChoiceLine(int x, int y, std::uint16_t attr, const char* text, int sel);
int ChooseOption(int x, int y, const char* text);  // -1 on ESC

}  // namespace tovik
