// The stages' UI over the console: the screens of the dialog program.
#pragma once

#include <string>

#include "config/settings.h"
#include "console/poll_pacer.h"
#include "ui/stage_ui.h"

namespace tovik {

class ConsoleUi final : public StageUi {
 public:
  // `workFiles` names the work files that a failed open may find held by someone else;
  // `exitMessage` receives the line that says so, for the error stream after the screen.
  // `escPacer` paces PollQuit's questions to the terminal.
  ConsoleUi(const WorkFiles& workFiles, std::string& exitMessage, PollPacer escPacer = PollPacer())
      : workFiles_(workFiles), exitMessage_(exitMessage), escPacer_(escPacer) {}

  void Message(const std::string& text, int colour) override;
  void MessageAt(const std::string& text, int row, int colour) override;
  void ClearRows(int first, int last) override;
  void ClearMessages() override;
  void ShowCount(RunningCount which, std::uint32_t value) override;
  void ShowActivity(bool hollow) override;
  void Cue() override;
  void Pause(int seconds) override;
  QuitPoll PollQuit() override;
  bool EscapeWithin(int milliseconds) override;
  void ShowOverflow(unsigned fileCount) override;
  void ShowFailureBox(const std::string& first,
                      const std::function<std::string()>& second) override;
  void PlaceCursorForChild() override;
  [[noreturn]] void FailWorkOpen() override;
  [[noreturn]] void FailWorkWrite(platform::IoError error) override;
  platform::CriticalAnswer DiskError(int code) override;

 private:
  const WorkFiles& workFiles_;
  std::string& exitMessage_;
  PollPacer escPacer_;
};

}  // namespace tovik
