// The whole-second calendar clock that the keyboard waits by; tests replace it so that they
// move time on instead of sleeping.
#pragma once

#include <cstdint>

namespace tovik {

class SecondsClock {
 public:
  virtual ~SecondsClock() = default;
  virtual std::uint32_t Now() = 0;
};

// Makes `clock` the console clock (not owned; nullptr: the platform's calendar clock).
// Returns the previous one.
SecondsClock* SetConsoleClock(SecondsClock* clock);
std::uint32_t ConsoleNow();

}  // namespace tovik
