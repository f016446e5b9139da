// The terminal backend on a terminal of its own (a pseudo-terminal that is the probe's
// controlling terminal), whatever its standard input is: keys come from the terminal, a hung-up
// terminal ends the run, and the screen goes out in the locale's encoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum class Input { DevNull, OpenPipe };

struct Probe {
  pid_t pid = -1;
  int master = -1;      // the terminal's other side: what the probe draws, where keys are typed
  int stdinWrite = -1;  // write end of an open input pipe
  int stderrRead = -1;

  Probe(Input input, const char* mode, const char* locale = "C.UTF-8") {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    const std::string slave = ptsname(master);

    int in[2] = {-1, -1}, err[2];
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In a session of its own, the first terminal the probe opens becomes its controlling one.
    posix_spawn_file_actions_addopen(&actions, 3, slave.c_str(), O_RDWR, 0);
    if (input == Input::DevNull) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = TOVIK_PROBE;
    std::string modeArg = mode;
    char* argv[] = {program.data(), modeArg.data(), nullptr};
    std::string term = "TERM=xterm", lc = std::string("LC_ALL=") + locale;
    char* envp[] = {term.data(), lc.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    stderrRead = err[0];
    if (in[0] >= 0) close(in[0]);
    stdinWrite = in[1];
  }
  ~Probe() {
    if (stdinWrite >= 0) close(stdinWrite);
    if (master >= 0) close(master);
    close(stderrRead);
  }
  void AwaitReady() {
    std::string seen;
    char c;
    while (seen.find('\n') == std::string::npos && read(stderrRead, &c, 1) == 1) seen += c;
    ASSERT_EQ(seen, "ready\n");
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void HangUp() {
    close(master);
    master = -1;
  }
  // What the probe has drawn, read until `wanted` is among it (or a quiet while passes).
  std::string ShownUntil(const std::string& wanted) {
    std::string shown;
    struct pollfd out {};
    out.fd = master;
    out.events = POLLIN;
    char buffer[4096];
    while (shown.find(wanted) == std::string::npos && poll(&out, 1, 3000) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown;
  }
  // The exit status, or -signal when a signal (the probe's own 10-second alarm) ended it.
  int Status() {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) return -1000;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  }
};

TEST(TerminalEnd, KeysComeFromTheTerminalWhenStandardInputIsNotOne) {
  // `tovik </dev/null` and `cmd | tovik`: the input at its end, or one that never brings a
  // key, is not where the user types.
  for (Input input : {Input::DevNull, Input::OpenPipe}) {
    SCOPED_TRACE(input == Input::DevNull ? "/dev/null" : "pipe");
    Probe probe(input, "untimed");
    probe.AwaitReady();
    probe.Type("x");
    EXPECT_EQ(probe.Status(), 0);
  }
}

TEST(TerminalEnd, QuietTerminalKeepsWaiting) {
  // A terminal that is merely quiet is no end: the timed wait runs out and returns normally.
  Probe probe(Input::DevNull, "timed");
  EXPECT_EQ(probe.Status(), 0);
}

TEST(TerminalEnd, HangupEndsTheRunThroughShutdown) {
  for (Input input : {Input::DevNull, Input::OpenPipe}) {
    Probe probe(input, "untimed");
    probe.AwaitReady();
    probe.HangUp();
    EXPECT_EQ(probe.Status(), 1);
  }
}

TEST(TerminalEnd, EndingSignalsGiveTheTerminalBackFirst) {
  // No core file from SIGQUIT in the test directory.
  struct rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  for (int signo : {SIGTERM, SIGQUIT}) {
    Probe probe(Input::OpenPipe, "untimed");
    probe.AwaitReady();
    probe.ShownUntil("\x1b[?1049h");
    ASSERT_EQ(kill(probe.pid, signo), 0);
    // Everything up to the end of the program; xterm's rmcup leaves the alternate screen.
    const std::string output = probe.ShownUntil("no such output");
    EXPECT_EQ(probe.Status(), -signo) << "the signal still ends the program: " << signo;
    EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos) << signo;
    EXPECT_NE(output.rfind("\x1b[?25h"), std::string::npos) << "cursor shown again: " << signo;
  }
}

bool LocaleInstalled(const char* name) {
  locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

TEST(TerminalEnd, ScreenGoesOutInTheLocalesJapaneseEncoding) {
  struct Case {
    const char* locale;
    std::string text, star;  // "漢字ｶﾅ" and "☆" as the terminal of that locale takes them
    std::string corner;      // the frame's top left corner, followed by its line
  } cases[] = {
      {"C.UTF-8", "\xE6\xBC\xA2\xE5\xAD\x97\xEF\xBD\xB6\xEF\xBE\x85", "\xE2\x98\x86",
       "\xE2\x94\x8C"},
      {"ja_JP.EUC-JP", "\xB4\xC1\xBB\xFA\x8E\xB6\x8E\xC5", "\xA1\xF9", "+"},
      {"ja_JP.SJIS", "\x8A\xBF\x8E\x9A\xB6\xC5", "\x81\x99", "+"},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (!LocaleInstalled(c.locale)) continue;
    ++tried;
    Probe probe(Input::DevNull, "draw", c.locale);
    probe.AwaitReady();
    const std::string shown = probe.ShownUntil(c.text);
    EXPECT_NE(shown.find(c.text), std::string::npos);
    EXPECT_NE(shown.find(c.star), std::string::npos);
    // JIS box drawing is two cells wide on such terminals: the frame keeps its cells in ASCII.
    EXPECT_NE(shown.find(c.corner + (c.corner == "+" ? "-" : "\xE2\x94\x80")), std::string::npos);
    probe.Type("x");
    EXPECT_EQ(probe.Status(), 0);
  }
  if (tried < 3)
    GTEST_SKIP() << "ja_JP.EUC-JP or ja_JP.SJIS is not installed (scripts/setup.sh generates them)";
}

}  // namespace
