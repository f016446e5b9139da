// Taking over the screen, keys and memory for the run, and giving them back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run.h"
#include "console/terminal.h"

namespace tovik {

// After start-up the special keys arrive as these one-byte control codes.
struct SpecialKey {
  std::uint16_t serviceCode;  // the console service's code of the key
  char definition;            // the one-byte text it is defined to
};
constexpr SpecialKey kSpecialKeys[kSpecialKeyCount] = {
    {0x8017, 0x17},  // ROLL UP: Ctrl-W
    {0x8016, 0x1A},  // ROLL DOWN: Ctrl-Z
    {0x0012, 0x16},  // INS: Ctrl-V
    {0x007F, 0x07},  // DEL: Ctrl-G
    {0x001E, 0x05},  // cursor up: Ctrl-E
    {0x001D, 0x13},  // cursor left: Ctrl-S
    {0x001C, 0x04},  // cursor right: Ctrl-D
    {0x001F, 0x18},  // cursor down: Ctrl-X
    {0x000C, 0x11},  // HOME/CLR: Ctrl-Q
    {0x801D, 0x3F},  // HELP: "?"
    {0x000B, 0x11},  // SHIFT+HOME/CLR: Ctrl-Q
};

// The critical-error handler, Ctrl-Break checking off, the terminal, the keys, the tables.
// From its start on, every way out of the run goes through Shutdown. `startConsole` takes over
// the terminal (tests keep their headless console).
void BeginRun(Run& run, void (*startConsole)() = StartTerminalConsole);
// True once BeginRun has started (the entry point then calls Shutdown).
bool RunBegun(const Run& run);

// Saves the special keys' definitions and defines them to their control codes; RestoreKeys
// puts the saved definitions back (only once per RedefineKeys).
void RedefineKeys(Takeover& takeover);
void RestoreKeys(Takeover& takeover);

// A non-throwing request for `bytes` of memory that is given back at once.
bool ProbeMemory(std::size_t bytes);
// Probes (MAXFILE + 8192) records of 16 bytes first, then allocates libraryBlock and the
// FileTable. When the probe fails: the run's exit message, the cue, ExitRequest{1}.
void AllocateTables(Run& run, bool (*probe)(std::size_t bytes) = ProbeMemory);

// Keys back, break checking on, work files deleted, cursor shown, screen cleared, terminal
// given back, the run's exit message on the error stream. Safe to call more than once.
void Shutdown(Run& run);

// The end-of-pass notice: message, cue, a key, the message area cleared.
void ShowRunFinished();

}  // namespace tovik
