/*
 * Runs one detached thread per process that sleeps until the earliest deadline in a map keyed by
 * deadline then ticket. When entries fall due, the thread removes them and fires their signals
 * outside the lock inside a WakeBatch. schedule, cancel and pending share that map under mutex_,
 * and a new earliest deadline wakes the thread. After a fork, the atfork handler rebuilds the lock
 * and condition variable, and start_in_this_process starts a fresh thread when the recorded
 * generation differs from fork_generation().
 */
#include "platform/async/timer.h"

#include <pthread.h>

#include <new>
#include <thread>
#include <vector>

#include "platform/async/fork_generation.h"

#include "platform/async/wake_batch.h"

namespace velmora::async {

namespace {
// Lets the atfork handler and resume_after_fork reach the timer without calling instance(), which
// would create it.
std::atomic<TimerThread*> made{nullptr};
}  // namespace

TimerThread& TimerThread::instance() {
  // Never destroyed: the thread may still wait on it while the process exits.
  static TimerThread* timer = new TimerThread();
  timer->start_in_this_process();
  return *timer;
}

void TimerThread::resume_after_fork() noexcept {
  if (TimerThread* timer = made.load(std::memory_order_acquire)) timer->start_in_this_process();
}

TimerThread::TimerThread() : generation_(fork_generation()) {
  made.store(this, std::memory_order_release);
  // In a child only the forking thread exists: a lock the timer thread held
  // at the fork would never be released.
  pthread_atfork(nullptr, nullptr, [] {
    TimerThread* timer = made.load(std::memory_order_relaxed);
    new (&timer->mutex_) std::mutex();
    new (&timer->changed_) std::condition_variable();
  });
  std::thread([this] { run(); }).detach();
}

void TimerThread::start_in_this_process() noexcept {
  const uint64_t now = fork_generation();
  // The unlocked check keeps the common path free of the mutex; the check under the lock makes two
  // racing callers start only one thread.
  if (generation_.load(std::memory_order_acquire) == now) [[likely]] return;
  std::lock_guard lock(mutex_);
  if (generation_.load(std::memory_order_relaxed) == now) return;
  try {
    std::thread([this] { run(); }).detach();
    // The generation is stored only after the thread starts, so a failed start leaves it stale and
    // the next call retries.
    generation_.store(now, std::memory_order_release);
  } catch (...) {
    // No thread: the next use tries again.
  }
}

uint64_t TimerThread::schedule(Clock::time_point deadline, std::shared_ptr<WaitSignal> signal) {
  std::lock_guard lock(mutex_);
  uint64_t ticket = next_ticket_++;
  // The ticket keeps two waits with the same deadline as separate keys; the thread is notified
  // only when the new entry is earlier than the one it sleeps for.
  bool earliest = deadlines_.empty() || deadline < deadlines_.begin()->first.first;
  deadlines_.emplace(std::pair{deadline, ticket}, std::move(signal));
  if (earliest) changed_.notify_one();
  return ticket;
}

void TimerThread::cancel(Clock::time_point deadline, uint64_t ticket) noexcept {
  std::lock_guard lock(mutex_);
  // Erasing an entry that already fired finds no key and does nothing.
  deadlines_.erase(std::pair{deadline, ticket});
}

std::size_t TimerThread::pending() const {
  std::lock_guard lock(mutex_);
  return deadlines_.size();
}

void TimerThread::run() {
  std::vector<std::shared_ptr<WaitSignal>> due;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (deadlines_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
      due.push_back(std::move(deadlines_.begin()->second));
      deadlines_.erase(deadlines_.begin());
    }
    if (!due.empty()) {
      lock.unlock();
      {
        WakeBatch batch;
        for (auto& signal : due) signal->fire();  // wakes run here, outside the lock
      }
      // Runs before relocking, so wakes the caller's poll did not take are not left waiting while
      // this thread sleeps.
      deliver_pending_wakes();
      due.clear();
      lock.lock();
      continue;
    }
    changed_.wait_until(lock, deadlines_.begin()->first.first);
  }
}

Clock::time_point deadline_after(std::chrono::milliseconds delay) noexcept {
  auto now = Clock::now();
  // Time left until time_point::max; a delay at least this long saturates instead of overflowing
  // now + delay.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return delay >= room ? Clock::time_point::max() : now + delay;
}

}  // namespace velmora::async
