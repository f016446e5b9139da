#include "console/terminal_type.h"

#include <curses.h>
#include <term.h>

namespace tovik {

TerminalTypeFit CheckTerminalType(const char* type, int fd) {
  if (type == nullptr || *type == '\0') return TerminalTypeFit::Unknown;
  // The current terminal of ncurses is put back, so that a running screen keeps its own.
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(type, fd, &status) != OK || status != 1) {
    set_curterm(previous);
    return TerminalTypeFit::Unknown;
  }
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(set_curterm(previous));
  return addressable ? TerminalTypeFit::Usable : TerminalTypeFit::NoCursorAddressing;
}

}  // namespace tovik
