#include "platform/card_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/drive.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/host_dir.h"
#include "platform/syscalls.h"

namespace tovik::platform {

std::string CardFileLockPath(const std::string& cardDosPath) {
  if (Drives().For(cardDosPath).RefuseChange()) return "";
  std::optional<std::string> host = ToHostPath(cardDosPath);
  if (!host) return "";
  std::string real = detail::FollowFileLinks(*host);
  std::string base = real.substr(real.find_last_of('/') + 1);
  if (base.empty()) return "";
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return detail::JoinHost(detail::HostParent(real), "." + base + ".lock");
}

CardFileLock CardFileLock::TryLock(const std::string& cardDosPath) {
  return Take(cardDosPath, false);
}

CardFileLock CardFileLock::Lock(const std::string& cardDosPath) {
  return Take(cardDosPath, true);
}

CardFileLock CardFileLock::Take(const std::string& cardDosPath, bool wait) {
  CardFileLock lock;
  lock.lockPath_ = CardFileLockPath(cardDosPath);
  if (lock.lockPath_.empty()) return lock;
  // Read only: the file is never written. O_NONBLOCK: a fifo under the name must not hang.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  do {
    fd = Sys().open(lock.lockPath_.c_str(), flags | O_CREAT, 0644);
  } while (fd < 0 && errno == EINTR);
  // A directory that refuses a new file may still hold the lock file made by someone who could.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = Sys().open(lock.lockPath_.c_str(), flags, 0);
  }
  if (fd < 0) return lock;
  detail::ForgetParentListing(lock.lockPath_);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Sys().close(fd);
    return lock;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    lock.status_ = errno == EWOULDBLOCK ? Status::Busy : Status::Unavailable;
    Sys().close(fd);
    return lock;
  }
  lock.fd_ = fd;
  lock.status_ = Status::Held;
  return lock;
}

CardFileLock::~CardFileLock() {
  Release();
}

CardFileLock::CardFileLock(CardFileLock&& other) noexcept {
  *this = std::move(other);
}

CardFileLock& CardFileLock::operator=(CardFileLock&& other) noexcept {
  if (this == &other) return *this;
  Release();
  fd_ = std::exchange(other.fd_, -1);
  status_ = std::exchange(other.status_, Status::Unavailable);
  lockPath_ = std::move(other.lockPath_);
  return *this;
}

void CardFileLock::Release() {
  // Unlocked before the close: a child forked meanwhile may still hold the descriptor.
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    Sys().close(fd_);
  }
  fd_ = -1;
  if (status_ == Status::Held) status_ = Status::Unavailable;
}

}  // namespace tovik::platform
