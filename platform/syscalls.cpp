#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tovik::platform {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int RealOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}
ssize_t RealRead(int fd, void* buf, size_t n) {
  return ::read(fd, buf, n);
}
ssize_t RealWrite(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
off_t RealLseek(int fd, off_t off, int whence) {
  return ::lseek(fd, off, whence);
}
int RealFtruncate(int fd, off_t len) {
  return ::ftruncate(fd, len);
}
int RealFsync(int fd) {
  return ::fsync(fd);
}
int RealClose(int fd) {
  return ::close(fd);
}
int RealRename(const char* from, const char* to) {
  return std::rename(from, to);
}
int RealUnlink(const char* path) {
  return ::unlink(path);
}

constexpr SysCalls kReal{RealOpen,      RealOpenAt, RealRead,  RealWrite,  RealLseek,
                         RealFtruncate, RealFsync,  RealClose, RealRename, RealUnlink};

}  // namespace

SysCalls& Sys() {
  static SysCalls table = kReal;
  return table;
}

const SysCalls& RealSysCalls() {
  return kReal;
}

bool SysCallsAreReal() {
  const SysCalls& t = Sys();
  return t.open == kReal.open && t.openat == kReal.openat && t.read == kReal.read &&
         t.write == kReal.write && t.lseek == kReal.lseek && t.ftruncate == kReal.ftruncate &&
         t.fsync == kReal.fsync && t.close == kReal.close && t.rename == kReal.rename &&
         t.unlink == kReal.unlink;
}

}  // namespace tovik::platform
