#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/async/wake_batch.h"
#include "platform/async/wake_queue.h"

namespace velmora::testing {
namespace {

// Continuations as a caller writes them: counts calls per token and thread.
struct Calls {
  static inline std::mutex mutex;
  static inline std::map<uint64_t, int> count;
  static inline std::vector<std::thread::id> threads;
  static void continuation(uint64_t data, int8_t) {
    std::lock_guard lock(mutex);
    ++count[data];
    threads.push_back(std::this_thread::get_id());
  }
};

// One iteration's completions: the first caller continuation runs when the
// batch closes, the rest wait for a poll (here, another thread's) and each
// runs exactly once; the wake queue's wakes are queued together.
TEST(WakeBatch, OneWakePerBatchAndTheRestForTheNextPoll) {
  async::QueuedWake drained[64];
  while (async::WakeQueue::instance().drain(drained, 64) > 0) {
  }
  Calls::count.clear();
  Calls::threads.clear();
  std::thread::id gatherer;
  std::thread loop([&] {
    gatherer = std::this_thread::get_id();
    async::WakeBatch batch;
    for (uint64_t token = 0; token < 10; ++token) {
      async::deliver_wake(&Calls::continuation, token, 1);
      async::deliver_wake(&async::WakeQueue::continuation, 100 + token, 1);
    }
    EXPECT_TRUE(Calls::count.empty()) << "nothing runs while the batch is open";
  });
  loop.join();
  EXPECT_EQ(Calls::count, (std::map<uint64_t, int>{{0, 1}})) << "the first wake ran when the batch closed";

  std::vector<std::thread> pollers;
  for (int i = 0; i < 4; ++i) pollers.emplace_back([] { async::deliver_pending_wakes(); });
  for (auto& t : pollers) t.join();
  std::map<uint64_t, int> once;
  for (uint64_t token = 0; token < 10; ++token) once[token] = 1;
  EXPECT_EQ(Calls::count, once) << "each pending wake ran exactly once";
  EXPECT_EQ(Calls::threads.front(), gatherer);

  const uint32_t n = async::WakeQueue::instance().drain(drained, 64);
  ASSERT_EQ(n, 10u);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(drained[i].token, 100 + i) << "queued in order";
}

TEST(WakeBatch, WithoutABatchAWakeRunsAtOnce) {
  Calls::count.clear();
  async::deliver_wake(&Calls::continuation, 7, 0);
  EXPECT_EQ(Calls::count, (std::map<uint64_t, int>{{7, 1}}));
}

}  // namespace
}  // namespace velmora::testing
