#include "batch/batch_ui.h"

#include <thread>

#include "platform/system.h"

namespace tovik::batch {

namespace {

// The program's messages are centred in their boxes with blanks; a line on the error stream
// wants none of them.
std::string Trimmed(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

// Red boxes carry warnings and errors; the others tell what a stage is doing, which the
// progress line already shows.
constexpr int kWarningColour = 2;

}  // namespace

FailReason ReasonOfDiskError(int code) {
  switch (code) {
    case 2:
      return {FailReason::Kind::NotReadableImage};
    case 11:
      return {FailReason::Kind::Damaged};
    default:
      return {FailReason::Kind::DiskError, code};
  }
}

void BatchUi::Warn(const std::string& text) {
  const std::string line = Trimmed(text);
  if (!line.empty() && hooks_.warn) hooks_.warn(line);
}

void BatchUi::Beat() {
  if (!hooks_.heartbeat) return;
  const std::chrono::nanoseconds now = platform::CoarseMonotonicTime();
  if (now - lastBeat_ < kHeartbeatEvery) return;
  lastBeat_ = now;
  hooks_.heartbeat(filesFound_);
}

void BatchUi::Message(const std::string& text, int colour) {
  if (colour == kWarningColour) Warn(text);
  Beat();
}

void BatchUi::MessageAt(const std::string& text, int, int colour) {
  Message(text, colour);
}

void BatchUi::ShowCount(RunningCount which, std::uint32_t value) {
  if (which == RunningCount::FilesFound) filesFound_ = value;
  Beat();
}

QuitPoll BatchUi::PollQuit() {
  Beat();
  return QuitPoll::NoKey;
}

bool BatchUi::EscapeWithin(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  Beat();
  return hooks_.stopRequested && hooks_.stopRequested();
}

void BatchUi::ShowFailureBox(const std::string& first, const std::function<std::string()>& second) {
  Warn(first);
  Warn(second());
}

void BatchUi::FailWorkOpen() {
  throw TargetFailed{{FailReason::Kind::WorkFile}};
}

void BatchUi::FailWorkWrite(platform::IoError error) {
  throw TargetFailed{{FailReason::Kind::WorkFile, 0, 0, platform::Describe(error)}};
}

platform::CriticalAnswer BatchUi::DiskError(int code) {
  if (!diskError_) diskError_ = code;
  return platform::CriticalAnswer::Fail;
}

}  // namespace tovik::batch
