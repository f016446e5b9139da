// Fault injection into platform/'s file calls: the nth call of a kind fails with a chosen errno.
// Tests of any subsystem may use it; only one SysFaults may exist at a time.
#pragma once

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/syscalls.h"

namespace tovik::testing {

enum class SysCall { Open, Read, Write, Lseek, Ftruncate, Fsync, Close, Rename, Unlink, kCount };

class SysFaults {
 public:
  SysFaults() {
    if (Active()) throw std::logic_error("one SysFaults at a time");
    Active() = this;
    auto& sys = platform::Sys();
    sys.open = [](const char* p, int f, mode_t m) {
      return Hit(SysCall::Open) ? -1 : Real().open(p, f, m);
    };
    sys.openat = [](int d, const char* p, int f, mode_t m) {
      return Hit(SysCall::Open) ? -1 : Real().openat(d, p, f, m);
    };
    sys.read = [](int fd, void* b, size_t n) -> ssize_t {
      return Hit(SysCall::Read) ? -1 : Real().read(fd, b, n);
    };
    sys.write = [](int fd, const void* b, size_t n) -> ssize_t {
      if (Active()->shortWriteAt_ == ++Active()->shortWrites_ && n > 1) {
        return Real().write(fd, b, n / 2);
      }
      return Hit(SysCall::Write) ? -1 : Real().write(fd, b, n);
    };
    sys.lseek = [](int fd, off_t o, int w) -> off_t {
      return Hit(SysCall::Lseek) ? -1 : Real().lseek(fd, o, w);
    };
    sys.ftruncate = [](int fd, off_t l) {
      return Hit(SysCall::Ftruncate) ? -1 : Real().ftruncate(fd, l);
    };
    sys.fsync = [](int fd) { return Hit(SysCall::Fsync) ? -1 : Real().fsync(fd); };
    sys.close = [](int fd) {
      // A failing close still releases the descriptor, as the kernel does.
      if (Hit(SysCall::Close)) {
        int e = errno;
        Real().close(fd);
        errno = e;
        return -1;
      }
      return Real().close(fd);
    };
    sys.rename = [](const char* a, const char* b) {
      return Hit(SysCall::Rename) ? -1 : Real().rename(a, b);
    };
    sys.unlink = [](const char* p) { return Hit(SysCall::Unlink) ? -1 : Real().unlink(p); };
  }
  ~SysFaults() {
    platform::Sys() = platform::RealSysCalls();
    Active() = nullptr;
  }
  SysFaults(const SysFaults&) = delete;
  SysFaults& operator=(const SysFaults&) = delete;

  // Calls number nth .. nth + times - 1 of `call`, counted from now (1 = the next), fail.
  void FailAt(SysCall call, int nth, int err, int times = 1) {
    Slot& s = slots_[int(call)];
    s.count = 0;
    s.failFrom = nth;
    s.failTo = nth + times - 1;
    s.err = err;
  }
  // The nth write from now writes only half of its bytes.
  void ShortWriteAt(int nth) {
    shortWrites_ = 0;
    shortWriteAt_ = nth;
  }
  // Calls of `call` since the last FailAt for it (or since construction).
  int Count(SysCall call) const { return slots_[int(call)].count; }

 private:
  struct Slot {
    int count = 0, failFrom = 0, failTo = -1, err = 0;
  };
  static SysFaults*& Active() {
    static SysFaults* active = nullptr;
    return active;
  }
  static const platform::SysCalls& Real() { return platform::RealSysCalls(); }
  static bool Hit(SysCall call) {
    Slot& s = Active()->slots_[int(call)];
    ++s.count;
    if (s.count < s.failFrom || s.count > s.failTo) return false;
    errno = s.err;
    return true;
  }

  Slot slots_[int(SysCall::kCount)];
  int shortWrites_ = 0, shortWriteAt_ = 0;
};

}  // namespace tovik::testing
