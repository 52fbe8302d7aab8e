#include "platform/async/wake_batch.h"

#include <pthread.h>

#include <atomic>
#include <new>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/async/wake_queue.h"

namespace velmora::async {
namespace {

struct Call {
  Continuation callback;
  uint64_t data;
  int8_t result;
};

// A thread's batch; its vectors are reused, so a batch allocates nothing once warm.
struct Batch {
  std::vector<Call> calls;
  std::vector<QueuedWake> queued;
  std::vector<Call> rest;
};

// The batch open on this thread (none open: null).
thread_local Batch* open_batch = nullptr;

// Calls a closed batch left for the caller's next poll.
struct Pending {
  std::mutex mutex;
  std::vector<Call> calls;
  std::atomic<bool> any{false};
};

Pending& pending() {
  // Never destroyed: loop threads outlive static destruction.
  static Pending* p = [] {
    auto* made = new Pending();
    // In a child only the forking thread exists; the wakes stay for its polls.
    pthread_atfork(nullptr, nullptr, [] { new (&pending().mutex) std::mutex(); });
    return made;
  }();
  return *p;
}

}  // namespace

void deliver_wake(Continuation callback, uint64_t data, int8_t result) noexcept {
  if (open_batch != nullptr) {
    open_batch->calls.push_back(Call{callback, data, result});
    return;
  }
  callback(data, result);
}

void deliver_pending_wakes() noexcept {
  Pending& p = pending();
  if (!p.any.load(std::memory_order_acquire)) return;
  std::vector<Call> calls;
  {
    std::lock_guard lock(p.mutex);
    calls.swap(p.calls);
    p.any.store(false, std::memory_order_relaxed);
  }
  for (const Call& c : calls) c.callback(c.data, c.result);
}

WakeBatch::WakeBatch() noexcept {
  thread_local Batch batch;
  open_batch = &batch;
}

WakeBatch::~WakeBatch() {
  Batch& batch = *std::exchange(open_batch, nullptr);
  auto& [calls, queued, rest] = batch;
  if (calls.empty()) return;
  const Call* first_foreign = nullptr;
  for (const Call& c : calls) {
    if (c.callback == &WakeQueue::continuation) {
      queued.push_back(QueuedWake{c.data, c.result, {}});
    } else if (first_foreign == nullptr) {
      first_foreign = &c;
    } else {
      rest.push_back(c);
    }
  }
  if (!queued.empty()) WakeQueue::instance().push(queued);
  if (!rest.empty()) {
    Pending& p = pending();
    std::lock_guard lock(p.mutex);
    p.calls.insert(p.calls.end(), rest.begin(), rest.end());
    p.any.store(true, std::memory_order_release);
  }
  // The first wake may run the caller at once (on a shared core); its next
  // poll takes the rest.
  if (first_foreign != nullptr) first_foreign->callback(first_foreign->data, first_foreign->result);
  calls.clear();
  queued.clear();
  rest.clear();
}

}  // namespace velmora::async
