// The standard error stream of a run: messages, and on a terminal one progress line that is
// rewritten in place and kept below them.
#pragma once

#include <chrono>
#include <string>

namespace tovik::batch {

class StatusLine {
 public:
  StatusLine() = default;
  ~StatusLine() { Clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Whether a progress line is shown (stderr is a terminal and the run is not quiet).
  void Enable(bool on) { enabled_ = on; }
  // A message (UTF-8, whole lines): the progress line gives way and comes back under it.
  void Print(const std::string& utf8);
  // Replaces the progress line; more often than every kRedrawEvery only when `force`.
  void Show(const std::string& utf8, bool force = false);
  // Takes the progress line away.
  void Clear();

  static constexpr std::chrono::milliseconds kRedrawEvery{100};

 private:
  bool enabled_ = false;
  std::string shown_;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace tovik::batch
