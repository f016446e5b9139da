// The real terminal: ncursesw as the console's backend, on the controlling terminal.
#pragma once

#include <stdexcept>
#include <string>

namespace tovik {

// The terminal cannot be taken over; nothing of it has been changed.
struct TerminalRefused : std::runtime_error {
  enum class Reason {
    NoTerminal,   // standard input or output is not a terminal, and /dev/tty cannot be opened
    UnknownType,  // TERM is unset or has no terminfo entry (`type` holds TERM)
    NoCursorAddressing,  // the terminal type cannot place the cursor (`type` holds TERM)
  };
  TerminalRefused(Reason why, std::string termType)
      : std::runtime_error("the terminal cannot be used"), reason(why), type(std::move(termType)) {}
  Reason reason;
  std::string type;
};

// Takes over the terminal (saving its state) and installs the terminal backend. Keys are read
// and the screen is drawn on standard input and output when both are terminals, otherwise on
// the controlling terminal, so that no escape sequence goes into a redirected output.
// Throws TerminalRefused.
void StartTerminalConsole();
// Gives the terminal back as it was; safe to call more than once, and from a signal path.
void StopTerminalConsole();

}  // namespace tovik
