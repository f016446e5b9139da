// The terminal backend with input that can never bring a key: the run ends instead of waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

  Probe(Input input, const char* mode) {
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
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
    if (in[0] >= 0) close(in[0]);
    if (input == Input::OpenPipe)
      stdinWrite = in[1];
    else if (in[1] >= 0)
      close(in[1]);
  }
  ~Probe() {
    if (stdinWrite >= 0) close(stdinWrite);
    close(stderrRead);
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

}  // namespace
