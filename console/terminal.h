// The real terminal: ncursesw in UTF-8 as the console's backend.
#pragma once

namespace tovik {

// Takes over the terminal (saving its state) and installs the terminal backend.
void StartTerminalConsole();
// Gives the terminal back as it was; safe to call more than once, and from a signal path.
void StopTerminalConsole();

}  // namespace tovik
