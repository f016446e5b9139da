#include "platform/worker_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tovik::platform {
namespace {

// Every task of every set is done once, by a worker or by the caller, and what a worker wrote
// is there when TakeOrWait says it was done: over sets of every size in a row, with no
// worker, one, and several.
TEST(WorkerThreads, EachTaskOnceAndItsResultSeenInOrder) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    WorkerThreads threads(workers);
    EXPECT_EQ(threads.count(), workers);
    std::size_t byCaller = 0, byWorkers = 0;
    for (std::size_t n : {0u, 1u, 2u, 7u, 100u, 3u, 1000u, 1u}) {
      std::vector<std::atomic<int>> runs(n);
      std::vector<std::size_t> results(n, 0);
      {
        WorkerThreads::Tasks tasks(threads, n, [&](std::size_t i) {
          runs[i].fetch_add(1);
          results[i] = i * i + 1;
        });
        for (std::size_t i = 0; i < n; ++i) {
          if (tasks.TakeOrWait(i)) {
            ++byCaller;
            EXPECT_EQ(runs[i].load(), 0) << i;
            results[i] = i * i + 1;
          } else {
            ++byWorkers;
            ASSERT_EQ(runs[i].load(), 1) << i;
            ASSERT_EQ(results[i], i * i + 1) << i;
          }
        }
      }
      for (std::size_t i = 0; i < n; ++i) EXPECT_LE(runs[i].load(), 1) << i;
    }
    if (workers == 0) {
      EXPECT_EQ(byWorkers, 0u);
    }
  }
}

// RunAll leaves every task done once, the caller's share and the workers' alike, and runs again
// on the caller what threw on a worker, so that a task that always throws reaches the caller.
TEST(WorkerThreads, RunAllDoesEveryTaskOnceAndRethrowsOnTheCaller) {
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    WorkerThreads threads(workers);
    for (std::size_t n : {0u, 1u, 5u, 300u}) {
      std::vector<std::atomic<int>> runs(n);
      WorkerThreads::Tasks(threads, n, [&](std::size_t i) { runs[i].fetch_add(1); }).RunAll();
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << n << " " << i;
    }
    std::atomic<int> thrown{0};
    EXPECT_THROW(WorkerThreads::Tasks(threads, 50,
                                      [&](std::size_t i) {
                                        if (i == 17) {
                                          thrown.fetch_add(1);
                                          throw std::runtime_error("no memory");
                                        }
                                      })
                     .RunAll(),
                 std::runtime_error);
    EXPECT_GE(thrown.load(), 1);
    EXPECT_LE(thrown.load(), 2);  // once on a worker at most, then on the caller
  }
}

// A caller that stops half-way (an error ends the walk) leaves no task running once the set
// is gone: its storage may go at once, which the sanitizer build would catch otherwise.
TEST(WorkerThreads, NoTaskRunsAfterItsSetIsGone) {
  WorkerThreads threads(4);
  for (int round = 0; round < 50; ++round) {
    auto results = std::make_unique<std::vector<int>>(500, 0);
    std::atomic<int> started{0};
    try {
      WorkerThreads::Tasks tasks(threads, results->size(), [&](std::size_t i) {
        started.fetch_add(1);
        (*results)[i] = 1;
      });
      for (std::size_t i = 0; i < 10; ++i) tasks.TakeOrWait(i);
      throw std::runtime_error("stopped");
    } catch (const std::runtime_error&) {
    }
    const int startedAtEnd = started.load();
    int written = 0;
    for (int r : *results) written += r;
    EXPECT_EQ(written, startedAtEnd);
    results.reset();
    EXPECT_EQ(started.load(), startedAtEnd);
  }
}

// A task that throws on a worker is handed to the caller, as one never taken: a failure such as
// a failed allocation then happens where the caller can see it.
TEST(WorkerThreads, ATaskThatThrewIsTheCallers) {
  WorkerThreads threads(2);
  std::vector<std::atomic<int>> runs(200);
  WorkerThreads::Tasks tasks(threads, runs.size(), [&](std::size_t i) {
    runs[i].fetch_add(1);
    if (i % 3 == 0) throw std::runtime_error("no memory");
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const int before = runs[i].load();
    const bool callers = tasks.TakeOrWait(i);
    if (i % 3 == 0) {
      EXPECT_TRUE(callers) << i;  // untaken, or thrown on a worker
    } else if (!callers) {
      EXPECT_EQ(runs[i].load(), 1) << i;
    }
    EXPECT_LE(before, 1);
  }
}

std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The threads start with the first set of tasks: a pass that hands out none (a disk image is
// read by the caller alone) starts none.
TEST(WorkerThreads, ThreadsStartWithTheFirstSet) {
  const std::size_t before = ThreadsOfThisProcess();
  WorkerThreads threads(3);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  WorkerThreads::Tasks(threads, 10, [](std::size_t) {}).RunAll();
  EXPECT_EQ(ThreadsOfThisProcess(), before + 3);
}

// No workers on a single processor: the caller does every task, with nothing to hand over.
TEST(WorkerThreads, AvailableKeepsOneProcessorForTheCaller) {
  EXPECT_LE(WorkerThreads::Available(3), 3u);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(WorkerThreads::Available(8), 0u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  const int cpus = CPU_COUNT(&before);
  EXPECT_EQ(WorkerThreads::Available(100), unsigned(cpus - 1));
  // Processes side by side share the processors: each takes one fewer than its share.
  EXPECT_EQ(WorkerThreads::Available(100, unsigned(cpus)), 0u);
  if (cpus >= 4) {
    EXPECT_EQ(WorkerThreads::Available(100, 2), unsigned(cpus / 2 - 1));
  }
}

}  // namespace
}  // namespace tovik::platform
