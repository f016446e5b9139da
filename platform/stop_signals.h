// SIGINT, SIGTERM and SIGHUP as requests to stop once the work at hand is done: for a program
// without a screen that must never stop halfway through writing a file.
#pragma once

#include <signal.h>

namespace tovik::platform {

// One at a time: the counts are the process's, and a new StopSignals starts them at zero. The
// handlers do not restart interrupted calls, so a poll() or a wait returns early (EINTR) when
// a signal arrives. A signal that the process inherited as ignored (nohup) stays ignored.
class StopSignals {
 public:
  StopSignals();  // installs the handlers; the ones before come back when it goes
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int First() const;  // the first stop signal that arrived, 0 while none
  int Count() const;  // how many arrived

 private:
  struct sigaction previous_[3];
};

}  // namespace tovik::platform
