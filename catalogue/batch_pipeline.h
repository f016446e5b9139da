// Inside catalogue/: work on records handed from the reading thread to others. Reading and
// taking apart a card costs about as much as writing it out, so the two go side by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::catalogue::detail {

// Hands items in batches to consumers that each run in a thread of their own, every consumer
// seeing every item in order. The next batch fills while the consumers work on the last one;
// the items' storage is reused from batch to batch, so memory stays bounded.
template <typename Item>
class BatchPipeline {
 public:
  using Consumer = std::function<void(const Item&)>;

  explicit BatchPipeline(std::vector<Consumer> consumers) : consumers_(std::move(consumers)) {
    filling_.resize(kBatchItems);
    handed_.resize(kBatchItems);
    for (std::size_t k = 0; k < consumers_.size(); ++k)
      threads_.emplace_back([this, k] { Work(k); });
  }
  ~BatchPipeline() {
    Drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // `fill` writes the next item into storage that held an earlier one.
  template <typename Fill>
  void Add(Fill&& fill) {
    fill(filling_[filled_++]);
    if (filled_ == kBatchItems) HandOver();
  }

  // Returns when every item added so far has been through every consumer.
  void Drain() {
    if (filled_ > 0) HandOver();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  static constexpr std::size_t kBatchItems = 512;

  void HandOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return busy_ == 0; });
    std::swap(filling_, handed_);
    handedCount_ = filled_;
    filled_ = 0;
    busy_ = consumers_.size();
    ++batches_;
    lock.unlock();
    changed_.notify_all();
  }

  void Work(std::size_t k) {
    std::uint64_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return batches_ > done || stopping_; });
      if (batches_ == done) return;
      done = batches_;
      lock.unlock();
      for (std::size_t i = 0; i < handedCount_; ++i) consumers_[k](handed_[i]);
      lock.lock();
      if (--busy_ == 0) changed_.notify_all();
    }
  }

  std::vector<Consumer> consumers_;
  std::vector<Item> filling_;  // the adding thread's
  std::size_t filled_ = 0;
  std::vector<Item> handed_;  // the consumers' while busy_
  std::size_t handedCount_ = 0;
  std::size_t busy_ = 0;       // consumers not yet through the handed batch
  std::uint64_t batches_ = 0;  // handed so far
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace tovik::catalogue::detail
