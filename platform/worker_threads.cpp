#include "platform/worker_threads.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

namespace tovik::platform {

namespace {

// About the time between two sets of a pass, and far less than a directory takes to read.
constexpr std::chrono::microseconds kWatchBeforeSleep{500};
// How long the caller watches a task under way before it sleeps until the task is done.
constexpr std::chrono::microseconds kWatchForTask{200};

}  // namespace

void WorkerThreads::Start() {
  threads_.reserve(count_);
  try {
    for (unsigned k = 0; k < count_; ++k) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No more threads may be had: the ones there are do the work, or the caller alone.
  }
  count_ = unsigned(threads_.size());
}

WorkerThreads::~WorkerThreads() {
  stopping_.store(true);
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

unsigned WorkerThreads::Available(unsigned most, unsigned sharers) {
  cpu_set_t set;
  unsigned cpus = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  const unsigned share = cpus / std::max(sharers, 1u);
  return share > 1 ? std::min(share - 1, most) : 0;
}

void WorkerThreads::Work() {
  std::uint64_t seen = 0;
  const auto ready = [&] {
    return stopping_.load() || (open_.load() && generation_.load() != seen);
  };
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
    while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (!ready()) {
      std::unique_lock<std::mutex> lock(mutex_);
      sleeping_.fetch_add(1);
      wake_.wait(lock, ready);
      sleeping_.fetch_sub(1);
    }
    if (stopping_.load()) return;
    if (!Join(seen)) continue;
    if (sleeping_.load() > 0 && next_.load(std::memory_order_relaxed) < n_) wake_.notify_one();
    RunTasks();
    active_.fetch_sub(1);
  }
}

// Enters the set that is open, unless it closed in the meantime: a set whose end has seen no
// worker inside stays untouched by them.
bool WorkerThreads::Join(std::uint64_t& seen) {
  const std::uint64_t generation = generation_.load();
  active_.fetch_add(1);
  if (!open_.load() || generation_.load() != generation) {
    active_.fetch_sub(1);
    return false;
  }
  seen = generation;
  return true;
}

void WorkerThreads::RunTasks() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= n_) return;
    std::uint32_t expected = kFree;
    if (!state_[i].compare_exchange_strong(expected, kWorking, std::memory_order_acquire))
      continue;  // the caller took it
    std::uint32_t done = kDone;
    try {
      task_(i);
    } catch (...) {
      done = kThrew;  // the caller does it again, and meets what it throws where it can
    }
    state_[i].store(done, std::memory_order_release);
    state_[i].notify_one();
  }
}

WorkerThreads::Tasks::Tasks(WorkerThreads& threads, std::size_t n,
                            std::function<void(std::size_t)> task)
    : threads_(threads) {
  WorkerThreads& w = threads_;
  if (n > w.stateRoom_) {
    w.state_.reset(new std::atomic<std::uint32_t>[n]);
    w.stateRoom_ = n;
  }
  for (std::size_t i = 0; i < n; ++i) w.state_[i].store(kFree, std::memory_order_relaxed);
  w.n_ = n;
  w.task_ = std::move(task);
  w.next_.store(0, std::memory_order_relaxed);
  if (w.threads_.empty() && w.count_ > 0) w.Start();
  if (w.count_ == 0) return;
  w.generation_.fetch_add(1);
  w.open_.store(true);
  if (w.sleeping_.load() > 0) {
    { std::lock_guard<std::mutex> lock(w.mutex_); }
    w.wake_.notify_one();
  }
}

WorkerThreads::Tasks::~Tasks() {
  WorkerThreads& w = threads_;
  // No task starts any more; the workers inside leave once the tasks they began are done.
  w.next_.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_relaxed);
  w.open_.store(false);
  while (w.active_.load() > 0) std::this_thread::yield();
  w.task_ = nullptr;
  w.n_ = 0;
}

void WorkerThreads::Tasks::RunAll() {
  WorkerThreads& w = threads_;
  for (;;) {
    const std::size_t i = w.next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= w.n_) break;
    std::uint32_t expected = kFree;
    if (w.state_[i].compare_exchange_strong(expected, kCallers, std::memory_order_acquire))
      w.task_(i);
  }
  for (std::size_t i = 0; i < w.n_; ++i)
    if (TakeOrWait(i)) w.task_(i);
}

bool WorkerThreads::Tasks::TakeOrWait(std::size_t i) {
  std::atomic<std::uint32_t>& state = threads_.state_[i];
  std::uint32_t seen = kFree;
  if (state.compare_exchange_strong(seen, kCallers, std::memory_order_acquire)) return true;
  // Most tasks end within microseconds: sleeping until one does would cost a switch of threads
  // both ways for each.
  const auto until = std::chrono::steady_clock::now() + kWatchForTask;
  while (seen == kWorking && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    seen = state.load(std::memory_order_acquire);
  }
  while (seen == kWorking) {
    state.wait(kWorking, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
  }
  return seen == kThrew;
}

}  // namespace tovik::platform
