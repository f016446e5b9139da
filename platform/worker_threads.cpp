#include "platform/worker_threads.h"

#include <sched.h>

#include <algorithm>
#include <limits>

namespace tovik::platform {

WorkerThreads::WorkerThreads(unsigned count) {
  threads_.reserve(count);
  for (unsigned k = 0; k < count; ++k) threads_.emplace_back([this] { Work(); });
}

WorkerThreads::~WorkerThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

unsigned WorkerThreads::Available(unsigned most) {
  cpu_set_t set;
  unsigned cpus = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return cpus > 1 ? std::min(cpus - 1, most) : 0;
}

void WorkerThreads::Work() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return generation_ != seen || stopping_; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    RunTasks();
    lock.lock();
    if (--inTasks_ == 0) changed_.notify_all();
  }
}

void WorkerThreads::RunTasks() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= n_) return;
    std::uint8_t expected = kFree;
    if (!state_[i].compare_exchange_strong(expected, kWorking, std::memory_order_acquire))
      continue;  // the caller took it
    task_(i);
    state_[i].store(kDone, std::memory_order_release);
    state_[i].notify_all();
  }
}

WorkerThreads::Tasks::Tasks(WorkerThreads& threads, std::size_t n,
                            std::function<void(std::size_t)> task)
    : threads_(threads) {
  WorkerThreads& w = threads_;
  if (n > w.stateRoom_) {
    w.state_.reset(new std::atomic<std::uint8_t>[n]);
    w.stateRoom_ = n;
  }
  for (std::size_t i = 0; i < n; ++i) w.state_[i].store(kFree, std::memory_order_relaxed);
  w.n_ = n;
  w.task_ = std::move(task);
  w.next_.store(0, std::memory_order_relaxed);
  if (w.threads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(w.mutex_);
    w.inTasks_ = w.count();
    ++w.generation_;
  }
  w.changed_.notify_all();
}

WorkerThreads::Tasks::~Tasks() {
  WorkerThreads& w = threads_;
  // No task starts any more; the workers leave once the ones they began are done.
  w.next_.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_relaxed);
  if (!w.threads_.empty()) {
    std::unique_lock<std::mutex> lock(w.mutex_);
    w.changed_.wait(lock, [&] { return w.inTasks_ == 0; });
  }
  w.task_ = nullptr;
  w.n_ = 0;
}

bool WorkerThreads::Tasks::TakeOrWait(std::size_t i) {
  std::atomic<std::uint8_t>& state = threads_.state_[i];
  std::uint8_t seen = kFree;
  if (state.compare_exchange_strong(seen, kCallers, std::memory_order_acquire)) return true;
  while (seen == kWorking) {
    state.wait(kWorking, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
  }
  return false;
}

}  // namespace tovik::platform
