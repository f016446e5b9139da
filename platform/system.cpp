#include "platform/system.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/drive.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/host_dir.h"
#include "platform/names.h"
#include "platform/signal_cleanup.h"
#include "platform/syscalls.h"
#include "text/encoding.h"
#include "text/sjis.h"

extern char** environ;

namespace tovik::platform {
namespace {

// The critical-error hook: the one piece of run state of this layer.
CriticalHandler& Handler() {
  static CriticalHandler handler;
  return handler;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A label may hold blanks, but no dot and nothing else a file name cannot hold.
bool LabelCharAllowed(unsigned char c) {
  return c == ' ' || (c != '.' && !IsForbiddenInName(c));
}

bool ValidLabel(const std::string& label) {
  if (label.empty() || label.size() > 11) return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    if (IsLeadByte(c)) {
      if (i + 1 >= label.size()) return false;
      ++i;
      continue;
    }
    if (!LabelCharAllowed(c)) return false;
  }
  return label.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

bool ValidVolumeLabel(const std::string& label) {
  return ValidLabel(label);
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return Utf8ToCp932(value);
}

std::uint32_t NowSeconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

std::chrono::nanoseconds CoarseMonotonicTime() {
  struct timespec ts {};
#ifdef CLOCK_MONOTONIC_COARSE
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
#endif
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

namespace {

struct StderrCharset {
  bool prepared = false;
  bool utf8 = true;
  std::unique_ptr<CharsetConverter> converter;  // to the locale's set when not UTF-8
  std::unique_ptr<CharsetConverter> fromUtf8;   // likewise, for UTF-8 text
};

StderrCharset& Stderr() {
  static StderrCharset state;
  return state;
}

bool IsUtf8Codeset(const std::string& codeset) {
  std::string name;
  for (char c : codeset)
    if (c != '-' && c != '_') name += char(std::toupper(static_cast<unsigned char>(c)));
  return name == "UTF8";
}

void WriteAllStderr(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t r = ::write(STDERR_FILENO, p, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    p += r;
    left -= std::size_t(r);
  }
}

}  // namespace

void PrepareStderr() {
  StderrCharset& state = Stderr();
  state = StderrCharset{};
  state.prepared = true;
  OpenCp932Converters();
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || IsUtf8Codeset(codeset)) return;
  auto converter = std::make_unique<CharsetConverter>(codeset, "CP932");
  // A set that has no hiragana would turn every Japanese message into "?".
  std::string probe;
  if (!converter->Convert("\x82\xA0", probe, nullptr)) return;
  state.utf8 = false;
  state.converter = std::move(converter);
  state.fromUtf8 = std::make_unique<CharsetConverter>(codeset, "UTF-8");
}

void WriteStderr(const std::string& cp932) {
  StderrCharset& state = Stderr();
  if (!state.prepared) PrepareStderr();
  if (state.utf8) {
    WriteAllStderr(Cp932ToUtf8Lossy(cp932));
    return;
  }
  static const std::string kQuestion = "?";
  std::string text;
  state.converter->Convert(cp932, text, &kQuestion);
  WriteAllStderr(text);
}

std::string ToLocaleText(const std::string& utf8) {
  StderrCharset& state = Stderr();
  if (!state.prepared) PrepareStderr();
  if (state.utf8 || !state.fromUtf8->ok()) return utf8;
  std::string text;
  if (!state.fromUtf8->Convert(utf8, text, nullptr)) {
    // Character by character, so that one the set lacks is one "?", whatever its length.
    text.clear();
    std::string one;
    for (std::size_t at = 0; at < utf8.size();) {
      std::optional<Utf8Char> c = Utf8CharAt(utf8, at);
      const std::size_t length = c ? c->length : 1;
      if (c && state.fromUtf8->Convert(utf8.substr(at, length), one, nullptr))
        text += one;
      else
        text += '?';
      at += length;
    }
  }
  return text;
}

void WriteStderrUtf8(const std::string& utf8) {
  WriteAllStderr(ToLocaleText(utf8));
}

bool MessagesInJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

namespace {

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) Sys().close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A child that must not outlive the wait: unless it was reaped, it is killed with its whole
// process group (a script's own children included) and reaped on the way out.
class BoundedChild {
 public:
  explicit BoundedChild(pid_t pid) : pid_(pid) { EndGroupOnFatalSignal(pid); }
  ~BoundedChild() {
    if (!reaped_) KillAndReap();
    EndGroupOnFatalSignal(0);
  }
  BoundedChild(const BoundedChild&) = delete;
  BoundedChild& operator=(const BoundedChild&) = delete;

  // RunProgram's result once the child ended; nullopt while it runs.
  std::optional<int> TryReap() {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return std::nullopt;
    reaped_ = true;
    EndGroupOnFatalSignal(0);
    return r == pid_ ? ExitStatusOf(status) : -1;
  }
  void KillAndReap() {
    // The group goes first: its leader, still unreaped, keeps the group's id from reuse.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

std::int64_t SizeOf(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
}

// Waits until the child is readable through `pidfd` or a poll interval has passed; without a
// pidfd, in short sleeps that grow to the interval, so that a quick child is not kept waiting.
void PauseForChild(int pidfd, std::chrono::milliseconds& sleep) {
  if (pidfd >= 0) {
    struct pollfd p {
      pidfd, POLLIN, 0
    };
    ::poll(&p, 1, int(kRunPollInterval.count()));
    return;
  }
  struct timespec ts {
    0, long(std::chrono::nanoseconds(sleep).count())
  };
  ::nanosleep(&ts, nullptr);
  sleep = std::min(sleep * 2, kRunPollInterval);
}

int WaitBounded(pid_t pid, int outFd, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  BoundedChild child(pid);
#ifdef SYS_pidfd_open
  Descriptor pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
#else
  Descriptor pidfd(-1);
#endif
  std::chrono::milliseconds sleep{1};
  const bool limited = options.quietLimit.count() > 0;
  Clock::time_point deadline = Clock::now() + options.quietLimit;
  std::int64_t size = SizeOf(outFd);
  while (true) {
    if (std::optional<int> result = child.TryReap()) return *result;
    if (options.whileWaiting) options.whileWaiting();
    if (std::int64_t now = SizeOf(outFd); now != size) {
      size = now;
      deadline = Clock::now() + options.quietLimit;
    }
    if (limited && Clock::now() >= deadline) {
      child.KillAndReap();
      return kRunTimedOut;
    }
    PauseForChild(pidfd.get(), sleep);
  }
}

}  // namespace

int RunProgram(const std::string& hostProgram, const std::vector<std::string>& programArgs,
               const RunOptions& options) {
  int outFd = -1;
  if (options.appendStdoutTo) {
    // The output goes where the program's own work files go, with the same care.
    std::optional<std::string> host = ToHostPath(*options.appendStdoutTo);
    if (!host) return -1;
    outFd = Sys().open(host->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (outFd < 0) return -1;
    struct stat st;
    if (::fstat(outFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      Sys().close(outFd);
      return -1;
    }
    detail::ForgetParentListing(*host);
  } else if (options.discardStdout) {
    outFd = Sys().open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (outFd < 0) return -1;
  }
  // Kept open while the child runs: its growth is the child's sign of life.
  Descriptor out(outFd);
  Descriptor nullIn(Sys().open("/dev/null", O_RDONLY | O_CLOEXEC, 0));
  const bool bounded = options.quietLimit.count() > 0 || options.whileWaiting;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (nullIn.get() >= 0) posix_spawn_file_actions_adddup2(&actions, nullIn.get(), STDIN_FILENO);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (bounded) {
    // A group of its own, so that ending it reaches whatever it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }

  // The arguments are handed over byte for byte; callers choose their encoding (the lister
  // runs get UTF-8 where the text has a UTF-8 form, see RunLister).
  std::vector<std::string> args;
  args.push_back(hostProgram);
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = hostProgram.find('/') == std::string::npos
               ? posix_spawnp(&pid, hostProgram.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, hostProgram.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  if (bounded) return WaitBounded(pid, outFd, options);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatusOf(status);
}

std::optional<std::string> FindCompanionProgram(const std::string& name) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::string beside = (exe.parent_path() / name).string();
    if (IsExecutableFile(beside)) return beside;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string list = path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir.assign(1, '.');
    std::string candidate = detail::JoinHost(dir, name);
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

HostPathKind KindOfHostPath(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? HostPathKind::Missing : HostPathKind::Other;
  if (S_ISDIR(st.st_mode)) return HostPathKind::Directory;
  if (S_ISREG(st.st_mode)) return HostPathKind::RegularFile;
  return HostPathKind::Other;
}

bool GetDiskFree(int drive, DiskFree& out) {
  char letter = drive == 0 ? CurrentDrive() : char('A' + drive - 1);
  if (letter < 'A' || letter > 'Z') return false;
  return Drives().ForLetter(letter).DiskFree(letter, out);
}

bool detail::DiskFreeOnHost(char letter, DiskFree& out) {
  IoError err;
  std::optional<std::string> root = detail::DriveRoot(letter, &err);
  if (!root) return false;
  struct statvfs vfs;
  if (::statvfs(root->c_str(), &vfs) != 0) return false;
  std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  std::uint64_t total = std::uint64_t(vfs.f_blocks) * unit;
  std::uint64_t avail = std::uint64_t(vfs.f_bavail) * unit;
  constexpr std::uint64_t kSector = 512, kMaxClusters = 0xFFFF, kMaxSectorsPerCluster = 64;
  std::uint64_t spc = 1;
  while (spc < kMaxSectorsPerCluster && total / (spc * kSector) > kMaxClusters) spc *= 2;
  std::uint64_t cluster = spc * kSector;
  out.bytesPerSector = std::uint16_t(kSector);
  out.sectorsPerCluster = std::uint16_t(spc);
  out.totalClusters = std::uint16_t(std::min(total / cluster, kMaxClusters));
  out.freeClusters = std::uint16_t(std::min({avail / cluster, kMaxClusters, total / cluster}));
  return true;
}

bool DeleteVolumeLabel(char drive) {
  return Drives().ForLetter(drive).DeleteLabel(drive);
}

bool detail::DeleteLabelOnHost(char drive) {
  std::optional<std::string> root = detail::DriveRoot(drive, nullptr);
  if (!root) return false;
  std::string path = detail::JoinHost(*root, detail::kVolumeLabelFile);
  bool removed = Sys().unlink(path.c_str()) == 0;
  if (removed) detail::ForgetParentListing(path);
  return removed;
}

int CreateVolumeLabel(char drive, const std::string& label) {
  constexpr int kRefused = 0xFF;
  if (!ValidLabel(label)) return kRefused;
  return Drives().ForLetter(drive).CreateLabel(drive, label);
}

int detail::CreateLabelOnHost(char drive, const std::string& label) {
  constexpr int kRefused = 0xFF;
  IoError err;
  std::optional<std::string> root = detail::DriveRoot(drive, &err);
  if (!root) return kRefused;
  // DOS keeps labels in upper case.
  std::string stored = Upper83(label);
  std::string dos{char(std::toupper(static_cast<unsigned char>(drive))), ':', '\\'};
  dos += detail::kVolumeLabelFile;
  ReplacementFile file(dos);
  if (!file.ok()) return kRefused;
  if (!file.file().WriteString(stored) || !file.Commit()) return kRefused;
  return 0;
}

void SetCriticalErrorHandler(CriticalHandler handler) {
  Handler() = std::move(handler);
}

CriticalAnswer RaiseCriticalError(int code) {
  CriticalHandler& handler = Handler();
  if (!handler) return CriticalAnswer::Fail;
  return handler(code);
}

void SetBreakCheck(bool on) {
  struct sigaction sa {};
  // While on, the break ends the run as a signal does, without leaving the work files.
  detail::SignalHandler cleanup = detail::FatalSignalCleanup();
  sa.sa_handler = !on ? SIG_IGN : cleanup ? cleanup : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace tovik::platform
