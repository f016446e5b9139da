// Where the cell model is shown and keys come from: the terminal (ncursesw) in the program,
// a headless backend with scripted keys in unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "console/clock.h"

namespace tovik {

struct Cell {
  unsigned char byte = ' ';  // the byte shown in this cell
  std::uint16_t attr = 7;
  // Double-byte characters: the lead cell has part 1, the trail cell part 2 (both hold their
  // byte). Single-cell characters (any byte through the one-cell output) have part 0.
  // The model never holds half a pair: overwriting one half blanks the other.
  std::uint8_t part = 0;
};

struct ScreenModel {
  Cell cells[25][80];
  // The cursor may stand at column 80 after a write that filled a row; the next character
  // written wraps to the start of the following row.
  int cursorX = 0, cursorY = 0;
  bool cursorShown = true;
  bool insertForm = false;
  // A row of the model as text (CP932 bytes, trailing blanks kept), for tests.
  std::string RowText(int y) const;
  // Blank cells in colour 7, cursor home.
  void Clear();
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The model changed; show it (a backend may defer until the next key wait).
  virtual void Present(const ScreenModel& model) = 0;
  // Waits up to timeoutMs (negative: forever) for a byte of input; false on timeout.
  virtual bool NextByte(int timeoutMs, unsigned char& out) = 0;
  // Drops the input that is already waiting (typed ahead), as a keyboard flush does.
  virtual void DiscardWaiting() {}
  virtual void Bell() = 0;
  // Ctrl-Break checking changed: with it on, Ctrl-C interrupts; off, it is a key (0x03).
  virtual void OnBreakCheck(bool /*on*/) {}
};

// The console's model (run state of the console service).
ScreenModel& Screen();

// Installs a backend (the console owns it); returns the previous one. With none installed,
// output still goes to the model and ConWrite writes to the standard output.
std::unique_ptr<ConsoleBackend> InstallBackend(std::unique_ptr<ConsoleBackend> backend);
// The backend in force, or nullptr.
ConsoleBackend* CurrentBackend();

// A clock that tests move by hand, in milliseconds; Now() gives whole seconds.
class ManualClock : public SecondsClock {
 public:
  std::uint32_t Now() override { return static_cast<std::uint32_t>(ms / 1000); }
  std::uint64_t ms = 0;
};

// Headless backend for tests. `waiting` holds keys typed ahead (a keyboard flush drops them);
// `keys` holds keys the user types when the program reads (a flush leaves them). Reads take
// `waiting` first. A timed wait that finds no key lets the clock run for the whole timeout
// (and calls onIdle, which may script a key); an untimed wait on empty queues throws
// std::runtime_error, so no test blocks forever.
class HeadlessBackend : public ConsoleBackend {
 public:
  void Present(const ScreenModel&) override { ++presents; }
  bool NextByte(int timeoutMs, unsigned char& out) override;
  void DiscardWaiting() override { waiting.clear(); }
  void Bell() override { ++bells; }
  void OnBreakCheck(bool on) override { breakCheck = on; }
  // Appends bytes to `keys`.
  void Type(const std::string& bytes) { keys.insert(keys.end(), bytes.begin(), bytes.end()); }
  std::deque<unsigned char> keys;
  std::deque<unsigned char> waiting;
  std::function<void()> onIdle;
  ManualClock clock;
  int bells = 0;
  int presents = 0;
  bool breakCheck = true;
};

// Installs a fresh HeadlessBackend with a blank model, resets the toolkit state (attribute,
// cursor records, key definitions, pending keys) and makes the backend's clock the console
// clock. Returns the backend (owned by the console).
HeadlessBackend& UseHeadlessConsole();

}  // namespace tovik
