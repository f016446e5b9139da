/*
 * Raises real signals in the test process and checks what StopSignals recorded, then reads the
 * dispositions back from the kernel once the object is gone. A StopSignals works for as long as
 * its scope lasts, so the inner block marks the point where the earlier handlers must be back.
 * raise returns only after the handler has run, so the next line can read the counts.
 */
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace tovik::platform {
namespace {

struct sigaction DispositionOf(int signo) {
  struct sigaction sa {};
  sigaction(signo, nullptr, &sa);
  return sa;
}

void SetHandler(int signo, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

volatile sig_atomic_t earlierHandlerRan = 0;
void EarlierHandler(int) {
  earlierHandlerRan = 1;
}

TEST(StopSignals, EachStopSignalIsCountedAndTheFirstKept) {
  StopSignals stop;
  EXPECT_EQ(stop.First(), 0);
  EXPECT_EQ(stop.Count(), 0);
  raise(SIGTERM);
  EXPECT_EQ(stop.First(), SIGTERM);
  EXPECT_EQ(stop.Count(), 1);
  raise(SIGINT);
  raise(SIGHUP);
  raise(SIGINT);
  EXPECT_EQ(stop.First(), SIGTERM);
  // SIGTERM, SIGINT, SIGHUP and SIGINT again make 4: a repeated signal counts too.
  EXPECT_EQ(stop.Count(), 4);
  // An interrupted poll or wait must come back to the caller, not be restarted.
  for (int signo : {SIGINT, SIGTERM, SIGHUP})
    EXPECT_EQ(DispositionOf(signo).sa_flags & SA_RESTART, 0) << signo;
}

TEST(StopSignals, TheDispositionsBeforeComeBack) {
  SetHandler(SIGINT, EarlierHandler);
  SetHandler(SIGTERM, SIG_DFL);
  SetHandler(SIGHUP, SIG_IGN);
  {
    StopSignals stop;
    raise(SIGINT);
    // Ignored when the program started (nohup), it stays ignored.
    raise(SIGHUP);
    EXPECT_EQ(stop.First(), SIGINT);
    EXPECT_EQ(stop.Count(), 1);
    EXPECT_EQ(earlierHandlerRan, 0);
  }
  EXPECT_EQ(DispositionOf(SIGINT).sa_handler, EarlierHandler);
  EXPECT_EQ(DispositionOf(SIGTERM).sa_handler, SIG_DFL);
  EXPECT_EQ(DispositionOf(SIGHUP).sa_handler, SIG_IGN);
  raise(SIGINT);
  EXPECT_EQ(earlierHandlerRan, 1);
  // Back to the defaults, so that neither EarlierHandler nor the ignored SIGHUP outlives this
  // test.
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGHUP, SIG_DFL);

  // A new one starts from nothing.
  StopSignals again;
  EXPECT_EQ(again.First(), 0);
  EXPECT_EQ(again.Count(), 0);
}

}  // namespace
}  // namespace tovik::platform
