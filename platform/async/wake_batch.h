// Wakes gathered while one thread ends many waits in a row (an iteration of
// the HTTP loop, a round of the timer): the waiting caller is woken once for
// the batch instead of once per wait, so that two threads do not take turns
// per completion. A poll on the caller's thread delivers the wakes still
// pending; the thread that gathered them delivers whatever nobody took before
// it sleeps.
#pragma once

#include <cstdint>

namespace velmora::async {

using Continuation = void (*)(uint64_t data, int8_t result);

// Calls callback(data, result) now, or adds it to the batch open on this thread.
void deliver_wake(Continuation callback, uint64_t data, int8_t result) noexcept;

// Calls the continuations that batches left pending, on this thread, with no
// lock held; each is called exactly once, by whichever thread takes it.
void deliver_pending_wakes() noexcept;

// Opens a batch on this thread until destroyed. Closing it queues the wake
// queue's wakes in one push (one signal), calls the first other continuation
// and leaves the rest pending for the caller's next poll.
class WakeBatch {
 public:
  WakeBatch() noexcept;
  ~WakeBatch();
  WakeBatch(const WakeBatch&) = delete;
  WakeBatch& operator=(const WakeBatch&) = delete;
};

}  // namespace velmora::async
