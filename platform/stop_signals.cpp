#include "platform/stop_signals.h"

namespace tovik::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler only, which runs with the other stop signals blocked.
volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t signalCount = 0;

extern "C" void NoteStopSignal(int signo) {
  if (firstSignal == 0) firstSignal = signo;
  signalCount = signalCount + 1;
}

}  // namespace

StopSignals::StopSignals() {
  firstSignal = 0;
  signalCount = 0;
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = 0;  // no SA_RESTART
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
}

int StopSignals::First() const {
  return firstSignal;
}

int StopSignals::Count() const {
  return signalCount;
}

}  // namespace tovik::platform
