#include "console/poll_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

nanoseconds fakeNow{0};
nanoseconds FakeNow() {
  return fakeNow;
}

// The calls at which a pacer of 4 ms polls, given the clock at each call.
std::vector<int> PollingCalls(const std::vector<int>& clockMs) {
  fakeNow = nanoseconds{0};
  PollPacer pacer(milliseconds(4), &FakeNow);
  std::vector<int> polled;
  for (std::size_t i = 0; i < clockMs.size(); ++i) {
    fakeNow = milliseconds(clockMs[i]);
    if (pacer.Due()) polled.push_back(int(i));
  }
  return polled;
}

TEST(PollPacerTest, PollsAtTheFirstCallThenOncePerInterval) {
  struct Case {
    const char* what;
    std::vector<int> clockMs;
    std::vector<int> polled;
  } cases[] = {
      {"a tight loop polls once until the interval has passed", {0, 0, 0, 1, 3, 4, 4, 7, 8},
       {0, 5, 8}},
      {"calls further apart than the interval all poll", {0, 5, 10, 20, 100}, {0, 1, 2, 3, 4}},
      {"the interval counts from the last poll, not from the last call", {10, 13, 15, 17, 19},
       {0, 2, 4}},
      {"a clock that starts at zero still polls at once", {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PollingCalls(c.clockMs), c.polled);
  }
}

// A key is answered at once by the user's measure: a million calls within one interval poll
// once, and the first call after it polls.
TEST(PollPacerTest, ManyCallsWithinAnIntervalPollOnceAndTheNextIntervalIsMet) {
  fakeNow = milliseconds(50);
  PollPacer pacer(milliseconds(4), &FakeNow);
  int polls = 0;
  for (int i = 0; i < 1000000; ++i) polls += pacer.Due() ? 1 : 0;
  EXPECT_EQ(polls, 1);
  fakeNow += milliseconds(4);
  EXPECT_TRUE(pacer.Due());
}

TEST(PollPacerTest, TheCoarseClockMovesForward) {
  const nanoseconds first = platform::CoarseMonotonicTime();
  EXPECT_GT(first.count(), 0);
  EXPECT_GE(platform::CoarseMonotonicTime(), first);
}

}  // namespace
}  // namespace tovik
