// Where the cell model is shown and keys come from: the terminal (ncursesw) in the program,
// a headless backend with scripted keys in unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace tovik {

struct Cell {
  unsigned char byte = ' ';  // the byte shown in this cell
  std::uint16_t attr = 7;
  // Double-byte characters: the lead cell has part 1, the trail cell part 2 (both hold their
  // byte). Single-cell characters (any byte through the one-cell output) have part 0.
  std::uint8_t part = 0;
};

struct ScreenModel {
  Cell cells[25][80];
  int cursorX = 0, cursorY = 0;
  bool cursorShown = true;
  bool insertForm = false;
  // A row of the model as text (CP932 bytes, trailing blanks kept), for tests.
  std::string RowText(int y) const;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The model changed; show it (a backend may defer until the next key wait).
  virtual void Present(const ScreenModel& model) = 0;
  // Waits up to timeoutMs (negative: forever) for a byte of input; false on timeout.
  virtual bool NextByte(int timeoutMs, unsigned char& out) = 0;
  virtual void Bell() = 0;
};

// The console's model (run state of the console service).
ScreenModel& Screen();

// Installs a backend (the console owns it); returns the previous one.
std::unique_ptr<ConsoleBackend> InstallBackend(std::unique_ptr<ConsoleBackend> backend);

// Headless backend for tests: a queue of scripted input bytes; an empty queue makes a waiting
// read fail the test by throwing std::runtime_error (no test blocks forever).
class HeadlessBackend : public ConsoleBackend {
 public:
  void Present(const ScreenModel&) override {}
  bool NextByte(int timeoutMs, unsigned char& out) override;
  void Bell() override { ++bells; }
  std::deque<unsigned char> keys;
  int bells = 0;
};

// Installs a fresh HeadlessBackend with a blank model and returns it (owned by the console).
HeadlessBackend& UseHeadlessConsole();

}  // namespace tovik
