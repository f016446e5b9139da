// Work run in a forked copy of this process that reports to its parent through a pipe: a crash,
// a hang or an abort in the copy ends only the copy.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovik::platform {

// The child's ends of the pipes to and from its parent.
class ParentChannel {
 public:
  explicit ParentChannel(int fd, int fromParent = -1) : fd_(fd), fromParent_(fromParent) {}
  // Sends one line (the "\n" is added; `line` holds none). A line up to PIPE_BUF bytes arrives
  // whole. False once the parent is gone (EPIPE: SIGPIPE must not kill the child).
  bool Send(const std::string& line);
  // Waits for the next line the parent tells (ChildProcess::Tell), without its "\n"; nullopt
  // once the parent has closed its end or is gone.
  std::optional<std::string> Listen();

 private:
  int fd_;
  int fromParent_;
  std::string partial_;
};

class ChildProcess {
 public:
  // Forks. In the child: SIGINT, SIGTERM and SIGHUP are ignored (the parent decides when work
  // stops), SIGPIPE too, SIGQUIT has its default action (the parent's handler would remove the
  // parent's work files), the standard input is the null device, the parent's ends of the pipes of
  // the other children are closed, `work` runs with the channel, then the child ends at once
  // with work's result as its exit status (stdio flushed, then _exit: no atexit handler and no
  // static destructor of the parent's copy runs). An exception that escapes `work` ends the
  // child with status 70 after one line "error <what()>" on the channel ("error unknown" for
  // one that is no std::exception). The parent's stdio buffers are flushed before the fork, so
  // the copy does not write them a second time. Start is called from one thread at a time.
  // nullopt when the pipe or the fork fails.
  static std::optional<ChildProcess> Start(const std::function<int(ParentChannel&)>& work);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // a child not yet waited for is killed (SIGKILL) and reaped
  int pid() const;
  // Moves the whole lines that have arrived (without "\n") to the end of `lines`, without
  // blocking. False once the child has closed its end and everything was read (a last line
  // without "\n" is dropped: the child died while writing it).
  bool TakeLines(std::vector<std::string>& lines);
  // Tells the child one line (the "\n" is added), which its ParentChannel::Listen returns.
  // False when the child is gone.
  bool Tell(const std::string& line);
  // Tells the child that nothing more comes: its Listen returns nullopt, and a child that
  // listens for work ends by itself while the parent goes on. Tell is false after it.
  void EndTelling();
  void Kill();  // SIGKILL; nothing once the child was reaped
  // Waits for the end and reaps: the exit status, or 128 + the number of the signal that ended
  // it (-1 when the child cannot be waited for). Only the first call waits; later calls give
  // the same status.
  int Wait();

 private:
  friend std::vector<std::size_t> WaitForChildren(const std::vector<ChildProcess*>& children,
                                                  std::chrono::milliseconds timeout);
  ChildProcess(pid_t pid, int readFd, int tellFd) : pid_(pid), fd_(readFd), tellFd_(tellFd) {}
  void Release() noexcept;
  pid_t pid_ = -1;
  int fd_ = -1;      // the read end, non-blocking; -1 once everything was read
  int tellFd_ = -1;  // the write end of the pipe to the child
  std::string partial_;
  bool reaped_ = false;
  int status_ = -1;
};

// Waits up to `timeout` until one of `children` has something to read or has closed its end
// (a child whose end was read to the close counts as ready at once, and the others are then
// looked at without waiting); the indices of those that are ready, in order (empty on timeout
// or when a signal interrupted the wait: EINTR is not an error here, the caller then looks at
// its stop flag). Null entries are never ready.
std::vector<std::size_t> WaitForChildren(const std::vector<ChildProcess*>& children,
                                         std::chrono::milliseconds timeout);

}  // namespace tovik::platform
