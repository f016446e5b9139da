#include "console/backend.h"

#include <stdexcept>

#include "console/screen.h"
#include "console/toolkit_state.h"

namespace tovik {

namespace {

struct ConsoleState {
  ScreenModel model;
  std::unique_ptr<ConsoleBackend> backend;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

}  // namespace

std::string ScreenModel::RowText(int y) const {
  std::string row;
  if (y < 0 || y >= kScreenRows) return row;
  row.reserve(kScreenColumns);
  for (const Cell& cell : cells[y]) row.push_back(static_cast<char>(cell.byte));
  return row;
}

void ScreenModel::Clear() {
  for (auto& row : cells)
    for (Cell& cell : row) cell = Cell{};
  cursorX = cursorY = 0;
}

ScreenModel& Screen() {
  return State().model;
}

std::unique_ptr<ConsoleBackend> InstallBackend(std::unique_ptr<ConsoleBackend> backend) {
  // A clock that belonged to the old backend must not outlive it.
  SetConsoleClock(nullptr);
  std::swap(State().backend, backend);
  return backend;
}

ConsoleBackend* CurrentBackend() {
  return State().backend.get();
}

bool HeadlessBackend::NextByte(int timeoutMs, unsigned char& out) {
  auto take = [&] {
    std::deque<unsigned char>& queue = waiting.empty() ? keys : waiting;
    if (queue.empty()) return false;
    out = queue.front();
    queue.pop_front();
    return true;
  };
  if (take()) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs > 0) clock.ms += static_cast<std::uint64_t>(timeoutMs);
  if (onIdle) onIdle();
  if (take()) return true;
  if (timeoutMs < 0) throw std::runtime_error("headless console: the program waits for a key");
  return false;
}

HeadlessBackend& UseHeadlessConsole() {
  auto fresh = std::make_unique<HeadlessBackend>();
  HeadlessBackend& headless = *fresh;
  InstallBackend(std::move(fresh));
  Screen() = ScreenModel{};
  console_internal::ResetScreenState();
  console_internal::ResetKeyboardState();
  SetConsoleClock(&headless.clock);
  return headless;
}

}  // namespace tovik
