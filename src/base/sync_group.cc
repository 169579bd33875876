#include "base/sync_group.h"

#include <utility>

namespace base {

SyncGroup::SyncGroup(std::function<Status()> flush)
    : flush_(std::move(flush)) {}

Status SyncGroup::Sync() {
  std::unique_lock lock(mu_);
  const uint64_t ticket = ++requested_;
  while (covered_ < ticket) {
    if (running_) {
      done_cv_.wait(lock);
      continue;
    }
    // Every ticket given out so far was given after its writes: this flush
    // covers them all.
    running_ = true;
    const uint64_t covers = requested_;
    lock.unlock();
    Status flushed = flush_();
    lock.lock();
    running_ = false;
    if (flushed && covers > covered_) covered_ = covers;
    done_cv_.notify_all();
    if (!flushed) return flushed;
  }
  return {};
}

}  // namespace base
