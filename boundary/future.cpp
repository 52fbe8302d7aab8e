#include "boundary/future.h"

#include "platform/async/timer.h"
#include "platform/async/wake_batch.h"
#include "platform/http/curl_loop.h"

namespace velmora::ffi {

void Scheduler::wake() noexcept {
  std::unique_lock lock(mutex_);
  switch (state_) {
    case State::Set: {
      auto callback = std::exchange(callback_, nullptr);
      uint64_t data = data_;
      state_ = State::Empty;
      lock.unlock();
      async::deliver_wake(callback, data, VELMORA_POLL_WAKE);
      return;
    }
    case State::Empty:
      state_ = State::Waked;
      return;
    case State::Parked:
      state_ = State::Waked;
      notify_parked();
      return;
    case State::Waked:
    case State::Cancelled:
      return;
  }
}

void Scheduler::notify_parked() noexcept {
  if (parked_) parked_->notify_all();
}

void Scheduler::store(ContinuationCallback callback, uint64_t data) noexcept {
  std::unique_lock lock(mutex_);
  switch (state_) {
    case State::Empty:
      state_ = State::Set;
      callback_ = callback;
      data_ = data;
      return;
    case State::Waked:
      state_ = State::Empty;
      lock.unlock();
      callback(data, VELMORA_POLL_WAKE);
      return;
    case State::Cancelled:
    case State::Parked:  // a thread blocks in wait meanwhile: this poll is answered, not kept
      lock.unlock();
      callback(data, VELMORA_POLL_READY);
      return;
    case State::Set: {
      // Two polls overlapped: the earlier one is answered so it is not lost.
      auto previous = std::exchange(callback_, callback);
      auto previous_data = std::exchange(data_, data);
      lock.unlock();
      previous(previous_data, VELMORA_POLL_READY);
      return;
    }
  }
}

void Scheduler::cancel() noexcept {
  std::unique_lock lock(mutex_);
  auto previous = std::exchange(state_, State::Cancelled);
  notify_parked();
  if (previous == State::Set) {
    auto callback = std::exchange(callback_, nullptr);
    uint64_t data = data_;
    lock.unlock();
    callback(data, VELMORA_POLL_READY);
  }
}

bool Scheduler::cancelled() const noexcept {
  std::lock_guard lock(mutex_);
  return state_ == State::Cancelled;
}

bool Scheduler::enter_wait() noexcept {
  std::unique_lock lock(mutex_);
  if (state_ == State::Cancelled) return false;
  if (!parked_) parked_ = std::make_unique<std::condition_variable>();
  ++waiters_;
  if (state_ == State::Set) {
    // A poll's continuation still waits: it is answered so it is not lost.
    state_ = State::Empty;
    auto callback = std::exchange(callback_, nullptr);
    const uint64_t data = data_;
    lock.unlock();
    callback(data, VELMORA_POLL_READY);
  }
  return true;
}

Scheduler::Parked Scheduler::park_until(std::chrono::steady_clock::time_point deadline) noexcept {
  std::unique_lock lock(mutex_);
  while (state_ == State::Set) {
    // A poll from another thread stored its continuation meanwhile: answered, not lost.
    auto callback = std::exchange(callback_, nullptr);
    const uint64_t data = data_;
    state_ = State::Empty;
    lock.unlock();
    callback(data, VELMORA_POLL_READY);
    lock.lock();
  }
  if (state_ == State::Empty) state_ = State::Parked;
  while (state_ == State::Parked) {
    if (parked_->wait_until(lock, deadline) == std::cv_status::timeout && state_ == State::Parked) {
      state_ = State::Empty;
      return Parked::TimedOut;
    }
  }
  if (state_ == State::Cancelled) return Parked::Cancelled;
  state_ = State::Empty;  // Waked, or another waiter took the wake (Empty): poll again
  return Parked::Woken;
}

void Scheduler::leave_wait() noexcept {
  std::lock_guard lock(mutex_);
  if (--waiters_ == 0 && state_ == State::Cancelled) parked_->notify_all();
}

void Scheduler::await_no_waiters() noexcept {
  std::unique_lock lock(mutex_);
  if (parked_) parked_->wait(lock, [&] { return waiters_ == 0; });
}

bool FutureBase::run_until_waiting() noexcept {
  std::lock_guard lock(operation_mutex_);
  run();
  return finished();
}

namespace {

// What every poll and wait does first: in a child of fork(), the runtime's
// threads start again and the exchanges inherited in flight fail, so that an
// operation never waits for a thread that does not exist; and the wakes a
// batch left pending are delivered.
void before_polling() noexcept {
  async::TimerThread::resume_after_fork();
  http::CurlLoop::abandon_inherited();
  async::deliver_pending_wakes();
}

}  // namespace

void FutureBase::poll(ContinuationCallback callback, uint64_t data) noexcept {
  before_polling();
  if (scheduler_->cancelled() || run_until_waiting()) {
    callback(data, VELMORA_POLL_READY);
    return;
  }
  scheduler_->store(callback, data);
}

int8_t FutureBase::wait(std::chrono::milliseconds timeout) noexcept {
  before_polling();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A free from another thread deletes this future; its scheduler lives on
  // until the wait has left it.
  const std::shared_ptr<Scheduler> scheduler = scheduler_;
  if (!scheduler->enter_wait()) return VELMORA_POLL_READY;
  int8_t result = VELMORA_POLL_READY;
  for (;;) {
    if (run_until_waiting()) break;
    const auto parked = scheduler->park_until(deadline);
    if (parked == Scheduler::Parked::Woken) continue;
    if (parked == Scheduler::Parked::TimedOut) result = VELMORA_POLL_WAKE;
    break;
  }
  scheduler->leave_wait();
  return result;
}

void FutureBase::free() noexcept {
  cancel();
  scheduler_->await_no_waiters();  // a blocked wait leaves before the future goes
  {
    std::lock_guard lock(operation_mutex_);
    drop();
  }
  delete this;
}

void report_cancelled(CallStatus* status) noexcept {
  status->code = VELMORA_CALL_CANCELLED;
  status->error_buf = ByteBuffer{0, 0, nullptr};
}

}  // namespace velmora::ffi
