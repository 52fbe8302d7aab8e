// Runs one library operation on the calling thread to its end, a deadline or
// Ctrl-C. The operation is polled the way a foreign caller's loop does: a
// wake from the library's threads only marks it runnable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/async/task.h"
#include "platform/async/wait.h"

namespace velmora::cli {

using Clock = std::chrono::steady_clock;

// SIGINT sets a flag that the driver reads between waits; installed once by main.
void install_interrupt_handler();
bool interrupt_requested();

struct DriveOptions {
  std::optional<Clock::time_point> deadline;
  bool interruptible = true;
  // Called about ten times a second while the operation waits.
  std::function<void(Clock::duration elapsed)> on_tick;
};

enum class DriveEnd { finished, timed_out, interrupted };

template <class T>
struct Driven {
  DriveEnd end = DriveEnd::finished;
  std::optional<T> value;  // only when finished
};

namespace detail {

class FlagWaker final : public async::Waker {
 public:
  void wake() noexcept override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }
  // Waits until woken or for at most timeout; clears the wake.
  void wait_for(Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

inline constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace detail

// Drives task until it finishes. Past the deadline or on Ctrl-C the task is
// destroyed where it waits, which releases everything it held.
template <class T>
Driven<T> drive(async::Task<T> task, const DriveOptions& options = {}) {
  auto waker = std::make_shared<detail::FlagWaker>();
  async::WaitContext context(waker);
  std::optional<async::Task<T>> running(std::move(task));
  running->frame().promise().context = &context;
  context.suspended_at(running->frame(), nullptr);
  const auto started = Clock::now();
  for (;;) {
    while (auto frame = context.take_resumable()) {
      frame.resume();
      if (running->frame().done()) return {DriveEnd::finished, running->take()};
    }
    if (options.interruptible && interrupt_requested()) return {DriveEnd::interrupted, std::nullopt};
    const auto now = Clock::now();
    if (options.deadline && now >= *options.deadline) return {DriveEnd::timed_out, std::nullopt};
    if (options.on_tick) options.on_tick(now - started);
    auto pause = std::chrono::duration_cast<Clock::duration>(detail::kTick);
    if (options.deadline) pause = std::min(pause, *options.deadline - now);
    waker->wait_for(pause);
  }
}

}  // namespace velmora::cli
