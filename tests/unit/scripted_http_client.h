// The tests' HttpClient: records every request it is given and answers from a
// script, optionally holding answers back until the test opens a gate. Also a
// clock the tests move by hand.
#pragma once

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/src/http_client.h"
#include "sdk/src/transport.h"
#include "test_operations.h"

namespace velmora::testing {

using Answer = std::expected<sdk::HttpResponse, sdk::HttpError>;

inline sdk::HttpResponse respond(uint16_t status, std::string_view body = {}, std::vector<sdk::HttpHeader> headers = {}) {
  return sdk::HttpResponse{status, std::move(headers), std::vector<uint8_t>(body.begin(), body.end())};
}
inline Answer transport_failure(std::string reason) { return std::unexpected(sdk::http_error::Transport{std::move(reason)}); }

inline std::string body_text(const std::optional<std::vector<uint8_t>>& body) {
  return body ? std::string(body->begin(), body->end()) : std::string("<none>");
}
inline std::string body_text(const std::vector<uint8_t>& body) { return std::string(body.begin(), body.end()); }

class ScriptedHttpClient final : public sdk::HttpClient {
 public:
  // Answers each request by its position among all requests seen, and the request.
  using Script = std::function<Answer(const sdk::HttpRequest&, std::size_t index)>;

  explicit ScriptedHttpClient(Script script) : script_(std::move(script)) {}

  // Requests whose answer waits for gate (the next requests to arrive, in order).
  void hold_next(std::shared_ptr<Gate> gate) {
    std::lock_guard lock(mutex_);
    holds_.push_back(std::move(gate));
  }

  async::Task<Answer> execute(sdk::HttpRequest request) const override {
    std::size_t index;
    std::shared_ptr<Gate> gate;
    {
      std::lock_guard lock(mutex_);
      index = requests_.size();
      requests_.push_back(request);
      if (!holds_.empty()) {
        gate = std::move(holds_.front());
        holds_.pop_front();
      }
    }
    if (gate) co_await gate->wait();
    co_return script_(request, index);
  }

  std::vector<sdk::HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // How many requests went to url (exactly).
  std::size_t count_to(std::string_view url) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.url == url; }));
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  mutable std::vector<sdk::HttpRequest> requests_;
  mutable std::deque<std::shared_ptr<Gate>> holds_;
};

class ManualClock final : public sdk::MonotonicClock {
 public:
  sdk::Instant now() const noexcept override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::seconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  sdk::Instant now_ = sdk::Instant{} + std::chrono::hours(1000);
};

// The header named name (any letter case) of a request, or "<absent>".
inline std::string header_of(const sdk::HttpRequest& request, std::string_view name) {
  for (const auto& h : request.headers) {
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return h.value;
  }
  return "<absent>";
}

}  // namespace velmora::testing
