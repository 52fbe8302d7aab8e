// Runs tasks on the test's own thread, the way a foreign caller's event loop
// drives futures: a wake from any thread only marks its task runnable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/async/task.h"

namespace velmora::testing {

// Runs coroutine tasks only on the thread that calls run_runnable or run_until, while wakes may
// come from any thread. spawn wraps a task in a typed entry, keeps it alive in entries_, and
// queues a raw pointer to it in the shared runnable queue. A wake through the entry's waker only
// queues that pointer again and notifies the condition variable. The runner later pops the pointer
// and steps the entry, resuming whatever frames its wait context lists.
class TaskRunner {
  struct Entry;

 public:
  // A task started by spawn; its value once done.
  template <class T>
  class Spawned {
   public:
    bool done() const { return entry_->done; }
    T& value() {
      if (!entry_->done) throw std::logic_error("the task has not finished");
      return static_cast<Typed<T>&>(*entry_).value.value();
    }
    // Destroys the task wherever it is suspended, as cancelling a future does.
    void cancel() { entry_->cancel(); }

   private:
    friend class TaskRunner;
    explicit Spawned(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  template <class T>
  Spawned<T> spawn(async::Task<T> task) {
    auto entry = std::make_shared<Typed<T>>(std::move(task), shared_from_waker());
    entries_.push_back(entry);
    // Queued so that the first run_runnable starts the task; nothing of the task runs inside
    // spawn.
    mark_runnable(entry.get());
    return Spawned<T>(entry);
  }

  // Runs what can run, waiting for wakes, until done() holds; false on timeout.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      run_runnable();
      if (done()) return true;
      std::unique_lock lock(waker_->mutex);
      // The predicate is checked under the lock before sleeping, so a wake that lands after
      // run_runnable emptied the queue is not lost. On timeout, the result is whatever done() says
      // at the deadline.
      if (!waker_->changed.wait_until(lock, deadline, [&] { return !waker_->runnable.empty(); })) return done();
    }
  }
  // Runs what can run now, without waiting for anything.
  void run_runnable() {
    for (;;) {
      Entry* next = nullptr;
      {
        std::lock_guard lock(waker_->mutex);
        if (waker_->runnable.empty()) return;
        next = waker_->runnable.front();
        waker_->runnable.pop_front();
      }
      // step runs outside the lock, so a frame that wakes its own entry or another entry while
      // resuming can push to the queue without deadlocking.
      next->step();
    }
  }
  bool all_done() const {
    for (const auto& e : entries_)
      if (!e->done && !e->cancelled) return false;
    return true;
  }
  bool run_all(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_until([this] { return all_done(); }, timeout);
  }

  // Spawns task and runs until it is done.
  template <class T>
  T run(async::Task<T> task) {
    auto spawned = spawn(std::move(task));
    if (!run_until([&] { return spawned.done(); })) throw std::runtime_error("the task did not finish in time");
    return std::move(spawned.value());
  }

 private:
  struct SharedWaker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry*> runnable;
  };

  class EntryWaker final : public async::Waker {
   public:
    EntryWaker(std::shared_ptr<SharedWaker> shared, Entry* entry) : shared_(std::move(shared)), entry_(entry) {}
    // Repeated wakes can queue the same entry several times; a step on an entry that is already
    // done or cancelled returns at once.
    void wake() noexcept override {
      {
        std::lock_guard lock(shared_->mutex);
        if (entry_ != nullptr) shared_->runnable.push_back(entry_);
      }
      shared_->changed.notify_all();
    }
    void detach() {
      std::lock_guard lock(shared_->mutex);
      // Erases every queued copy of the pointer and nulls it, so a later wake through a waker the
      // context still holds queues nothing and the queue never points at a destroyed entry.
      std::erase(shared_->runnable, std::exchange(entry_, nullptr));
    }

   private:
    std::shared_ptr<SharedWaker> shared_;
    Entry* entry_;
  };

  struct Entry {
    virtual ~Entry() = default;
    virtual void step() = 0;
    virtual void cancel() = 0;
    bool done = false;
    bool cancelled = false;
  };

  template <class T>
  struct Typed final : Entry {
    Typed(async::Task<T> t, std::shared_ptr<SharedWaker> shared)
        : task(std::move(t)), waker(std::make_shared<EntryWaker>(std::move(shared), this)), context(waker) {
      // Points the top frame's promise at this context and records that frame as suspended, so the
      // first take_resumable yields it and the task starts.
      task->frame().promise().context = &context;
      context.suspended_at(task->frame(), nullptr);
    }
    ~Typed() override { waker->detach(); }
    void step() override {
      if (done || cancelled) return;
      // Loops while the context has frames to resume; if none is left and the task is unfinished,
      // the entry sits idle until its waker queues it again.
      while (auto frame = context.take_resumable()) {
        frame.resume();
        if (task->frame().done()) {
          if constexpr (std::is_void_v<T>) {
            task->take();
            value.emplace(true);
          } else {
            value.emplace(task->take());
          }
          task.reset();
          done = true;
          return;
        }
      }
    }
    void cancel() override {
      cancelled = true;
      task.reset();
    }
    // Declaration order matters here: waker must be built before context, which is initialised
    // from it.
    std::optional<async::Task<T>> task;
    std::shared_ptr<EntryWaker> waker;
    async::WaitContext context;
    // A void task records true here once it finishes.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  };

  std::shared_ptr<SharedWaker> shared_from_waker() { return waker_; }
  void mark_runnable(Entry* entry) {
    std::lock_guard lock(waker_->mutex);
    waker_->runnable.push_back(entry);
  }

  std::shared_ptr<SharedWaker> waker_ = std::make_shared<SharedWaker>();
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace velmora::testing
