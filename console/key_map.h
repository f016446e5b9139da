// Terminal keys as the console service's keys: the pure tables behind the terminal backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

// Service key code of a special key (ncurses key code): arrows, Insert, Delete, Home,
// Shift-Home, PageUp (ROLL UP), PageDown (ROLL DOWN), F1 (HELP). nullopt for other keys.
std::optional<std::uint16_t> ServiceKeyOf(int cursesKey);
// The bytes an ncurses function key produces: a special key its current definition
// (GetKeyDefinition), Backspace 0x08, Enter 0x0D; empty for keys without a meaning.
std::string BytesOfFunctionKey(int cursesKey);
// The bytes a typed character produces: ASCII as it is (DEL 0x7F, which terminals send for
// Backspace, as 0x08); other characters in CP932, lead byte first; empty when CP932 has no
// such character.
std::string BytesOfTypedChar(char32_t c);

}  // namespace tovik
