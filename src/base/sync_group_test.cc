#include "base/sync_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base {
namespace {

// Each of 8 threads writes (a counter) and syncs, 50 times. Every Sync must
// return only after a flush that began after that thread's write, and the
// threads must share flushes.
TEST(SyncGroupTest,
     EveryCallerIsCoveredByAFlushStartedAfterItAndFlushesAreShared) {
  std::atomic<int> written{0};
  std::atomic<int> flushes{0};
  std::atomic<int> durable{0};  // writes a finished flush saw
  SyncGroup group([&]() -> Status {
    const int seen = written.load();
    ++flushes;
    // Long enough that the other threads arrive while it runs, even where
    // sleeps are coarse (the Windows test binary runs under Wine).
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int now = durable.load();
    while (now < seen && !durable.compare_exchange_weak(now, seen)) {
    }
    return {};
  });
  constexpr int kThreads = 8, kRounds = 50;
  std::atomic<int> uncovered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        const int mine = ++written;
        ASSERT_TRUE(group.Sync());
        if (durable.load() < mine) ++uncovered;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(uncovered.load(), 0);
  EXPECT_LT(flushes.load(), kThreads * kRounds);
  EXPECT_GE(flushes.load(), kRounds);
}

// A failed flush covers nobody: its runner gets the error, and a caller
// that waited on it flushes again.
TEST(SyncGroupTest, AFailedFlushIsReportedAndCoversNobody) {
  int calls = 0;
  SyncGroup group([&]() -> Status {
    ++calls;
    if (calls == 1) return Fail("syncfs: input/output error");
    return {};
  });
  Status first = group.Sync();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "syncfs: input/output error");
  EXPECT_TRUE(group.Sync());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace base
