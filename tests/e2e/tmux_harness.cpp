/*
 * Runs a program in a detached tmux server of its own and lets a test type into it and read its
 * screen back. Each operation is a separate tmux client process, started by Run and addressed to
 * the session's private socket. A wrapper shell around the program leaves its exit status and the
 * terminal settings from before and after in a state directory, which the waiting and checking
 * methods read. Screen contents come from pane captures, either as plain rows or parsed into one
 * cell per column. Call WaitForExit before TerminalRestored, since the settings are complete only
 * once the status file exists.
 */
#include "e2e/tmux_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovik::e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Runs a program (found along PATH) with arguments, no shell; returns its standard output.
// The output goes through a file, not a pipe: the tmux server that a client starts keeps the
// client's descriptors, and a pipe would never reach its end.
std::string Run(const std::vector<std::string>& argv, int* status) {
  char outPath[] = "/tmp/tovik-e2e-out-XXXXXX";
  const int outFd = mkstemp(outPath);
  if (outFd < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive, so no name is left behind in /tmp however the run
  // ends.
  unlink(outPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  // This waits for the client alone; a server it started runs on in the background.
  if (spawned == 0) waitpid(pid, &wstatus, 0);
  std::string out;
  char buffer[4096];
  ssize_t n;
  // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
  // end; without the seek the read would find nothing.
  lseek(outFd, 0, SEEK_SET);
  while ((n = read(outFd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  close(outFd);
  // -1 stands both for a program that could not be started and for one ended by a signal.
  if (status) *status = spawned != 0 ? -1 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Decodes the character at i, which must be inside the string, and moves i past it. For E6 BC A2
// the lead byte gives 6, then 0x1BC, then 0x6F22. A sequence cut off by the end of the string
// stops there with the bits read so far.
char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
  char32_t value = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
  for (int k = 0; k < extra && i + 1 < s.size(); ++k)
    value = (value << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F);
  ++i;
  return value;
}

// Applies one colour and attribute sequence to the running style: "7;32" sets reverse and
// foreground 2. Codes without a branch here leave the style as it is.
void ApplySgr(const std::string& params, ShownCell& style) {
  std::vector<int> codes;
  std::istringstream in(params);
  for (std::string part; std::getline(in, part, ';');)
    codes.push_back(part.empty() ? 0 : std::stoi(part));
  // A sequence without parameters means a reset, the same as code 0.
  if (codes.empty()) codes.push_back(0);
  for (int code : codes) {
    if (code == 0)
      style = ShownCell{};
    else if (code == 2)
      style.dim = true;
    else if (code == 22)
      style.dim = false;
    else if (code == 7)
      style.reverse = true;
    else if (code == 27)
      style.reverse = false;
    else if (code >= 30 && code <= 37)
      style.fg = code - 30;
    else if (code == 39)
      style.fg = -1;
  }
}

// Tells apart the sessions of one test process; the process id in the socket name tells apart
// processes running at once.
std::atomic<int> sessionCounter{0};

}  // namespace

bool TmuxAvailable() {
  int status = -1;
  Run({"tmux", "-V"}, &status);
  return status == 0;
}

// Keeps the index of a cell equal to its screen column: a double-width character is followed by a
// cell with empty text. Styles carry over from one character to the next until a sequence changes
// them, starting afresh on each line.
std::vector<ShownCell> ParseCapturedLine(const std::string& line, int columns) {
  // wcwidth answers by the LC_CTYPE locale, so a UTF-8 one must be set before the first width is
  // asked for; the static does it once per process.
  static const bool localeSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)localeSet;
  std::vector<ShownCell> cells;
  ShownCell style;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
      if (end < line.size() && line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), style);
      // For a sequence with no final byte this steps beyond the end of the line, which ends the
      // loop.
      i = end + 1;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = DecodeUtf8(line, i);
    ShownCell cell = style;
    cell.text = line.substr(start, i - start);
    cells.push_back(cell);
    if (wcwidth(static_cast<wchar_t>(c)) == 2) {
      ShownCell second = style;
      second.text.clear();
      cells.push_back(second);
    }
  }
  // Cells past the captured text are plain blanks.
  cells.resize(std::max(cells.size(), static_cast<std::size_t>(columns)), ShownCell{" "});
  return cells;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const Options& options) {
  socket_ = "tovik-e2e-" + std::to_string(getpid()) + "-" + std::to_string(sessionCounter++);
  std::string stateTemplate =
      (std::filesystem::temp_directory_path() / (socket_ + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so the template then holds the real directory name.
  if (!mkdtemp(stateTemplate.data())) throw std::runtime_error("mkdtemp failed");
  stateDir_ = stateTemplate;
  {
    // The inner block closes the file, and so writes it out, before tmux reads it. Without a
    // status line the pane gets all 25 rows.
    std::ofstream config(stateDir_ + "/tmux.conf");
    config << "set -g status off\nset -g history-limit 0\n";
  }
  std::vector<std::string> args = {
      "new-session",         "-d", "-x", std::to_string(kColumns), "-y",
      std::to_string(kRows), "-s", "e2e"};
  if (!options.workDirectory.empty()) args.insert(args.end(), {"-c", options.workDirectory});
  // env -i gives the program a known environment; tmux runs the vector without a shell of its
  // own, and the wrapper shell runs the program from its arguments, never from a command text.
  args.insert(args.end(),
              {"env", "-i", "LANG=C.UTF-8", "TERM=" + options.term, "PATH=/usr/bin:/bin",
               "HOME=" + options.workDirectory, "E2E_STATE=" + stateDir_});
  // These follow the fixed settings, and env lets a later assignment of the same name win, so a
  // test can override them.
  args.insert(args.end(), options.environment.begin(), options.environment.end());
  // The status file is renamed into place last, so whoever sees it finds a whole number and a
  // finished stty.after. The final read keeps the pane open for captures after the program has
  // ended. The last "sh" becomes $0, which makes "$@" start at the command itself.
  args.insert(args.end(),
              {"sh", "-c",
               "stty -g >\"$E2E_STATE/stty.before\"; \"$@\"; echo $? >\"$E2E_STATE/status.new\"; "
               "stty -g >\"$E2E_STATE/stty.after\"; "
               "mv \"$E2E_STATE/status.new\" \"$E2E_STATE/status\"; read ignored",
               "sh"});
  args.insert(args.end(), command.begin(), command.end());
  int status = -1;
  Tmux(args, &status);
  if (status != 0) throw std::runtime_error("tmux new-session failed");
}

// The server goes first, so the programs in it are told to end before their directory is removed.
// The error_code form keeps a failed removal from throwing out of the destructor.
TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(stateDir_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", stateDir_ + "/tmux.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, status);
}

// tmux looks the arguments up as key names, such as "Up" or "C-c"; SendText passes -l so that its
// text is typed literally.
void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(const std::string& utf8) {
  Tmux({"send-keys", "-t", "e2e", "-l", utf8});
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::CursorShown() {
  return Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_flag}"}).substr(0, 1) == "1";
}

// Padding or cutting to 25 rows lets callers index any row from 0 to 24, even when tmux gave no
// output or the window was resized.
std::vector<std::string> TmuxSession::Capture() {
  std::vector<std::string> rows = Lines(Tmux({"capture-pane", "-p", "-t", "e2e"}));
  rows.resize(kRows);
  return rows;
}

std::vector<std::vector<ShownCell>> TmuxSession::CaptureCells() {
  // -e adds the attributes, and -N keeps trailing blanks, which a coloured or reversed area at the
  // right edge needs to be seen.
  std::vector<std::string> lines = Lines(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}));
  lines.resize(kRows);
  std::vector<std::vector<ShownCell>> cells;
  for (const std::string& line : lines) cells.push_back(ParseCapturedLine(line, kColumns));
  return cells;
}

// Counts cells, not characters: four cells over two kanji give just the two, since their second
// halves hold no text. The row must be between 0 and 24.
std::string TmuxSession::TextAt(int x, int y, int count) {
  std::vector<std::vector<ShownCell>> cells = CaptureCells();
  std::string text;
  for (int i = x; i < x + count && i < static_cast<int>(cells[y].size()); ++i)
    text += cells[y][i].text;
  return text;
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                              std::optional<int> row) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto shown = [&](const std::vector<std::string>& rows) {
    for (int y = 0; y < kRows; ++y)
      if ((!row || *row == y) && rows[y].find(text) != std::string::npos) return true;
    return false;
  };
  // The text alone is not enough: tmux may still be taking in the rest of the same drawing.
  // The wait ends when two captures in a row, attributes included, are the same.
  std::string previous;
  for (;;) {
    const std::string raw = Tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"});
    // The search uses the plain capture, because attribute sequences in the raw one could split
    // the text.
    std::vector<std::string> rows = Capture();
    if (shown(rows)) {
      if (raw == previous) return true;
      previous = raw;
    } else {
      // Text that vanished must again be seen in two equal captures.
      previous.clear();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lastScreen_.clear();
      for (const std::string& r : rows) lastScreen_ += r + "\n";
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A missing status file fails the extraction and is simply polled again. The file stays, so a
// later call returns the same status; on a timeout the screen is kept for LastScreen.
std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::ifstream status(stateDir_ + "/status");
    int value = 0;
    if (status >> value) return value;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::vector<std::string> rows = Capture();
      lastScreen_.clear();
      for (const std::string& r : rows) lastScreen_ += r + "\n";
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::Signal(int signo) {
  // env replaces itself with the wrapper shell, so the pane's process is that shell and the
  // program is its child.
  std::string shell = Tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"});
  while (!shell.empty() && (shell.back() == '\n' || shell.back() == '\r')) shell.pop_back();
  if (shell.empty()) return false;
  // Linux lists a thread's children here; the shell's main thread has the same number as its
  // process. Once the program has ended the list is empty and the result is false.
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  long program = 0;
  if (!(children >> program) || program <= 0) return false;
  return kill(pid_t(program), signo) == 0;
}

bool TmuxSession::TerminalRestored() const {
  auto read = [this](const char* name) {
    std::ifstream in(stateDir_ + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string before = read("stty.before");
  // A missing file reads as empty text, so the first test keeps two absent files from counting as
  // equal.
  return !before.empty() && before == read("stty.after");
}

}  // namespace tovik::e2e
