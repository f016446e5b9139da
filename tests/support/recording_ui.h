// A StageUi that draws nothing: it records what a stage asked of the user, one text per call,
// and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/exit_request.h"
#include "ui/stage_ui.h"

namespace tovik::testing {

class RecordingUi : public StageUi {
 public:
  std::vector<std::string> events;
  // Answers of the ESC polls in turn; NoKey once they are used up.
  std::deque<QuitPoll> quitAnswers;
  // Answers of EscapeWithin in turn; true (ESC) once they are used up, so a wait always ends.
  std::deque<bool> escapeAnswers;
  platform::CriticalAnswer diskErrorAnswer = platform::CriticalAnswer::Fail;
  std::uint32_t lastCount[3] = {};
  unsigned activityShown = 0;

  void Message(const std::string& text, int colour) override {
    events.push_back("message " + std::to_string(colour) + " " + text);
  }
  void MessageAt(const std::string& text, int row, int colour) override {
    events.push_back("message@" + std::to_string(row) + " " + std::to_string(colour) + " " + text);
  }
  void ClearRows(int first, int last) override {
    events.push_back("clear " + std::to_string(first) + "-" + std::to_string(last));
  }
  void ClearMessages() override { events.push_back("clear messages"); }
  // Counts and the mark change too often to be events; the last value is kept.
  void ShowCount(RunningCount which, std::uint32_t value) override {
    lastCount[static_cast<int>(which)] = value;
  }
  void ShowActivity(bool) override { ++activityShown; }
  void Cue() override { events.push_back("cue"); }
  void Pause(int seconds) override { events.push_back("pause " + std::to_string(seconds)); }
  QuitPoll PollQuit() override {
    if (quitAnswers.empty()) return QuitPoll::NoKey;
    QuitPoll answer = quitAnswers.front();
    quitAnswers.pop_front();
    events.push_back(answer == QuitPoll::Quit   ? "quit"
                     : answer == QuitPoll::GoOn ? "go on"
                                                : "no key");
    return answer;
  }
  bool EscapeWithin(int) override {
    if (escapeAnswers.empty()) return true;
    bool answer = escapeAnswers.front();
    escapeAnswers.pop_front();
    return answer;
  }
  void ShowOverflow(unsigned fileCount) override {
    events.push_back("overflow " + std::to_string(fileCount));
  }
  void ShowFailureBox(const std::string& first,
                      const std::function<std::string()>& second) override {
    events.push_back("failure box " + first);
    events.push_back("failure box " + second());
  }
  void PlaceCursorForChild() override {}
  [[noreturn]] void FailWorkOpen() override {
    events.push_back("work file open failed");
    throw ExitRequest{1};
  }
  [[noreturn]] void FailWorkWrite(platform::IoError) override {
    events.push_back("work file write failed");
    throw ExitRequest{1};
  }
  platform::CriticalAnswer DiskError(int code) override {
    events.push_back("disk error " + std::to_string(code));
    return diskErrorAnswer;
  }

  // The uint32 of a count, by name.
  std::uint32_t Count(RunningCount which) const { return lastCount[static_cast<int>(which)]; }
};

}  // namespace tovik::testing
