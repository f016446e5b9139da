#include "batch/status_line.h"

#include "platform/system.h"

namespace tovik::batch {

namespace {
constexpr const char* kEraseLine = "\r\x1b[K";
}

void StatusLine::Print(const std::string& utf8) {
  if (!shown_.empty()) {
    platform::WriteStderrUtf8(kEraseLine + utf8 + shown_);
    return;
  }
  platform::WriteStderrUtf8(utf8);
}

void StatusLine::Show(const std::string& utf8, bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  shown_ = utf8;
  platform::WriteStderrUtf8(kEraseLine + utf8);
}

void StatusLine::Clear() {
  if (shown_.empty()) return;
  platform::WriteStderrUtf8(kEraseLine);
  shown_.clear();
}

}  // namespace tovik::batch
