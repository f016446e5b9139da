// A few threads kept for a whole pass that take numbered tasks side by side with the thread
// that hands them out, which consumes the results in order: reading the files of a directory
// is mostly waiting on the kernel, and the kernel serves several readers at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::platform {

class WorkerThreads {
 public:
  // `count` threads, started by the first set of tasks (a pass over disk images hands out
  // none); with none, every task is the caller's own.
  explicit WorkerThreads(unsigned count) : count_(count) {}
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  unsigned count() const { return count_; }
  // One fewer than this process's share of the processors it may run on, at most `most`: the
  // share of one of `sharers` processes that run side by side.
  static unsigned Available(unsigned most, unsigned sharers = 1);

  // Tasks 0 .. n-1, taken by the workers in rising order while the caller walks through them
  // with TakeOrWait, or takes its share with RunAll. Only one set of tasks at a time; it ends
  // (no task starts any more, and every task begun has returned) when this object goes, so
  // that what the tasks write to may go right after it.
  class Tasks {
   public:
    Tasks(WorkerThreads& threads, std::size_t n, std::function<void(std::size_t)> task);
    ~Tasks();
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    // True when task `i` was still untaken, or a worker's run of it threw: it is now the
    // caller's, to do in its own way. False once a worker has done it (waiting for that as
    // long as it runs): its results stand, written before it returned.
    bool TakeOrWait(std::size_t i);
    // Does the tasks that are still untaken, side by side with the workers, then waits for
    // the rest; a task that threw on a worker is done again here, and what it throws here
    // goes on. For results wanted all at once: one wait for the set instead of one a task.
    void RunAll();

   private:
    WorkerThreads& threads_;
  };

 private:
  enum : std::uint32_t { kFree, kWorking, kDone, kCallers, kThrew };
  void Start();
  void Work();
  bool Join(std::uint64_t& seen);
  void RunTasks();

  // A pass hands out sets of tasks in quick succession: an idle worker watches for the next
  // one a while before it sleeps, since waking a thread costs its waker more than most tasks.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<unsigned> sleeping_{0};
  std::atomic<std::uint64_t> generation_{0};  // sets of tasks handed out so far
  std::atomic<bool> open_{false};             // workers may still join the current set
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> active_{0};  // workers inside the current set
  // The current set: its size, task and each task's state.
  std::size_t n_ = 0;
  std::function<void(std::size_t)> task_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> state_;
  std::size_t stateRoom_ = 0;
  std::atomic<std::size_t> next_{0};
  unsigned count_;
  std::vector<std::thread> threads_;
};

}  // namespace tovik::platform
