// The background loop that carries libcurl transfers: one thread with one
// multi handle, fed through a queue and woken with curl_multi_wakeup. It only
// moves bytes and reports completions; what a transfer sends and what its
// completion means belong to the transfer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::http {

// One exchange as the loop runs it. The loop keeps a reference from submit
// until finish, so a transfer outlives whoever gave up waiting for it.
class CurlTransfer {
 public:
  virtual ~CurlTransfer() = default;
  // On the loop thread, before the transfer starts. Easy handles are reused
  // without a reset, so every option that differs between transfers is set
  // each time; those that never differ only when the handle is fresh.
  virtual void configure(CURL* easy, bool fresh) = 0;
  // On the loop thread, once, when the transfer has ended with result.
  virtual void finish(CURL* easy, CURLcode result) noexcept = 0;
  // Instead of finish, once, in a child of fork() when the transfer was in
  // flight at the fork: the child cannot continue its parent's exchanges.
  virtual void abandon_after_fork() noexcept = 0;
};

class CurlLoop {
 public:
  // The process-wide loop, started on first use and never stopped, or the
  // text of the failure that kept it from starting (kept; never retried). In
  // a child of fork() a loop of its own starts on first use, and what the
  // parent's loop had in flight is abandoned (the parent's loop, its handles
  // and connections are never touched again).
  static const std::expected<CurlLoop*, std::string>& instance();
  // In a child of fork(): abandons the exchanges inherited in flight, if a
  // loop ran before the fork. Cheap otherwise.
  static void abandon_inherited() noexcept;

  void submit(std::shared_ptr<CurlTransfer> transfer);

  // The CA bundle libcurl was built to trust (the operating system's store).
  const std::string& default_ca_bundle() const noexcept { return default_ca_bundle_; }

 private:
  CurlLoop(CURLM* multi, std::string default_ca_bundle) noexcept;
  static std::expected<CurlLoop*, std::string> start();
  void abandon_all() noexcept;
  void run() noexcept;
  void start_queued() noexcept;
  void finish_done() noexcept;
  bool queue_empty();
  CURL* take_easy(bool& fresh) noexcept;
  void give_back(CURL* easy) noexcept;

  CURLM* multi_;
  std::string default_ca_bundle_;
  std::mutex queue_mutex_;
  std::vector<std::shared_ptr<CurlTransfer>> queue_;
  std::atomic<bool> sleeping_{false};
  // Only the loop thread touches these.
  std::vector<std::shared_ptr<CurlTransfer>> starting_;
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> running_;
  std::vector<CURL*> spare_easies_;
};

}  // namespace velmora::http
