// A closable FIFO queue between threads, with a fixed capacity.
#ifndef TIDEWELL_FEEDSYNC_QUEUE_H_
#define TIDEWELL_FEEDSYNC_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace feedsync {

template <typename T>
class Queue {
 public:
  explicit Queue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends `value`, waiting while the queue is full. False (and `value`
  // dropped) once the queue is closed.
  bool Put(T value) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // No more Puts; what is queued can still be taken.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  // The oldest value, waiting while the queue is empty and open; nullopt
  // once it is closed and drained.
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return value;
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace feedsync

#endif  // TIDEWELL_FEEDSYNC_QUEUE_H_
