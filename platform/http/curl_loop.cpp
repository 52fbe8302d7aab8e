#include "platform/http/curl_loop.h"

#include <pthread.h>

#include <new>
#include <thread>
#include <utility>

#include "platform/async/fork_generation.h"
#include "platform/async/wake_batch.h"

namespace velmora::http {
namespace {

// How long the loop sleeps when nothing happens; any submit or libcurl
// timer wakes it sooner.
constexpr int kIdleWaitMs = 60'000;

// Easy handles kept for reuse: enough for a busy client, few enough to bound
// what idle handles hold.
constexpr std::size_t kMaxSpareEasies = 256;

// Connections to one host at a time; more exchanges wait inside libcurl for a
// connection, so that a burst of requests cannot open thousands of sockets.
constexpr long kMaxHostConnections = 64;

// The loop of one process of a fork, or why it could not start. Never
// destroyed: exchanges may still run on it while the process exits.
struct ProcessLoop {
  uint64_t generation;
  std::expected<CurlLoop*, std::string> loop;
};

struct Loops {
  std::mutex mutex;  // made afresh in a child: a thread holding it at the fork is gone
  std::atomic<ProcessLoop*> current{nullptr};
};

Loops& loops() {
  static Loops* all = [] {
    auto* made = new Loops();
    pthread_atfork(nullptr, nullptr, [] { new (&loops().mutex) std::mutex(); });
    return made;
  }();
  return *all;
}

}  // namespace

std::expected<CurlLoop*, std::string> CurlLoop::start() {
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(std::string("libcurl could not be initialised: ") + curl_easy_strerror(code));
  }
  // The bundle libcurl was built with is the operating system's trust store.
  std::string bundle;
  if (CURL* probe = curl_easy_init()) {
    char* path = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) bundle = path;
    curl_easy_cleanup(probe);
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return std::unexpected(std::string("libcurl could not create a multi handle"));
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  try {
    // Never destroyed: exchanges may still run on it while the process exits.
    auto* loop = new CurlLoop(multi, std::move(bundle));
    std::thread([loop] {
      pthread_setname_np(pthread_self(), "velmora-http");  // for profilers and the stall benchmark
      loop->run();
    }).detach();
    return loop;
  } catch (const std::exception& e) {
    curl_multi_cleanup(multi);
    return std::unexpected(std::string("the HTTP event loop thread could not be started: ") + e.what());
  }
}

const std::expected<CurlLoop*, std::string>& CurlLoop::instance() {
  Loops& all = loops();
  const uint64_t generation = async::fork_generation();
  ProcessLoop* current = all.current.load(std::memory_order_acquire);
  if (current != nullptr && current->generation == generation) [[likely]] return current->loop;
  ProcessLoop* inherited = nullptr;
  {
    std::lock_guard lock(all.mutex);
    current = all.current.load(std::memory_order_relaxed);
    if (current != nullptr && current->generation == generation) return current->loop;
    inherited = current;
    current = new ProcessLoop{generation, start()};
    all.current.store(current, std::memory_order_release);
  }
  // Outside the lock: abandoning wakes the operations that waited on it.
  if (inherited != nullptr && inherited->loop) (*inherited->loop)->abandon_all();
  return current->loop;
}

void CurlLoop::abandon_inherited() noexcept {
  ProcessLoop* current = loops().current.load(std::memory_order_acquire);
  if (current != nullptr && current->generation != async::fork_generation()) instance();
}

void CurlLoop::abandon_all() noexcept {
  // Only the thread that replaced this loop gets here, once; the loop's own
  // thread does not exist in this process.
  async::WakeBatch batch;
  for (auto& transfer : queue_) transfer->abandon_after_fork();
  for (auto& transfer : starting_) transfer->abandon_after_fork();
  for (auto& [easy, transfer] : running_) transfer->abandon_after_fork();
}

CurlLoop::CurlLoop(CURLM* multi, std::string default_ca_bundle) noexcept
    : multi_(multi), default_ca_bundle_(std::move(default_ca_bundle)) {}

void CurlLoop::submit(std::shared_ptr<CurlTransfer> transfer) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(transfer));
  }
  // A loop that is not asleep finds the transfer before it next sleeps, so
  // only a sleeping loop is woken, and only once.
  if (sleeping_.exchange(false)) curl_multi_wakeup(multi_);
}

bool CurlLoop::queue_empty() {
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

void CurlLoop::run() noexcept {
  for (;;) {
    {
      // The completions of one iteration wake their callers once.
      async::WakeBatch batch;
      start_queued();
      int running = 0;
      curl_multi_perform(multi_, &running);
      finish_done();
    }
    // Announce the sleep before the last look at the queue: a submit either
    // lands before that look or sees the announcement and wakes the loop.
    sleeping_.store(true);
    if (queue_empty()) {
      async::deliver_pending_wakes();  // what no caller's poll took before the loop sleeps
      curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
    }
    sleeping_.store(false);
  }
}

void CurlLoop::start_queued() noexcept {
  {
    std::lock_guard lock(queue_mutex_);
    starting_.swap(queue_);
  }
  for (auto& transfer : starting_) {
    bool fresh = false;
    CURL* easy = take_easy(fresh);
    if (easy == nullptr) {
      transfer->finish(nullptr, CURLE_OUT_OF_MEMORY);
      continue;
    }
    transfer->configure(easy, fresh);
    if (CURLMcode code = curl_multi_add_handle(multi_, easy); code != CURLM_OK) {
      transfer->finish(easy, CURLE_FAILED_INIT);
      give_back(easy);
      continue;
    }
    running_.emplace(easy, std::move(transfer));
  }
  starting_.clear();
}

void CurlLoop::finish_done() noexcept {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    curl_multi_remove_handle(multi_, easy);
    auto found = running_.find(easy);
    if (found == running_.end()) continue;
    std::shared_ptr<CurlTransfer> transfer = std::move(found->second);
    running_.erase(found);
    transfer->finish(easy, result);
    give_back(easy);
  }
}

CURL* CurlLoop::take_easy(bool& fresh) noexcept {
  fresh = spare_easies_.empty();
  if (fresh) return curl_easy_init();
  CURL* easy = spare_easies_.back();
  spare_easies_.pop_back();
  return easy;
}

void CurlLoop::give_back(CURL* easy) noexcept {
  if (easy == nullptr) return;
  // Not reset (the next transfer sets what differs), but detached from its
  // share: a spare handle must keep no client's pool alive.
  curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
  if (spare_easies_.size() >= kMaxSpareEasies) {
    curl_easy_cleanup(easy);
    return;
  }
  spare_easies_.push_back(easy);
}

}  // namespace velmora::http
