#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_path.h"
#include "platform/drive.h"
#include "platform/find.h"
#include "platform/host_dir.h"
#include "platform/names.h"
#include "platform/syscalls.h"
#include "platform/system.h"

namespace tovik::platform {
namespace {

// Large blocks: list files of hundreds of thousands of lines are read line by line.
constexpr std::size_t kBlock = 64 * 1024;
// The first read after a seek: a reader that seeks wants a line or two there, and a whole
// block would be copied from the kernel for each.
constexpr std::size_t kSeekBlock = 4 * 1024;

IoError MapErrno(int e) {
  switch (e) {
    case 0:
      return IoError::None;
    case ENOENT:
      return IoError::NotFound;
    case ENOTDIR:
      return IoError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
      return IoError::AccessDenied;
    case EEXIST:
      return IoError::Exists;
    case EMFILE:
    case ENFILE:
      return IoError::TooManyOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoError::DiskFull;
    case EIO:
      return IoError::Io;
    case ENAMETOOLONG:
      return IoError::NameTooLong;
    default:
      return IoError::Other;
  }
}

// ENOENT says "file not found" when its directory exists, else "path not found".
IoError MissingError(const std::string& host) {
  struct stat st;
  if (::stat(detail::HostParent(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return IoError::NotFound;
  return IoError::PathNotFound;
}

// Device-level failures go to the critical-error handler before the operation fails; true
// when it answers retry.
bool CriticalRetry(int e, bool writing) {
  int code = -1;
  if (e == EIO) code = writing ? 10 : 11;
  if (e == EROFS && writing) code = 0;
  return code >= 0 && RaiseCriticalError(code) == CriticalAnswer::Retry;
}

// Resolves a DOS path, asking the critical-error handler while the drive is not ready.
std::optional<std::string> HostPathOrRetry(const std::string& dosPath, IoError& err) {
  while (true) {
    err = IoError::None;
    std::optional<std::string> host = ToHostPath(dosPath, &err);
    if (host || err != IoError::NotReady) return host;
    if (RaiseCriticalError(2) != CriticalAnswer::Retry) return std::nullopt;
  }
}

bool Writes(OpenMode m) {
  return m != OpenMode::Read;
}
int OpenFlags(OpenMode m) {
  switch (m) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::Write:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::ReadWrite:
      return O_RDWR;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::CreateNew:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

std::string TempSuffix() {
  static unsigned counter = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long v = (static_cast<unsigned long long>(ts.tv_nsec) << 20) ^
                         (static_cast<unsigned long long>(::getpid()) << 8) ^ ++counter ^
                         static_cast<unsigned long long>(ts.tv_sec) * 2654435761ull;
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 8; ++i, v /= 36) s += kDigits[v % 36];
  return s;
}

std::string BaseName(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

// ---- File ------------------------------------------------------------------------------

File::File(const std::string& dosPath, OpenMode mode, Translation tr) {
  Open(dosPath, mode, tr, false);
}

File::~File() {
  CloseQuietly();
}

// Destructors and moves must not reach the critical-error handler: it may end the run by
// throwing, and they may run while an exception unwinds the stack.
void File::CloseQuietly() noexcept {
  prompts_ = false;
  try {
    Close();
  } catch (...) {
  }
  prompts_ = true;
}

File::File(File&& o) noexcept {
  *this = std::move(o);
}

File& File::operator=(File&& o) noexcept {
  if (this == &o) return *this;
  CloseQuietly();
  fd_ = std::exchange(o.fd_, -1);
  prompts_ = o.prompts_;
  tr_ = o.tr_;
  append_ = o.append_;
  error_ = o.error_;
  rbuf_ = std::move(o.rbuf_);
  rpos_ = std::exchange(o.rpos_, 0);
  rbase_ = std::exchange(o.rbase_, 0);
  kernelAt_ = std::exchange(o.kernelAt_, -1);
  openedSize_ = std::exchange(o.openedSize_, -1);
  atEnd_ = std::exchange(o.atEnd_, false);
  sought_ = std::exchange(o.sought_, false);
  keptWhole_ = std::exchange(o.keptWhole_, false);
  eofMark_ = std::exchange(o.eofMark_, false);
  wbuf_ = std::move(o.wbuf_);
  o.rbuf_.clear();
  o.wbuf_.clear();
  return *this;
}

bool File::Fail(IoError e) {
  error_ = e;
  return false;
}

void File::Open(const std::string& dosPath, OpenMode mode, Translation tr, bool workFile) {
  tr_ = tr;
  append_ = mode == OpenMode::Append;
  DriveOpen opened = Drives().For(dosPath).Open(dosPath, mode, workFile);
  if (opened.fd < 0) {
    Fail(opened.error);
    return;
  }
  fd_ = opened.fd;
  // A descriptor just opened stands at the start: no read needs to ask for its offset.
  kernelAt_ = opened.size >= 0 ? 0 : -1;
  openedSize_ = mode == OpenMode::Read ? opened.size : -1;
  atEnd_ = false;
  error_ = IoError::None;
}

DriveOpen detail::OpenOnHost(const std::string& dosPath, OpenMode mode, bool workFile) {
  DriveOpen result;
  IoError err;
  std::optional<std::string> host = HostPathOrRetry(dosPath, err);
  if (!host) {
    result.error = err;
    return result;
  }
  // O_NONBLOCK: opening a fifo must not hang; anything but a regular file is refused below.
  int flags = OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK | (workFile ? O_NOFOLLOW : 0);
  // A work file is truncated only once it is known to be this user's own.
  const bool truncateLater = workFile && (flags & O_TRUNC);
  if (truncateLater) flags &= ~O_TRUNC;
  mode_t perm = workFile ? 0600 : 0666;
  // Only a file that was not there changes its directory's listing: a file that exists is
  // opened without O_CREAT first, so that appending to it keeps the listing.
  const bool mayCreate = (flags & O_CREAT) && !(flags & O_EXCL);
  int fd;
  bool created = false;
  while (true) {
    fd = Sys().open(host->c_str(), mayCreate ? flags & ~O_CREAT : flags, perm);
    if (fd >= 0) {
      created = (flags & O_EXCL) != 0;
      break;
    }
    int e = errno;
    if (e == ENOENT && mayCreate) {
      fd = Sys().open(host->c_str(), flags, perm);
      if (fd >= 0) {
        created = true;
        break;
      }
      e = errno;
    }
    if (e == EINTR || CriticalRetry(e, Writes(mode))) continue;
    result.error = e == ENOENT ? MissingError(*host) : MapErrno(e);
    return result;
  }
  if (created) detail::ForgetParentListing(*host);
  struct stat st;
  bool refused =
      ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (workFile && st.st_uid != ::geteuid());
  if (refused) {
    Sys().close(fd);
    result.error = IoError::AccessDenied;
    return result;
  }
  // The status flags are the ones opened with: no need to ask for them.
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (truncateLater && Sys().ftruncate(fd, 0) != 0) {
    int e = errno;
    Sys().close(fd);
    result.error = MapErrno(e);
    return result;
  }
  result.fd = fd;
  result.size = st.st_size;
  return result;
}

// ---- Directory -------------------------------------------------------------------------

Directory::Directory(std::string prefix) : prefix_(std::move(prefix)) {
  if (!dynamic_cast<HostDirectoryDrive*>(&Drives().For(prefix_))) return;
  std::optional<detail::ResolvedPath> where =
      detail::Resolve(prefix_.empty() ? "." : prefix_, nullptr);
  if (!where || !where->complete || !where->handle) return;
  host_ = where->host;
  fd_ = where->handle.release();
}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool IsAscii83(const std::string& dosName) {
  const bool ascii = std::all_of(dosName.begin(), dosName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii && IsValid83(dosName);
}

}  // namespace

std::optional<File> Directory::AdoptRegularFile(int fd, Translation tr) {
  // Opened with O_NONBLOCK, as a path open does: a fifo must not hang the open.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Sys().close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, O_RDONLY | O_CLOEXEC);
  std::optional<File> file(std::in_place);
  file->fd_ = fd;
  file->tr_ = tr;
  file->kernelAt_ = 0;
  file->openedSize_ = st.st_size;
  return file;
}

bool Directory::OpensQuietly() const {
  return fd_ >= 0 && SysCallsAreReal();
}

std::optional<File> Directory::OpenQuietly(const std::string& dosName, Translation tr,
                                           const std::string* listed) const {
  if (fd_ < 0 || (!listed && !IsAscii83(dosName))) return std::nullopt;
  const std::string hostName = listed ? *listed : Upper83(dosName);
  const int fd = ::openat(fd_, hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<File> file = AdoptRegularFile(fd, tr);
  if (file) file->prompts_ = false;
  return file;
}

std::optional<std::string> Directory::ListedHostName(const std::string& dosName) const {
  if (fd_ < 0 || IsAscii83(dosName)) return std::nullopt;
  const detail::HostListing* listing = detail::ListHostDirectory(host_);
  const detail::HostEntry* entry = listing ? listing->Find(dosName) : nullptr;
  if (!entry) return std::nullopt;
  return entry->hostName;
}

File Directory::OpenToRead(const std::string& dosName, Translation tr) const {
  auto byPath = [&] { return File(prefix_ + dosName, OpenMode::Read, tr); };
  if (fd_ < 0) return byPath();
  // As a path open does: a fifo must not hang the open, and only a regular file is read.
  const int flags = O_RDONLY | O_CLOEXEC;
  auto openInside = [&](const std::string& hostName) {
    return Sys().openat(fd_, hostName.c_str(), flags | O_NONBLOCK, 0);
  };
  int fd = -1;
  // A host file named exactly by an ASCII 8.3 name in upper case is the one that name shows:
  // of the names that differ only in case it comes first in DOS order. No listing is needed.
  if (IsAscii83(dosName)) {
    fd = openInside(Upper83(dosName));
    if (fd < 0 && errno != ENOENT) return byPath();
  }
  if (fd < 0) {
    // Any other name as a path lookup finds it in the directory's (kept) listing.
    const detail::HostListing* listing = detail::ListHostDirectory(host_);
    const detail::HostEntry* entry = listing ? listing->Find(dosName) : nullptr;
    if (!entry) return byPath();
    fd = openInside(entry->hostName);
    if (fd < 0) return byPath();
  }
  std::optional<File> file = AdoptRegularFile(fd, tr);
  return file ? std::move(*file) : byPath();
}

void File::Adopt(int fd, Translation tr) {
  Close();
  fd_ = fd;
  kernelAt_ = -1;
  openedSize_ = -1;
  atEnd_ = false;
  tr_ = tr;
  append_ = false;
  error_ = IoError::None;
}

int File::FillBuffer() {
  // What was read stays buffered: a seek back into it costs nothing.
  if (atEnd_ || keptWhole_) return 0;
  if (rpos_ > 0) {
    rbase_ += std::int64_t(rpos_);
    rbuf_.erase(0, rpos_);
    rpos_ = 0;
  }
  if (rbuf_.empty()) {
    // A seek or the last read left the offset known: asking the kernel again is one call a
    // read for nothing.
    off_t cur = kernelAt_ >= 0 ? off_t(kernelAt_) : Sys().lseek(fd_, 0, SEEK_CUR);
    if (cur < 0) {
      Fail(MapErrno(errno));
      return -1;
    }
    rbase_ = cur;
  }
  // Read beside the buffer and appended: growing the buffer by a block would clear the whole
  // block first, which costs more than the read itself for the many files of a few bytes.
  char block[kBlock];
  const std::size_t want = std::exchange(sought_, false) ? kSeekBlock : kBlock;
  while (true) {
    ssize_t r = Sys().read(fd_, block, want);
    if (r >= 0) {
      rbuf_.append(block, std::size_t(r));
      kernelAt_ = rbase_ + std::int64_t(rbuf_.size());
      NoteEnd(std::size_t(r) < want);
      return r > 0 ? 1 : 0;
    }
    kernelAt_ = -1;
    int e = errno;
    if (e == EINTR || (prompts_ && CriticalRetry(e, false))) continue;
    Fail(MapErrno(e));
    return -1;
  }
}

void File::NoteEnd(bool shortRead) {
  // A regular file reads short only at its end; once that end is where the open found it, a
  // read for more would only return nothing.
  atEnd_ = shortRead && openedSize_ >= 0 && kernelAt_ >= openedSize_;
}

bool File::DropReadBuffer() {
  if (rbuf_.empty() && rpos_ == 0) return true;
  std::int64_t logical = rbase_ + std::int64_t(rpos_);
  std::int64_t kernel = rbase_ + std::int64_t(rbuf_.size());
  rbuf_.clear();
  rpos_ = 0;
  eofMark_ = false;
  if (logical != kernel) {
    kernelAt_ = -1;
    atEnd_ = false;
    if (Sys().lseek(fd_, off_t(logical), SEEK_SET) < 0) return Fail(MapErrno(errno));
    kernelAt_ = logical;
  }
  return true;
}

long File::ReadText(char* out, std::size_t n, std::string* line, std::size_t lineRoom) {
  const bool text = tr_ == Translation::Text;
  const std::size_t limit = line ? lineRoom : n;
  std::size_t got = 0;
  auto emit = [&](const char* p, std::size_t k) {
    if (line)
      line->append(p, k);
    else
      std::memcpy(out + got, p, k);
    got += k;
  };
  auto failed = [&] { return got ? long(got) : -1L; };
  while (got < limit && !eofMark_) {
    if (rpos_ >= rbuf_.size()) {
      int f = FillBuffer();
      if (f < 0) return failed();
      if (f == 0) break;
    }
    const char* p = rbuf_.data() + rpos_;
    const std::size_t avail = rbuf_.size() - rpos_;
    std::size_t want = std::min(avail, limit - got);
    if (!text) {
      bool newline = false;
      if (line) {
        if (const void* nl = std::memchr(p, '\n', want)) {
          want = std::size_t(static_cast<const char*>(nl) - p) + 1;
          newline = true;
        }
      }
      emit(p, want);
      rpos_ += want;
      if (newline) break;
      continue;
    }
    std::size_t k = 0;
    while (k < want && p[k] != '\r' && p[k] != '\x1A' && !(line && p[k] == '\n')) ++k;
    if (k) {
      emit(p, k);
      rpos_ += k;
      continue;
    }
    if (p[0] == '\x1A') {
      eofMark_ = true;  // the position stays on the 0x1A byte
      break;
    }
    if (p[0] == '\n') {
      emit(p, 1);
      ++rpos_;
      break;
    }
    // A CR: a line end when an LF follows, else kept as it is.
    if (avail < 2) {
      int f = FillBuffer();
      if (f < 0) return failed();
      if (f > 0) continue;
      emit("\r", 1);
      ++rpos_;
      continue;
    }
    if (p[1] == '\n') {
      emit("\n", 1);
      rpos_ += 2;
      if (line) break;
      continue;
    }
    emit("\r", 1);
    ++rpos_;
  }
  return long(got);
}

long File::Read(void* buf, std::size_t n) {
  if (fd_ < 0) return Fail(IoError::Other), -1;
  if (!wbuf_.empty() && !Flush()) return -1;
  if (n == 0) return 0;
  // A large binary read with nothing read ahead goes straight into the caller's buffer: through
  // the read-ahead buffer every byte was copied twice more.
  if (tr_ == Translation::Binary && rpos_ >= rbuf_.size() && n >= kBlock / 2 && !keptWhole_)
    return ReadDirect(static_cast<char*>(buf), n);
  return ReadText(static_cast<char*>(buf), n, nullptr, 0);
}

bool File::ReadToEnd(std::string& bytes) {
  const std::int64_t size = SizeWhenOpened();
  std::size_t block = size > 0 ? std::size_t(size) : kBlock;
  bytes.clear();
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + block);
    const long n = Read(bytes.data() + at, block);
    bytes.resize(at + std::size_t(n > 0 ? n : 0));
    if (n < 0) return false;
    if (n == 0) return true;
    block = kBlock;
  }
}

long File::ReadDirect(char* out, std::size_t n) {
  if (!rbuf_.empty()) {
    rbase_ += std::int64_t(rbuf_.size());
    rbuf_.clear();
    rpos_ = 0;
  }
  std::size_t got = 0;
  while (got < n && !atEnd_) {
    ssize_t r = Sys().read(fd_, out + got, n - got);
    if (r > 0) {
      const bool shortRead = std::size_t(r) < n - got;
      got += std::size_t(r);
      if (kernelAt_ >= 0) kernelAt_ += r;
      NoteEnd(shortRead);
      continue;
    }
    if (r == 0) {
      NoteEnd(true);
      break;
    }
    kernelAt_ = -1;
    int e = errno;
    if (e == EINTR || (prompts_ && CriticalRetry(e, false))) continue;
    Fail(MapErrno(e));
    return got ? long(got) : -1L;
  }
  return long(got);
}

bool File::ReadLine(std::string& line, std::size_t maxBytes) {
  line.clear();
  if (fd_ < 0) return Fail(IoError::Other);
  if (!wbuf_.empty() && !Flush()) return false;
  if (maxBytes < 2) return false;
  long got = ReadText(nullptr, 0, &line, maxBytes - 1);
  if (got <= 0) {
    line.clear();
    return false;
  }
  return true;
}

bool File::WriteAll(const char* data, std::size_t n) {
  kernelAt_ = -1;  // an appending write goes wherever the end is
  atEnd_ = false;
  while (n > 0) {
    ssize_t r = Sys().write(fd_, data, n);
    if (r < 0) {
      int e = errno;
      if (e == EINTR || (prompts_ && CriticalRetry(e, true))) continue;
      return Fail(MapErrno(e));
    }
    // A regular file takes fewer bytes only when the medium is full.
    if (std::size_t(r) < n) return Fail(IoError::DiskFull);
    data += r;
    n -= std::size_t(r);
  }
  return true;
}

long File::Write(const void* buf, std::size_t n) {
  if (fd_ < 0) return Fail(IoError::Other), -1;
  if (!DropReadBuffer()) return -1;
  const char* p = static_cast<const char*>(buf);
  if (tr_ == Translation::Binary) {
    if (wbuf_.empty() && n >= kBlock) return WriteAll(p, n) ? long(n) : -1;
    wbuf_.append(p, n);
  } else {
    std::size_t left = n;
    while (left > 0) {
      const void* nl = std::memchr(p, '\n', left);
      std::size_t k = nl ? std::size_t(static_cast<const char*>(nl) - p) : left;
      wbuf_.append(p, k);
      if (nl) {
        wbuf_ += "\r\n";
        ++k;
      }
      p += k;
      left -= k;
    }
  }
  if (wbuf_.size() >= kBlock && !Flush()) return -1;
  return long(n);
}

bool File::Flush() {
  if (fd_ < 0) return Fail(IoError::Other);
  if (wbuf_.empty()) return true;
  bool ok = WriteAll(wbuf_.data(), wbuf_.size());
  // Bytes that could not be written are dropped: writing them later would put them after
  // data that the caller wrote when it already knew of the failure.
  wbuf_.clear();
  return ok;
}

bool File::Seek(std::int64_t offset, Whence whence) {
  if (fd_ < 0) return Fail(IoError::Other);
  if (!Flush()) return false;
  eofMark_ = false;
  atEnd_ = false;  // a file that grew since is read on
  std::int64_t target = offset;
  if (whence == Whence::Current) {
    std::int64_t here = Tell();
    if (here < 0) return false;
    target = here + offset;
  }
  if (whence != Whence::End) {
    if (target < 0) return Fail(IoError::Other);
    // Stepping back within the block just read costs no system call.
    if (!rbuf_.empty() && target >= rbase_ && target <= rbase_ + std::int64_t(rbuf_.size())) {
      rpos_ = std::size_t(target - rbase_);
      return true;
    }
    // Nothing buffered and the kernel already there, as for a file just opened.
    if (rbuf_.empty() && kernelAt_ >= 0 && target == kernelAt_) return true;
  }
  keptWhole_ = false;  // somewhere the whole file read did not reach
  rbuf_.clear();
  rpos_ = 0;
  kernelAt_ = -1;
  off_t r = Sys().lseek(fd_, off_t(target), whence == Whence::End ? SEEK_END : SEEK_SET);
  if (r < 0) return Fail(MapErrno(errno));
  kernelAt_ = r;
  sought_ = true;
  return true;
}

bool File::KeepWhole(std::int64_t limit) {
  if (keptWhole_) return true;
  if (openedSize_ < 0 || openedSize_ > limit || !Seek(0)) return false;
  sought_ = false;  // the whole file is wanted, not a record
  int more;
  while ((more = FillBuffer()) > 0) {
  }
  if (more < 0 || std::int64_t(rbuf_.size()) != openedSize_) {
    Seek(0);
    return false;
  }
  keptWhole_ = true;
  return true;
}

std::int64_t File::Tell() {
  if (fd_ < 0) return Fail(IoError::Other), -1;
  if (!rbuf_.empty()) return rbase_ + std::int64_t(rpos_);
  if (append_) {
    // Every write goes to the end: that is where the next byte will stand.
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Fail(MapErrno(errno)), -1;
    return std::int64_t(st.st_size) + std::int64_t(wbuf_.size());
  }
  off_t cur = kernelAt_ >= 0 ? off_t(kernelAt_) : Sys().lseek(fd_, 0, SEEK_CUR);
  if (cur < 0) return Fail(MapErrno(errno)), -1;
  return std::int64_t(cur) + std::int64_t(wbuf_.size());
}

std::int64_t File::Size() {
  if (fd_ < 0) return Fail(IoError::Other), -1;
  if (!Flush()) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail(MapErrno(errno)), -1;
  return st.st_size;
}

bool File::Truncate(std::int64_t length) {
  if (fd_ < 0) return Fail(IoError::Other);
  if (!Flush() || !DropReadBuffer()) return false;
  while (Sys().ftruncate(fd_, off_t(length)) != 0) {
    int e = errno;
    if (e == EINTR) continue;
    return Fail(MapErrno(e));
  }
  return true;
}

bool File::Sync() {
  if (!Flush()) return false;
  // Never retried: after a failed fsync the kernel may already have dropped the dirty pages.
  if (Sys().fsync(fd_) != 0) return Fail(MapErrno(errno));
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  bool ok = Flush();
  int r = Sys().close(fd_);
  int e = errno;
  fd_ = -1;
  kernelAt_ = -1;
  openedSize_ = -1;
  keptWhole_ = false;
  rbuf_.clear();
  rpos_ = 0;
  eofMark_ = false;
  if (r != 0 && e != EINTR) return Fail(MapErrno(e));
  return ok;
}

File OpenWorkFile(const std::string& dosPath, OpenMode mode, Translation tr) {
  File f;
  f.Open(dosPath, mode, tr, true);
  return f;
}

std::optional<std::string> ForeignWorkFile(const std::string& dosPath) {
  std::optional<std::string> host = ToHostPath(dosPath);
  if (!host) return std::nullopt;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return host;
  return std::nullopt;
}

// ---- Whole-file operations ------------------------------------------------------------

IoError RemoveFile(const std::string& dosPath) {
  return Drives().For(dosPath).Remove(dosPath);
}

IoError detail::RemoveOnHost(const std::string& dosPath) {
  IoError err;
  std::optional<std::string> host = HostPathOrRetry(dosPath, err);
  if (!host) return err;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0)
    return errno == ENOENT ? MissingError(*host) : MapErrno(errno);
  if (S_ISDIR(st.st_mode)) return IoError::AccessDenied;
  if (Sys().unlink(host->c_str()) != 0) return MapErrno(errno);
  detail::ForgetParentListing(*host);
  return IoError::None;
}

IoError RenameFile(const std::string& fromDosPath, const std::string& toDosPath) {
  return Drives().For(fromDosPath).Rename(fromDosPath, toDosPath);
}

IoError detail::RenameOnHost(const std::string& fromDosPath, const std::string& toDosPath) {
  if (std::optional<IoError> refused = Drives().For(toDosPath).RefuseChange()) return *refused;
  IoError err;
  std::optional<std::string> from = HostPathOrRetry(fromDosPath, err);
  if (!from) return err;
  std::optional<std::string> to = HostPathOrRetry(toDosPath, err);
  if (!to) return err;
  struct stat st;
  if (::lstat(from->c_str(), &st) != 0)
    return errno == ENOENT ? MissingError(*from) : MapErrno(errno);
  if (*from == *to) return IoError::None;
  // DOS never replaces an existing name by renaming.
  if (::lstat(to->c_str(), &st) == 0) return IoError::Exists;
  if (Sys().rename(from->c_str(), to->c_str()) != 0)
    return errno == ENOENT ? MissingError(*to) : MapErrno(errno);
  detail::ForgetParentListing(*from);
  detail::ForgetParentListing(*to);
  return IoError::None;
}

bool FileExists(const std::string& dosPath) {
  return Drives().For(dosPath).IsFile(dosPath);
}

bool detail::IsFileOnHost(const std::string& dosPath) {
  std::optional<std::string> host = ToHostPath(dosPath);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& dosPath) {
  return Drives().For(dosPath).IsDirectory(dosPath);
}

bool detail::IsDirectoryOnHost(const std::string& dosPath) {
  std::optional<std::string> host = ToHostPath(dosPath);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StatFile(const std::string& dosPath, FileStatus& out) {
  return Drives().For(dosPath).Stat(dosPath, out);
}

bool detail::StatOnHost(const std::string& dosPath, FileStatus& out) {
  std::optional<std::string> host = ToHostPath(dosPath);
  if (!host) return false;
  detail::EntryInfo info;
  if (!detail::StatEntry(*host, BaseName(*host), true, info)) return false;
  out.size = info.size;
  out.mtime = info.mtime;
  out.dosDate = info.dosDate;
  out.dosTime = info.dosTime;
  out.attr = info.attr;
  return true;
}

// ---- ReplacementFile ------------------------------------------------------------------

std::string detail::FollowFileLinks(const std::string& hostPath) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  std::string path = hostPath;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(std::size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || std::size_t(n) >= target.size()) return path;
    target.resize(std::size_t(n));
    path = target[0] == '/' ? target : JoinHost(HostParent(path), target);
  }
  return path;
}

ReplacementFile::ReplacementFile(const std::string& targetDosPath, Translation tr, Links links)
    : target_(targetDosPath) {
  if (std::optional<IoError> refused = Drives().For(targetDosPath).RefuseChange()) {
    error_ = *refused;
    done_ = true;
    return;
  }
  IoError err;
  std::optional<std::string> host = HostPathOrRetry(targetDosPath, err);
  if (!host) {
    error_ = err;
    done_ = true;
    return;
  }
  if (links == Links::Follow) *host = detail::FollowFileLinks(*host);
  Begin(*host, tr);
}

ReplacementFile::ReplacementFile(const HostPath& target, Translation tr) {
  Begin(detail::FollowFileLinks(target.path), tr);
}

void ReplacementFile::Begin(const std::string& targetHost, Translation tr) {
  target_ = targetHost;
  dirHost_ = detail::HostParent(targetHost);
  struct stat old;
  bool hadTarget = ::stat(targetHost.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // Hidden, so that a directory search never shows a half-written file.
  std::string stem(1, '.');
  stem += BaseName(targetHost).substr(0, 64);
  stem += '.';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = detail::JoinHost(dirHost_, stem + TempSuffix());
    int fd = Sys().open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      int e = errno;
      if (e == EEXIST || e == EINTR || CriticalRetry(e, true)) continue;
      error_ = e == ENOENT ? IoError::PathNotFound : MapErrno(e);
      done_ = true;
      return;
    }
    if (hadTarget) ::fchmod(fd, old.st_mode & 07777);
    tempHost_ = temp;
    file_.Adopt(fd, tr);
    detail::ForgetParentListing(temp);
    return;
  }
  error_ = IoError::Exists;
  done_ = true;
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Abandon() {
  file_.wbuf_.clear();  // never to be written
  file_.CloseQuietly();
  if (!tempHost_.empty()) Sys().unlink(tempHost_.c_str());
  detail::ForgetParentListing(tempHost_);
  done_ = true;
}

bool ReplacementFile::Commit() {
  if (done_) return false;
  // A write that failed earlier lost bytes, even if the caller went on writing.
  if (!file_.ok() || file_.error() != IoError::None) {
    error_ = file_.error() == IoError::None ? IoError::Other : file_.error();
    Abandon();
    return false;
  }
  if (!file_.Sync() || !file_.Close()) {
    error_ = file_.error();
    Abandon();
    return false;
  }
  if (Sys().rename(tempHost_.c_str(), target_.c_str()) != 0) {
    error_ = MapErrno(errno);
    Abandon();
    return false;
  }
  done_ = true;
  detail::ForgetParentListing(target_);
  int dfd = Sys().open(dirHost_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) {
    error_ = MapErrno(errno);
    return false;
  }
  bool synced = Sys().fsync(dfd) == 0;
  int e = errno;
  Sys().close(dfd);
  if (!synced) {
    error_ = MapErrno(e);
    return false;
  }
  return true;
}

}  // namespace tovik::platform
