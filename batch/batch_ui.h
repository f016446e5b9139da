// The stage UI of a run without a screen: nobody to ask, so every question has its answer
// here, warnings go to a sink, and what would end the run ends the target instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "batch/messages.h"
#include "ui/stage_ui.h"

namespace tovik::batch {

// Thrown where the program would end the run over one disk: only that target ends.
struct TargetFailed {
  FailReason reason;
};

class BatchUi final : public StageUi {
 public:
  // `warn` takes a stage's warning (CP932, one line); `heartbeat` is called at most every
  // kHeartbeatEvery while the stages work, with the files found so far; `stopRequested` tells
  // whether the run is to stop (a wait for the card file then ends).
  struct Hooks {
    std::function<void(const std::string& cp932)> warn;
    std::function<void(std::uint32_t filesFound)> heartbeat;
    std::function<bool()> stopRequested;
  };
  static constexpr std::chrono::milliseconds kHeartbeatEvery{250};

  explicit BatchUi(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The first critical error of the disk, if any: the target cannot be read whole.
  std::optional<int> diskError() const { return diskError_; }
  // The file count of an overflowing walk.
  std::optional<unsigned> overflow() const { return overflow_; }
  std::uint32_t filesFound() const { return filesFound_; }

  void Message(const std::string& text, int colour) override;
  void MessageAt(const std::string& text, int row, int colour) override;
  void ClearRows(int, int) override {}
  void ClearMessages() override {}
  void ShowCount(RunningCount which, std::uint32_t value) override;
  void ShowActivity(bool) override { Beat(); }
  void Cue() override {}
  void Pause(int) override {}
  QuitPoll PollQuit() override;
  bool EscapeWithin(int milliseconds) override;
  void ShowOverflow(unsigned fileCount) override { overflow_ = fileCount; }
  void ShowFailureBox(const std::string& first,
                      const std::function<std::string()>& second) override;
  void PlaceCursorForChild() override {}
  [[noreturn]] void FailWorkOpen() override;
  [[noreturn]] void FailWorkWrite(platform::IoError error) override;
  platform::CriticalAnswer DiskError(int code) override;

 private:
  void Beat();
  void Warn(const std::string& text);

  Hooks hooks_;
  std::optional<int> diskError_;
  std::optional<unsigned> overflow_;
  std::uint32_t filesFound_ = 0;
  // The coarse clock: a beat is asked for at every file, where reading the exact clock cost
  // more than the matching of the file.
  std::chrono::nanoseconds lastBeat_{0};
};

// The reason of a critical error code: not ready (2) is an image that cannot be read, a read
// fault (11) a damaged one.
FailReason ReasonOfDiskError(int code);

}  // namespace tovik::batch
