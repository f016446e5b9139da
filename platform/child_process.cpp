#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>

#include "platform/syscalls.h"

namespace tovik::platform {
namespace {

constexpr int kExceptionStatus = 70;  // EX_SOFTWARE

// The ends of the children's pipes that the parent holds. A child closes them all: a sibling
// holding a read end would keep that pipe's parent side alive after the parent died, and the
// writer would never see EPIPE; one holding a write end would keep a listening child waiting.
struct ReadEnds {
  std::mutex lock;
  std::vector<int> fds;
};

ReadEnds& OpenReadEnds() {
  static ReadEnds ends;
  return ends;
}

void Forget(int fd) {
  ReadEnds& ends = OpenReadEnds();
  std::lock_guard<std::mutex> hold(ends.lock);
  ends.fds.erase(std::remove(ends.fds.begin(), ends.fds.end(), fd), ends.fds.end());
}

void SetDisposition(int signo, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(signo, &sa, nullptr);
}

[[noreturn]] void EndChild(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

[[noreturn]] void RunChild(const std::function<int(ParentChannel&)>& work, int writeFd,
                           int listenFd, const std::vector<int>& siblings) {
  for (int fd : siblings) Sys().close(fd);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) SetDisposition(signo, SIG_IGN);
  SetDisposition(SIGQUIT, SIG_DFL);
  int nullIn = Sys().open("/dev/null", O_RDONLY, 0);
  if (nullIn >= 0 && nullIn != STDIN_FILENO) {
    ::dup2(nullIn, STDIN_FILENO);
    Sys().close(nullIn);
  }
  ParentChannel channel(writeFd, listenFd);
  int status = kExceptionStatus;
  try {
    status = work(channel);
  } catch (const std::exception& e) {
    channel.Send(std::string("error ") + e.what());
  } catch (...) {
    channel.Send("error unknown");
  }
  EndChild(status);
}

// One write for the whole line: the pipe keeps a write up to PIPE_BUF in one piece.
bool WriteLine(int fd, const std::string& line) {
  std::string text = line + '\n';
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t r = Sys().write(fd, p, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    left -= std::size_t(r);
  }
  return true;
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool ParentChannel::Send(const std::string& line) {
  return WriteLine(fd_, line);
}

std::optional<std::string> ParentChannel::Listen() {
  if (fromParent_ < 0) return std::nullopt;
  for (;;) {
    const std::size_t nl = partial_.find('\n');
    if (nl != std::string::npos) {
      std::string line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    const ssize_t r = Sys().read(fromParent_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    partial_.append(buf, std::size_t(r));
  }
}

std::optional<ChildProcess> ChildProcess::Start(const std::function<int(ParentChannel&)>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  int tell[2];  // the parent's lines to the child
  if (::pipe2(tell, O_CLOEXEC) != 0) {
    Sys().close(ends[0]);
    Sys().close(ends[1]);
    return std::nullopt;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ReadEnds& open = OpenReadEnds();
  pid_t pid;
  {
    // Held across the fork, so that the child's copy of the list is whole.
    std::unique_lock<std::mutex> hold(open.lock);
    pid = ::fork();
    if (pid == 0) {
      std::vector<int> siblings;
      siblings.swap(open.fds);
      hold.unlock();  // the child may start children of its own
      Sys().close(ends[0]);
      Sys().close(tell[1]);
      RunChild(work, ends[1], tell[0], siblings);
    }
    if (pid > 0) {
      open.fds.push_back(ends[0]);
      open.fds.push_back(tell[1]);
    }
  }
  Sys().close(ends[1]);
  Sys().close(tell[0]);
  if (pid < 0) {
    Sys().close(ends[0]);
    Sys().close(tell[1]);
    return std::nullopt;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return ChildProcess(pid, ends[0], tell[1]);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_),
      fd_(o.fd_),
      tellFd_(o.tellFd_),
      partial_(std::move(o.partial_)),
      reaped_(o.reaped_),
      status_(o.status_) {
  o.pid_ = -1;
  o.fd_ = -1;
  o.tellFd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    Release();
    pid_ = o.pid_;
    fd_ = o.fd_;
    tellFd_ = o.tellFd_;
    partial_ = std::move(o.partial_);
    reaped_ = o.reaped_;
    status_ = o.status_;
    o.pid_ = -1;
    o.fd_ = -1;
    o.tellFd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  Release();
}

void ChildProcess::Release() noexcept {
  if (pid_ > 0 && !reaped_) {
    Kill();
    Wait();
  }
  for (int* fd : {&fd_, &tellFd_}) {
    if (*fd < 0) continue;
    Forget(*fd);
    Sys().close(*fd);
    *fd = -1;
  }
  pid_ = -1;
}

int ChildProcess::pid() const {
  return pid_;
}

bool ChildProcess::TakeLines(std::vector<std::string>& lines) {
  if (fd_ < 0) return false;
  char buf[4096];
  bool closed = false;
  while (true) {
    ssize_t r = Sys().read(fd_, buf, sizeof buf);
    if (r > 0) {
      partial_.append(buf, std::size_t(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more for now. Any other failure is as good as the end.
    closed = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(partial_.substr(start, nl - start));
  partial_.erase(0, start);
  if (!closed) return true;
  partial_.clear();
  Forget(fd_);
  Sys().close(fd_);
  fd_ = -1;
  return false;
}

void ChildProcess::EndTelling() {
  if (tellFd_ < 0) return;
  Forget(tellFd_);
  Sys().close(tellFd_);
  tellFd_ = -1;
}

bool ChildProcess::Tell(const std::string& line) {
  if (tellFd_ < 0) return false;
  // A child that is gone must not take the parent with it: SIGPIPE is held back, and the one
  // the write raised is taken before it is let through again.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const bool written = WriteLine(tellFd_, line);
  if (!written && errno == EPIPE) {
    const struct timespec none {};
    while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

void ChildProcess::Kill() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
  if (reaped_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = r == pid_ ? ExitStatusOf(status) : -1;
  return status_;
}

std::vector<std::size_t> WaitForChildren(const std::vector<ChildProcess*>& children,
                                         std::chrono::milliseconds timeout) {
  std::vector<std::size_t> ready;
  std::vector<struct pollfd> polled;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i]) continue;
    if (children[i]->fd_ < 0) {
      ready.push_back(i);
      continue;
    }
    polled.push_back({children[i]->fd_, POLLIN, 0});
    index.push_back(i);
  }
  if (polled.empty()) {
    if (ready.empty() && timeout.count() > 0) {
      // Nothing to wait on: the wait is the timeout alone, still cut short by a signal.
      ::poll(nullptr, 0, int(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX)));
    }
    return ready;
  }
  // With a child ready at once the others are still looked at, without waiting: were they
  // left out, a caller that keeps an ended child in its list would never hear from them.
  const int ms = ready.empty()
                     ? int(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX))
                     : 0;
  if (::poll(polled.data(), polled.size(), ms) <= 0) return ready;
  for (std::size_t k = 0; k < polled.size(); ++k)
    if (polled[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(index[k]);
  std::sort(ready.begin(), ready.end());
  return ready;
}

}  // namespace tovik::platform
