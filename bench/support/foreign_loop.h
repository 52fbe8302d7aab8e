// What the benchmark drivers share as foreign callers of the C ABI: bytes in
// the wire format, library buffers, and a small event loop that the
// continuation callback feeds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "velmora_sdk.h"

namespace velmora::bench {

// Big-endian integers and length-prefixed strings.
inline std::string be(uint64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}
inline std::string str(const std::string& s) { return be(s.size(), 4) + s; }

inline VelmoraByteBuffer buffer(const std::string& bytes) {
  VelmoraCallStatus status{};
  return ffi_velmora_sdk_buffer_from_bytes(
      VelmoraBorrowedBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())},
      &status);
}
inline std::string take(VelmoraByteBuffer b) {
  std::string out(reinterpret_cast<const char*>(b.data), b.len);
  VelmoraCallStatus status{};
  ffi_velmora_sdk_buffer_free(b, &status);
  return out;
}

// The foreign caller's event loop: continuations only queue the slot whose
// future is worth polling; the loop's own thread polls.
class EventLoop {
 public:
  EventLoop() { instance = this; }
  static void continuation(uint64_t slot, int8_t result) {
    {
      std::lock_guard lock(instance->mutex_);
      instance->ready_.push_back({slot, result});
    }
    instance->changed_.notify_one();
  }
  // The next (slot, poll result), or false after timeout.
  bool next(std::pair<uint64_t, int8_t>& item, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !ready_.empty(); })) return false;
    item = ready_.front();
    ready_.pop_front();
    return true;
  }

 private:
  static inline EventLoop* instance = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<uint64_t, int8_t>> ready_;
};

// Drives one future to its end: its value (empty for an operation without
// one); throws with the step's name when it fails.
inline std::string run_one(uint64_t future, const char* step, bool has_value = true) {
  EventLoop loop;
  const auto poll = has_value ? ffi_velmora_sdk_future_poll_buffer : ffi_velmora_sdk_future_poll_void;
  poll(future, &EventLoop::continuation, 0);
  std::pair<uint64_t, int8_t> item;
  for (;;) {
    if (!loop.next(item)) throw std::runtime_error(std::string(step) + ": no answer");
    if (item.second == VELMORA_POLL_READY) break;
    poll(future, &EventLoop::continuation, 0);
  }
  VelmoraCallStatus status{};
  std::string value;
  if (has_value) {
    value = take(ffi_velmora_sdk_future_complete_buffer(future, &status));
    ffi_velmora_sdk_future_free_buffer(future);
  } else {
    ffi_velmora_sdk_future_complete_void(future, &status);
    ffi_velmora_sdk_future_free_void(future);
  }
  if (status.code != VELMORA_CALL_SUCCESS) {
    throw std::runtime_error(std::string(step) + " failed with code " + std::to_string(status.code) + ": " +
                             take(status.error_buf));
  }
  return value;
}

// A client of the emulator whose ready line is given: client credentials,
// the built-in HTTP client, claims read every claim_poll_interval_ms.
template <class Ready>
uint64_t connect_to(const Ready& ready, uint64_t claim_poll_interval_ms = 20, uint32_t claim_poll_limit = 200) {
  VelmoraCallStatus status{};
  const uint64_t credentials = bind_velmora_sdk_fn_constructor_velmoracredentials_new(
      buffer(ready.at("client_id")), buffer(ready.at("client_secret")), &status);
  const std::string configuration = str(ready.at("base_url")) + str(ready.at("token_url")) + be(credentials, 8) +
                                    be(1000, 8) + be(10, 4) + be(claim_poll_interval_ms, 8) + be(claim_poll_limit, 4);
  const uint64_t client =
      bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(buffer(configuration), &status);
  if (status.code != VELMORA_CALL_SUCCESS) throw std::runtime_error("the client could not be made");
  return client;
}

inline uint64_t share(uint64_t client) {
  VelmoraCallStatus status{};
  return bind_velmora_sdk_fn_clone_velmoraclient(client, &status);
}

// A template with one service "web" and a warm pool of `replicas` in namespace ns;
// the pool's encoded record.
inline std::string make_pool(uint64_t client, const std::string& ns, uint32_t replicas) {
  run_one(bind_velmora_sdk_fn_method_velmoraclient_create_namespace(share(client), buffer(ns)), "create namespace");
  const std::string vm = str("docker.io/library/alpine:3") + std::string(12, '\0') + "\x01" + be(1, 4) + str("web") +
                         be(8080, 2) + std::string(1, '\0') + std::string(1, '\0');
  run_one(bind_velmora_sdk_fn_method_velmoraclient_create_template(share(client), buffer(str(ns) + str("tpl") + vm)),
          "create template");
  return run_one(bind_velmora_sdk_fn_method_velmoraclient_create_pool(
                     share(client), buffer(str(ns) + be(replicas, 4) + str("tpl") + std::string(2, '\0'))),
                 "create pool");
}

}  // namespace velmora::bench
