// Whether a terminal type (TERM) can show the screen, from its terminfo entry.
#pragma once

namespace tovik {

enum class TerminalTypeFit {
  Usable,
  Unknown,             // unset, empty, or without a terminfo entry
  NoCursorAddressing,  // no cursor positioning (`cup`), as with dumb
};

// Reads the entry without sending anything to the terminal; `fd` is the terminal's.
TerminalTypeFit CheckTerminalType(const char* type, int fd);

}  // namespace tovik
