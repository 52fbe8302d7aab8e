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
  // On the loop thread, before the transfer starts: sets the options of an
  // easy handle that holds none (it was reset).
  virtual void configure(CURL* easy) = 0;
  // On the loop thread, once, when the transfer has ended with result.
  virtual void finish(CURL* easy, CURLcode result) noexcept = 0;
};

class CurlLoop {
 public:
  // The process-wide loop, started on first use and never stopped, or the
  // text of the failure that kept it from starting (kept; never retried).
  static const std::expected<CurlLoop*, std::string>& instance();

  void submit(std::shared_ptr<CurlTransfer> transfer);

  // The CA bundle libcurl was built to trust (the operating system's store).
  const std::string& default_ca_bundle() const noexcept { return default_ca_bundle_; }

 private:
  CurlLoop(CURLM* multi, std::string default_ca_bundle) noexcept;
  static std::expected<CurlLoop*, std::string> start();
  void run() noexcept;
  void start_queued() noexcept;
  void finish_done() noexcept;
  bool queue_empty();
  CURL* take_easy() noexcept;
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
