// The ESC poll of a long loop, paced by time. A loop that polls every few items asks the
// terminal for keys hundreds of thousands of times a pass, while a poll every few milliseconds
// answers a key just as soon for anyone at the keyboard.
#pragma once

#include <chrono>

#include "platform/system.h"

namespace tovik {

constexpr std::chrono::milliseconds kEscPollInterval{4};

class PollPacer {
 public:
  using NowFunction = std::chrono::nanoseconds (*)();

  // `now` is read at every call, so it must cost far less than a poll: the platform's coarse
  // monotonic clock, a few nanoseconds a read.
  explicit PollPacer(std::chrono::nanoseconds interval = kEscPollInterval,
                     NowFunction now = &platform::CoarseMonotonicTime)
      : interval_(interval), now_(now) {}

  // True when the caller is to poll now: at the first call, then once `interval` has passed
  // since the last true.
  bool Due() {
    const std::chrono::nanoseconds now = now_();
    if (polled_ && now - lastPoll_ < interval_) return false;
    polled_ = true;
    lastPoll_ = now;
    return true;
  }

 private:
  std::chrono::nanoseconds interval_;
  NowFunction now_;
  std::chrono::nanoseconds lastPoll_{0};
  bool polled_ = false;
};

}  // namespace tovik
