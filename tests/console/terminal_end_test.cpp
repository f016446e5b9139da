// The terminal backend with input that can never bring a key: the run ends instead of waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

enum class Input { DevNull, ClosedPipe, OpenPipe };

struct Probe {
  pid_t pid = -1;
  int stdinWrite = -1;  // write end of an open input pipe
  int stderrRead = -1;
  int stdoutRead = -1;  // the terminal output, when asked for

  Probe(Input input, const char* mode, bool keepOutput = false) {
    int in[2] = {-1, -1}, err[2];
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::DevNull) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
      EXPECT_EQ(pipe(in), 0);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    int out[2] = {-1, -1};
    if (keepOutput) {
      EXPECT_EQ(pipe(out), 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::string program = TOVIK_PROBE;
    std::string modeArg = mode;
    char* argv[] = {program.data(), modeArg.data(), nullptr};
    std::string term = "TERM=xterm", locale = "LC_ALL=C.UTF-8";
    char* envp[] = {term.data(), locale.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    stderrRead = err[0];
    if (out[1] >= 0) close(out[1]);
    stdoutRead = out[0];
    if (in[0] >= 0) close(in[0]);
    if (input == Input::OpenPipe)
      stdinWrite = in[1];
    else if (in[1] >= 0)
      close(in[1]);
  }
  ~Probe() {
    if (stdinWrite >= 0) close(stdinWrite);
    close(stderrRead);
    if (stdoutRead >= 0) close(stdoutRead);
  }
  // Everything the probe wrote to its terminal, once it has ended.
  std::string Output() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(stdoutRead, buf, sizeof buf)) > 0) all.append(buf, std::size_t(n));
    return all;
  }
  void AwaitReady() {
    std::string seen;
    char c;
    while (seen.find('\n') == std::string::npos && read(stderrRead, &c, 1) == 1) seen += c;
    ASSERT_EQ(seen, "ready\n");
  }
  // The exit status, or -signal when a signal (the probe's own 10-second alarm) ended it.
  int Status() {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) return -1000;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  }
};

TEST(TerminalEnd, InputAtItsEndEndsTheWaitWithStatusOne) {
  struct Case {
    Input input;
    const char* mode;
  } cases[] = {{Input::DevNull, "untimed"},
               {Input::DevNull, "timed"},
               {Input::ClosedPipe, "untimed"},
               {Input::ClosedPipe, "timed"}};
  for (const Case& c : cases) {
    Probe probe(c.input, c.mode);
    EXPECT_EQ(probe.Status(), 1) << static_cast<int>(c.input) << " " << c.mode;
  }
}

TEST(TerminalEnd, InputStillOpenKeepsWaiting) {
  // Input that is merely quiet is no end: the timed wait runs out and returns normally.
  Probe probe(Input::OpenPipe, "timed");
  EXPECT_EQ(probe.Status(), 0);
}

TEST(TerminalEnd, HangupEndsTheRunThroughShutdown) {
  Probe probe(Input::OpenPipe, "untimed");
  probe.AwaitReady();
  ASSERT_EQ(kill(probe.pid, SIGHUP), 0);
  EXPECT_EQ(probe.Status(), 1);
}

TEST(TerminalEnd, EndingSignalsGiveTheTerminalBackFirst) {
  // No core file from SIGQUIT in the test directory.
  struct rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  for (int signo : {SIGTERM, SIGQUIT}) {
    Probe probe(Input::OpenPipe, "untimed", true);
    probe.AwaitReady();
    ASSERT_EQ(kill(probe.pid, signo), 0);
    EXPECT_EQ(probe.Status(), -signo) << "the signal still ends the program: " << signo;
    // xterm's rmcup: the alternate screen is left before the program ends.
    const std::string output = probe.Output();
    EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos) << signo;
    EXPECT_NE(output.rfind("\x1b[?25h"), std::string::npos) << "cursor shown again: " << signo;
  }
}

}  // namespace
