// The process's wake queue: continuations recorded as (token, result) instead
// of foreign code running on the library's threads, and an eventfd that is
// readable while any are queued, for a binding's own event loop to watch.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace velmora::async {

struct QueuedWake {
  uint64_t token;
  int8_t result;
  uint8_t reserved[7];
};

class WakeQueue {
 public:
  // The process-wide queue, made on first use and never destroyed.
  static WakeQueue& instance();

  // The descriptor, made on first use; -1 if it cannot be made. A child after
  // fork gets a descriptor of its own.
  int fd() noexcept;
  // The continuation that binds a future to this queue.
  static void continuation(uint64_t token, int8_t result) noexcept;
  // Queues wakes in order; signals only when the queue was empty.
  void push(std::span<const QueuedWake> wakes) noexcept;
  // Moves up to capacity wakes into out, oldest first; resets the descriptor
  // once the queue is empty.
  uint32_t drain(QueuedWake* out, uint32_t capacity) noexcept;

 private:
  WakeQueue() = default;
  void open_locked() noexcept;
  void start_afresh_in_child() noexcept;

  std::mutex mutex_;
  std::vector<QueuedWake> queued_;  // taken from head_ onwards
  std::size_t head_ = 0;
  int fd_ = -1;
};

}  // namespace velmora::async
