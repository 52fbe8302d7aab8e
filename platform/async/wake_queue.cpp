#include "platform/async/wake_queue.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace velmora::async {

WakeQueue& WakeQueue::instance() {
  // Never destroyed: the loop thread may still queue wakes while the process exits.
  static WakeQueue* queue = [] {
    auto* made = new WakeQueue();
    pthread_atfork(nullptr, nullptr, [] { WakeQueue::instance().start_afresh_in_child(); });
    return made;
  }();
  return *queue;
}

void WakeQueue::start_afresh_in_child() noexcept {
  // Only the forking thread exists in the child: a lock held by another
  // thread at the fork would never be released, and the parent's wakes name
  // the parent's polls. The inherited descriptor is the parent's signal.
  new (&mutex_) std::mutex();
  queued_.clear();
  head_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void WakeQueue::open_locked() noexcept {
  if (fd_ < 0) fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

int WakeQueue::fd() noexcept {
  std::lock_guard lock(mutex_);
  open_locked();
  if (fd_ >= 0 && head_ < queued_.size()) {
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
  }
  return fd_;
}

void WakeQueue::continuation(uint64_t token, int8_t result) noexcept {
  const QueuedWake wake{token, result, {}};
  instance().push(std::span(&wake, 1));
}

void WakeQueue::push(std::span<const QueuedWake> wakes) noexcept {
  if (wakes.empty()) return;
  std::lock_guard lock(mutex_);
  const bool was_empty = head_ == queued_.size();
  queued_.insert(queued_.end(), wakes.begin(), wakes.end());
  if (!was_empty) return;
  open_locked();
  if (fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
  }
}

uint32_t WakeQueue::drain(QueuedWake* out, uint32_t capacity) noexcept {
  std::lock_guard lock(mutex_);
  const auto count = static_cast<uint32_t>(std::min<std::size_t>(capacity, queued_.size() - head_));
  std::copy_n(queued_.begin() + static_cast<std::ptrdiff_t>(head_), count, out);
  head_ += count;
  if (head_ == queued_.size()) {
    queued_.clear();
    head_ = 0;
    uint64_t value;
    if (fd_ >= 0) [[maybe_unused]] auto got = ::read(fd_, &value, sizeof value);
  }
  return count;
}

}  // namespace velmora::async
