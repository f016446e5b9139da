#include "console/key_map.h"

#include <curses.h>

#include "console/screen.h"
#include "text/encoding.h"

namespace tovik {

namespace {

struct SpecialKey {
  int cursesKey;
  std::uint16_t serviceKey;
};

constexpr SpecialKey kSpecialKeys[] = {
    {KEY_PPAGE, 0x8017},  // ROLL UP
    {KEY_NPAGE, 0x8016},  // ROLL DOWN
    {KEY_IC, 0x0012},     // INS
    {KEY_DC, 0x007F},     // DEL
    {KEY_UP, 0x001E},     //
    {KEY_LEFT, 0x001D},   //
    {KEY_RIGHT, 0x001C},  //
    {KEY_DOWN, 0x001F},   //
    {KEY_HOME, 0x000C},   // HOME/CLR
    {KEY_F(1), 0x801D},   // HELP
    {KEY_SHOME, 0x000B},  // SHIFT+HOME/CLR
};

}  // namespace

std::optional<std::uint16_t> ServiceKeyOf(int cursesKey) {
  for (const SpecialKey& key : kSpecialKeys)
    if (key.cursesKey == cursesKey) return key.serviceKey;
  return std::nullopt;
}

std::string BytesOfFunctionKey(int cursesKey) {
  if (auto service = ServiceKeyOf(cursesKey)) {
    char definition[16];
    GetKeyDefinition(*service, definition);
    return definition;
  }
  if (cursesKey == KEY_BACKSPACE) return "\x08";
  if (cursesKey == KEY_ENTER) return "\r";
  return {};
}

std::string BytesOfTypedChar(char32_t c) {
  if (c == 0x7F) return "\x08";
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return Utf8ToCp932(Utf8Of(c)).value_or(std::string());
}

}  // namespace tovik
