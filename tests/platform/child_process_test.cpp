#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/stop_signals.h"
#include "support/temp_dir.h"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

ChildProcess StartOrFail(const std::function<int(ParentChannel&)>& work) {
  std::optional<ChildProcess> child = ChildProcess::Start(work);
  if (!child) throw std::runtime_error("fork failed");
  return std::move(*child);
}

// Every line until the child closes its end.
std::vector<std::string> AllLines(ChildProcess& child) {
  std::vector<std::string> lines;
  while (child.TakeLines(lines)) WaitForChildren({&child}, 5s);
  return lines;
}

// Reads until `count` lines have come (or the child closed its end).
std::vector<std::string> FirstLines(ChildProcess& child, std::size_t count) {
  std::vector<std::string> lines;
  while (child.TakeLines(lines) && lines.size() < count) WaitForChildren({&child}, 5s);
  return lines;
}

[[noreturn]] void Hang() {
  for (;;) pause();
}

TEST(ChildProcess, LinesArriveWholeAndInOrder) {
  // A full pipe makes the child wait for the reader, so short reads split lines on the way.
  const std::string longest(PIPE_BUF - 1, 'x');
  ChildProcess child = StartOrFail([&](ParentChannel& parent) {
    for (int i = 0; i < 2000; ++i)
      if (!parent.Send(std::to_string(i) + (i % 100 == 0 ? longest : ""))) return 1;
    parent.Send("");
    return 3;
  });
  std::vector<std::string> lines = AllLines(child);
  ASSERT_EQ(lines.size(), 2001u);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(lines[i], std::to_string(i) + (i % 100 == 0 ? longest : "")) << i;
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_FALSE(child.TakeLines(lines));
}

// The parent can answer a child that waits for it; the child learns when the parent is done,
// and telling a child that is gone fails without ending the parent (no SIGPIPE).
TEST(ChildProcess, TheParentTellsAndTheChildListens) {
  ChildProcess child = StartOrFail([](ParentChannel& parent) {
    while (std::optional<std::string> line = parent.Listen()) parent.Send("heard " + *line);
    parent.Send("parent done");
    return 0;
  });
  EXPECT_TRUE(child.Tell("one"));
  EXPECT_EQ(FirstLines(child, 1), std::vector<std::string>{"heard one"});
  EXPECT_TRUE(child.Tell("two"));
  EXPECT_TRUE(child.Tell("three"));
  EXPECT_EQ(FirstLines(child, 2), (std::vector<std::string>{"heard two", "heard three"}));

  ChildProcess gone = StartOrFail([](ParentChannel&) { return 0; });
  EXPECT_EQ(gone.Wait(), 0);
  EXPECT_FALSE(gone.Tell("anyone?"));
  EXPECT_FALSE(gone.Tell("still?"));

  // The end of the telling ends the child's listening, and the child by itself: not killed.
  child.EndTelling();
  EXPECT_FALSE(child.Tell("late"));
  EXPECT_EQ(AllLines(child), std::vector<std::string>{"parent done"});
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcess, TheEndOfTheChildIsItsStatus) {
  struct Case {
    const char* what;
    std::function<int(ParentChannel&)> work;
    int status;
  };
  const Case cases[] = {
      {"returns 0", [](ParentChannel&) { return 0; }, 0},
      {"returns 42", [](ParentChannel&) { return 42; }, 42},
      {"aborts", [](ParentChannel&) -> int { std::abort(); }, 128 + SIGABRT},
      {"segfaults",
       [](ParentChannel&) -> int {
         // As the kernel ends it, whatever handler a sanitizer put there.
         signal(SIGSEGV, SIG_DFL);
         raise(SIGSEGV);
         return 0;
       },
       128 + SIGSEGV},
      {"is killed",
       [](ParentChannel&) -> int {
         raise(SIGKILL);
         return 0;
       },
       128 + SIGKILL},
      // atexit handlers and static destructors of the parent's copy do not run in the child.
      {"leaves an atexit handler",
       [](ParentChannel&) -> int {
         std::atexit([] { _exit(99); });
         return 5;
       },
       5},
  };
  for (const Case& c : cases) {
    ChildProcess child = StartOrFail([&](ParentChannel& parent) {
      parent.Send("before");
      return c.work(parent);
    });
    EXPECT_EQ(AllLines(child), std::vector<std::string>{"before"}) << c.what;
    EXPECT_EQ(child.Wait(), c.status) << c.what;
  }
}

TEST(ChildProcess, BufferedOutputIsWrittenOnceByTheOneWhoWroteIt) {
  testing::TempDir tmp;
  const std::string path = tmp.str() + "/out";
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  std::fputs("parent ", stdout);  // still in the buffer that the fork copies
  ChildProcess child = StartOrFail([](ParentChannel&) {
    std::fputs("child", stdout);
    return 0;
  });
  const int status = child.Wait();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tmp.Read("out"), "parent child");
}

TEST(ChildProcess, AnEscapingExceptionIsStatus70AndAnErrorLine) {
  ChildProcess child = StartOrFail([](ParentChannel&) -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(AllLines(child), std::vector<std::string>{"error boom"});
  EXPECT_EQ(child.Wait(), 70);
  ChildProcess other = StartOrFail([](ParentChannel&) -> int { throw 7; });
  EXPECT_EQ(AllLines(other), std::vector<std::string>{"error unknown"});
  EXPECT_EQ(other.Wait(), 70);
}

TEST(ChildProcess, TheChildIgnoresStopSignalsAndReadsNothing) {
  ChildProcess child = StartOrFail([](ParentChannel&) {
    raise(SIGINT);
    raise(SIGTERM);
    raise(SIGHUP);
    char c;
    if (read(STDIN_FILENO, &c, 1) != 0) return 1;
    // A reader that is gone is a false Send, not the end of the child.
    int ends[2];
    if (pipe(ends) != 0) return 2;
    close(ends[0]);
    ParentChannel gone(ends[1]);
    return gone.Send("lost") ? 3 : 9;
  });
  EXPECT_EQ(child.Wait(), 9);
}

TEST(ChildProcess, KillEndsAHangingChildAndALineCutShortIsDropped) {
  ChildProcess child = StartOrFail([](ParentChannel& parent) -> int {
    parent.Send("ready");
    // More than the pipe holds: the child is stopped in the middle of writing it.
    parent.Send(std::string(1 << 20, 'y'));
    Hang();
  });
  EXPECT_EQ(FirstLines(child, 1), std::vector<std::string>{"ready"});
  child.Kill();
  EXPECT_EQ(AllLines(child), std::vector<std::string>{});
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  child.Kill();  // reaped: nothing to do, and no other process gets the signal
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
}

TEST(ChildProcess, TheDestructorKillsAndReapsARunningChild) {
  pid_t pid;
  {
    ChildProcess child = StartOrFail([](ParentChannel& parent) -> int {
      parent.Send("ready");
      Hang();
    });
    pid = child.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(FirstLines(child, 1), std::vector<std::string>{"ready"});
    // Moved, the child still has one owner, which ends it.
    ChildProcess moved = std::move(child);
    EXPECT_EQ(moved.pid(), pid);
  }
  int status;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The pipes open in this process.
int OpenPipes() {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.rfind("pipe:", 0) == 0) ++count;
  }
  return count;
}

TEST(ChildProcess, AChildHoldsNoPipeOfItsSiblings) {
  // Those the test runner left open to this process.
  const int inherited = OpenPipes();
  ChildProcess first = StartOrFail([](ParentChannel& parent) -> int {
    parent.Send("ready");
    Hang();
  });
  ChildProcess second = StartOrFail([](ParentChannel& parent) -> int {
    parent.Send("ready");
    Hang();
  });
  // Its own two ends only: a sibling's read end would keep that sibling's parent side open,
  // a sibling's write end would keep that sibling listening.
  ChildProcess third = StartOrFail([](ParentChannel&) { return OpenPipes(); });
  EXPECT_EQ(third.Wait(), inherited + 2);
  EXPECT_EQ(FirstLines(first, 1), std::vector<std::string>{"ready"});
  EXPECT_EQ(FirstLines(second, 1), std::vector<std::string>{"ready"});
}

TEST(ChildProcess, WaitForChildrenNamesThoseWithSomethingToRead) {
  ChildProcess silent = StartOrFail([](ParentChannel&) -> int { Hang(); });
  ChildProcess talker = StartOrFail([](ParentChannel& parent) -> int {
    parent.Send("hello");
    Hang();
  });
  ChildProcess quitter = StartOrFail([](ParentChannel&) { return 4; });
  std::vector<ChildProcess*> all{&silent, nullptr, &talker, &quitter};

  std::vector<std::string> talked;
  bool quitterEnded = false;
  while (talked.empty() || !quitterEnded) {
    std::vector<std::size_t> ready = WaitForChildren(all, 5s);
    ASSERT_FALSE(ready.empty());
    for (std::size_t i : ready) {
      ASSERT_TRUE(i == 2 || i == 3) << i;
      std::vector<std::string> lines;
      if (!all[i]->TakeLines(lines)) quitterEnded = i == 3;
      if (i == 2) talked.insert(talked.end(), lines.begin(), lines.end());
    }
  }
  EXPECT_EQ(talked, std::vector<std::string>{"hello"});
  EXPECT_EQ(quitter.Wait(), 4);
  // A child that has ended does not hide the others from the wait.
  ChildProcess late = StartOrFail([](ParentChannel& parent) -> int {
    usleep(20000);
    parent.Send("late");
    Hang();
  });
  std::vector<std::size_t> both;
  for (int tries = 0; tries < 500 && both.size() < 2; ++tries)
    both = WaitForChildren({&quitter, &late}, 5s), usleep(1000);
  EXPECT_EQ(both, (std::vector<std::size_t>{0, 1}));
  std::vector<std::string> lateLines;
  late.TakeLines(lateLines);
  EXPECT_EQ(lateLines, std::vector<std::string>{"late"});
  // Read to its end, the quitter is ready at once; the others have nothing new.
  EXPECT_EQ(WaitForChildren(all, 5s), std::vector<std::size_t>{3});
  EXPECT_EQ(WaitForChildren({&silent, &talker}, 1ms), std::vector<std::size_t>{});
  silent.Kill();
  EXPECT_EQ(WaitForChildren({&silent, &talker}, 5s), std::vector<std::size_t>{0});
}

TEST(ChildProcess, AStopSignalCutsTheWaitShort) {
  StopSignals stop;
  ChildProcess silent = StartOrFail([](ParentChannel&) -> int { Hang(); });
  const pid_t parent = getpid();
  ChildProcess signaller = StartOrFail([parent](ParentChannel&) {
    usleep(20000);
    return kill(parent, SIGTERM) == 0 ? 0 : 1;
  });
  // Signalled before the wait began, it would end at the timeout with the same answer.
  EXPECT_EQ(WaitForChildren({&silent}, 60s), std::vector<std::size_t>{});
  EXPECT_EQ(signaller.Wait(), 0);
  EXPECT_EQ(stop.First(), SIGTERM);
}

}  // namespace
}  // namespace tovik::platform
