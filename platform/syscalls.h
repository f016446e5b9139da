// The file calls that platform/ makes, in one replaceable table: tests inject faults here.
#pragma once

#include <sys/types.h>

namespace tovik::platform {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t off, int whence);
  int (*ftruncate)(int fd, off_t len);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};

// The table in force; starts with the real calls. Tests assign members and restore them.
SysCalls& Sys();
// The real calls, for restoring.
const SysCalls& RealSysCalls();
// No call swapped out: what reads through the table may then do so from other threads too.
bool SysCallsAreReal();

}  // namespace tovik::platform
