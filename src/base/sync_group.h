// Group flushing: several threads that each need their writes on disk share
// flushes instead of running one each. A flush that starts after a caller's
// writes covers them, so a caller that arrives while one runs waits for the
// next one, which it may share with every other caller that arrived
// meanwhile. With N threads flushing after each batch, the file system sees
// about one flush per round instead of N.
//
// Example:
//   base::SyncGroup group([dir] { return base::SyncFileSystem(dir); });
//   ... write files ...
//   TW_TRY_STATUS(group.Sync());  // they are on disk now
#ifndef TIDEWELL_BASE_SYNC_GROUP_H_
#define TIDEWELL_BASE_SYNC_GROUP_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/error.h"

namespace base {

class SyncGroup {
 public:
  explicit SyncGroup(std::function<Status()> flush);

  // Returns once a flush that started after this call has succeeded, or
  // with the error of a flush this call ran itself. A failed flush covers
  // nobody: its waiters go on to flush again.
  Status Sync();

 private:
  const std::function<Status()> flush_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  uint64_t requested_ = 0;  // calls so far, each one a ticket
  uint64_t covered_ = 0;    // tickets whose writes a flush has made durable
  bool running_ = false;
};

}  // namespace base

#endif  // TIDEWELL_BASE_SYNC_GROUP_H_
