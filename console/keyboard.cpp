#include "console/keyboard.h"

#include <deque>
#include <stdexcept>

#include "console/backend.h"
#include "console/clock.h"
#include "console/toolkit_state.h"
#include "platform/system.h"

namespace tovik {

namespace {

// Longest single block while WaitKeyOrTimeout waits: the wait sleeps in the backend (no
// spinning) and looks at the whole-second clock at least this often.
constexpr int kWaitSliceMs = 100;

struct KeyboardState {
  std::deque<unsigned char> readAhead;  // bytes taken from the backend by an input check
  SecondsClock* clock = nullptr;
};

KeyboardState keyboard;

ConsoleBackend& Backend() {
  ConsoleBackend* backend = CurrentBackend();
  if (!backend) throw std::logic_error("keyboard input without a console backend");
  return *backend;
}

bool Fetch(int timeoutMs) {
  unsigned char byte;
  if (!Backend().NextByte(timeoutMs, byte)) return false;
  keyboard.readAhead.push_back(byte);
  return true;
}

}  // namespace

namespace console_internal {
void ResetKeyboardState() {
  keyboard.readAhead.clear();
}
}  // namespace console_internal

SecondsClock* SetConsoleClock(SecondsClock* clock) {
  SecondsClock* previous = keyboard.clock;
  keyboard.clock = clock;
  return previous;
}

std::uint32_t ConsoleNow() {
  return keyboard.clock ? keyboard.clock->Now() : platform::NowSeconds();
}

int KeyWaiting() {
  return !keyboard.readAhead.empty() || Fetch(0) ? 255 : 0;
}

int KeyWaitingWithin(int milliseconds) {
  return !keyboard.readAhead.empty() || Fetch(milliseconds) ? 255 : 0;
}

int ReadKey() {
  while (keyboard.readAhead.empty()) Fetch(-1);
  unsigned char byte = keyboard.readAhead.front();
  keyboard.readAhead.pop_front();
  return byte;
}

void FlushKeyboard() {
  keyboard.readAhead.clear();
  Backend().DiscardWaiting();
}

int FlushAndGetKey() {
  FlushKeyboard();
  return ReadKey();
}

int GetKeyUpper() {
  int key = FlushAndGetKey();
  return key >= 'a' && key <= 'z' ? key - 0x20 : key;
}

int EscPressed() {
  if (!KeyWaiting()) return 0;
  return ReadKey() == 0x1B ? 1 : 0;
}

void WaitKeyOrTimeout(int seconds) {
  const std::uint32_t start = ConsoleNow();
  while (!KeyWaiting()) {
    // The clock counts whole seconds: compared as 16-bit values, as the calendar call gave.
    const auto elapsed = static_cast<std::int16_t>(static_cast<std::uint16_t>(ConsoleNow()) -
                                                   static_cast<std::uint16_t>(start));
    if (elapsed >= seconds) break;
    Fetch(kWaitSliceMs);
  }
  FlushKeyboard();
}

}  // namespace tovik
