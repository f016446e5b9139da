#include "platform/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dos_path.h"

namespace tovik::platform {
namespace {

constexpr int kMaxFiles = 8;
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// Written only with the fatal signals blocked, read only by the handler.
struct Removal {
  char paths[kMaxFiles][PATH_MAX];
  volatile sig_atomic_t count;
  volatile sig_atomic_t childGroup;
  bool installed;
};
Removal removal;

extern "C" void RemoveFilesAndRaise(int signo) {
  const int savedErrno = errno;
  if (removal.childGroup > 0) kill(-removal.childGroup, SIGKILL);
  const uid_t user = geteuid();
  for (int i = 0; i < removal.count; ++i) {
    struct stat st;
    if (lstat(removal.paths[i], &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user)
      unlink(removal.paths[i]);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);
  raise(signo);  // delivered, now with its default action, once this handler returns
  errno = savedErrno;
}

sigset_t FatalSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kFatalSignals) sigaddset(&set, signo);
  return set;
}

void Install() {
  struct sigaction action {};
  action.sa_handler = RemoveFilesAndRaise;
  action.sa_mask = FatalSignalSet();  // one removal at a time
  for (int signo : kFatalSignals) {
    struct sigaction current {};
    sigaction(signo, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    // A handler already there (the terminal's) stays in front and passes the signal on.
    if (current.sa_handler != SIG_DFL && current.sa_handler != RemoveFilesAndRaise) continue;
    sigaction(signo, &action, nullptr);
  }
}

}  // namespace

void RemoveOnFatalSignal(const std::vector<std::string>& dosPaths) {
  sigset_t fatal = FatalSignalSet(), previous;
  sigprocmask(SIG_BLOCK, &fatal, &previous);
  int count = 0;
  for (const std::string& dosPath : dosPaths) {
    if (count == kMaxFiles) break;
    std::optional<std::string> host = ToHostPath(dosPath);
    if (!host || host->size() >= sizeof removal.paths[0]) continue;
    std::memcpy(removal.paths[count], host->c_str(), host->size() + 1);
    ++count;
  }
  removal.count = count;
  if (!removal.installed) {
    Install();
    removal.installed = true;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void EndGroupOnFatalSignal(int processGroup) {
  removal.childGroup = processGroup;
}

namespace detail {
SignalHandler FatalSignalCleanup() {
  return removal.installed ? RemoveFilesAndRaise : nullptr;
}
}  // namespace detail

}  // namespace tovik::platform
