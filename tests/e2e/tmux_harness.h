// Runs a real program in tmux at 80 x 25 and reads its screen back, for end-to-end tests.
// Every session has its own tmux server socket, so tests never meet each other or the user's
// tmux.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::e2e {

// True when a tmux binary can be run.
bool TmuxAvailable();

// One screen cell as the terminal shows it.
struct ShownCell {
  std::string text;  // UTF-8; empty for the second cell of a wide character
  int fg = -1;       // 0-7 ANSI colour, -1 default
  bool reverse = false;
  bool dim = false;
};

class TmuxSession {
 public:
  struct Options {
    std::string workDirectory;
    std::vector<std::string> environment;  // NAME=value, added to a clean environment
    std::string term = "screen";
  };
  // Starts `command` (program and arguments) in a detached session. A small shell around it
  // records the terminal settings before and after the program and its exit status, then
  // waits, so that the pane keeps the program's last screen.
  TmuxSession(const std::vector<std::string>& command, const Options& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("Enter", "Escape", "Left", "C-c", "q").
  void SendKeys(const std::vector<std::string>& keys);
  // Literal UTF-8 text.
  void SendText(const std::string& utf8);
  // Changes the terminal's size (the program sees a resize).
  void Resize(int columns, int rows);

  // The 25 rows as plain text (trailing blanks removed by tmux).
  std::vector<std::string> Capture();
  // The 25 x 80 cells with their colours and attributes.
  std::vector<std::vector<ShownCell>> CaptureCells();
  // Whether the pane shows its cursor (the program did not hide it).
  bool CursorShown();
  // The text of `count` cells from (x, y).
  std::string TextAt(int x, int y, int count);

  // Polls the screen until `text` appears (on any row, or on `row` when given) and the screen
  // has stopped changing.
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                   std::optional<int> row = std::nullopt);
  // Polls until the program has ended; its exit status (128 + n after signal n), or nullopt
  // on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends a signal to the program (the wrapper shell's child); false when it is not running.
  bool Signal(int signo);
  // After the program ended: the terminal settings (stty -g) are what they were before it.
  bool TerminalRestored() const;

  // What the last failed wait saw, for test messages.
  std::string LastScreen() const { return lastScreen_; }

 private:
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr);
  std::string socket_;
  std::string stateDir_;  // tmux configuration, status and terminal settings
  std::string lastScreen_;
};

// Parses one line of `tmux capture-pane -e -p` output into cells.
std::vector<ShownCell> ParseCapturedLine(const std::string& line, int columns);

}  // namespace tovik::e2e
