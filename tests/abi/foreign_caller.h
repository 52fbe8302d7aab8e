// A foreign caller's side of the asynchronous interface, written against the
// public header only: an HttpClient and an AccessTokenProvider implemented
// through the callback tables, and a loop that drives futures to Ready.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_sdk.h"
#include "wire.h"

namespace foreign {

// Defaulted equality lets tests compare whole header lists, order and repeats included.
struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Mirrors the HttpRequest wire form; each optional field travels behind a one-byte presence tag.
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<uint64_t> timeout_secs;
  std::optional<uint64_t> max_response_bytes;
};

struct Response {
  uint16_t status = 200;
  std::vector<Header> headers;
  std::string body;
};

// A u32 count followed by a name string and a value string per header; the vector is sized from
// the count before any header is read.
inline std::vector<Header> read_headers(wire::In& in) {
  std::vector<Header> headers(in.u32());
  for (auto& h : headers) {
    h.name = in.str();
    h.value = in.str();
  }
  return headers;
}
inline void write_headers(wire::Out& out, const std::vector<Header>& headers) {
  out.u32(static_cast<uint32_t>(headers.size()));
  for (const auto& h : headers) out.str(h.name).str(h.value);
}

// Fields are read in a fixed order that must match encode_request: method, url, headers, then
// body, timeout and response limit, each present only when its tag byte is 1; any other tag means
// absent.
inline Request decode_request(const wire::Bytes& bytes) {
  wire::In in(bytes);
  Request r;
  r.method = in.str();
  r.url = in.str();
  r.headers = read_headers(in);
  if (in.u8() == 1) r.body = in.str();  // a byte sequence has the layout of a string
  if (in.u8() == 1) r.timeout_secs = in.u64();
  if (in.u8() == 1) r.max_response_bytes = in.u64();
  return r;
}
// The inverse of decode_request: some() and none() write the presence tag ahead of each optional
// field.
inline wire::Bytes encode_request(const Request& r) {
  wire::Out out;
  out.str(r.method).str(r.url);
  write_headers(out, r.headers);
  if (r.body) out.some().str(*r.body); else out.none();
  if (r.timeout_secs) out.some().u64(*r.timeout_secs); else out.none();
  if (r.max_response_bytes) out.some().u64(*r.max_response_bytes); else out.none();
  return out.bytes;
}
// A u16 status, the headers, then the body as a string; decode_response reads the same order.
inline wire::Bytes encode_response(const Response& r) {
  wire::Out out;
  out.u16(r.status);
  write_headers(out, r.headers);
  out.str(r.body);
  return out.bytes;
}
inline Response decode_response(const wire::Bytes& bytes) {
  wire::In in(bytes);
  Response r;
  r.status = in.u16();
  r.headers = read_headers(in);
  r.body = in.str();
  return r;
}

// The caller's HttpClient: answers each request with answer(request), on the
// calling thread or, when on_thread is set, from a thread of its own.
struct HttpClient {
  // Guards every static below, since execute can run on the library's threads and finish on
  // detached ones.
  static inline std::mutex mutex;
  static inline std::function<Response(const Request&)> answer;
  static inline std::vector<Request> requests;
  static inline bool on_thread = false;
  static inline bool hold = false;  // keep completions until complete_held()
  // Completion callbacks and their data words, kept in arrival order while hold is set.
  static inline std::vector<std::pair<VelmoraForeignCompletionCallback, uint64_t>> held;
  static inline std::vector<uint64_t> freed;

  // Sets the answer function and clears recorded requests, releases and held calls; threading and
  // holding are switched off again.
  static void reset(std::function<Response(const Request&)> a) {
    std::lock_guard lock(mutex);
    answer = std::move(a);
    requests.clear();
    freed.clear();
    on_thread = false;
    hold = false;
    held.clear();
  }
  // Completes every held call with answer, from this thread.
  static void complete_held() {
    // Takes the held calls under the lock but completes them outside it, so a completion that
    // triggers another execute cannot deadlock on the mutex. The last calls.size() recorded
    // requests are paired with the held calls in order; with hold set, every request is held, so
    // the tail lines up.
    std::vector<std::pair<VelmoraForeignCompletionCallback, uint64_t>> calls;
    std::vector<Request> asked;
    {
      std::lock_guard lock(mutex);
      calls.swap(held);
      asked.assign(requests.end() - static_cast<std::ptrdiff_t>(calls.size()), requests.end());
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const wire::Bytes response = encode_response(answer(asked[i]));
      calls[i].first(calls[i].second, VelmoraForeignCallResult{wire::to_buffer(response), wire::fresh_status()});
    }
  }
  static std::vector<uint64_t> frees() {
    std::lock_guard lock(mutex);
    return freed;
  }
  static std::vector<Request> seen() {
    std::lock_guard lock(mutex);
    return requests;
  }

  // Every release is recorded, and clone returns the same number, so a test expecting a single
  // entry sees every free the library makes on any copy.
  static void free(uint64_t handle) {
    std::lock_guard lock(mutex);
    freed.push_back(handle);
  }
  static uint64_t clone(uint64_t handle) { return handle; }
  // Takes ownership of the encoded request, records it, and copies on_thread and answer under the
  // lock so the answer runs on a snapshot. With hold set it only stores the completion and
  // returns; otherwise it answers inline, or from a detached thread when on_thread is set.
  static void execute(uint64_t, VelmoraByteBuffer encoded, VelmoraForeignCompletionCallback completion, uint64_t data,
                      VelmoraDroppedCallback*) {
    Request request = decode_request(wire::take(encoded));
    bool threaded;
    std::function<Response(const Request&)> a;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      threaded = on_thread;
      a = answer;
      if (hold) {
        held.emplace_back(completion, data);
        return;
      }
    }
    // Captures by value so that a detached thread holds its own copies of the request, the answer
    // function and the completion.
    auto finish = [=] {
      const wire::Bytes response = encode_response(a(request));
      completion(data, VelmoraForeignCallResult{wire::to_buffer(response), wire::fresh_status()});
    };
    if (threaded) std::thread(finish).detach(); else finish();
  }
};
// Members in the order the callback table declares them: free, clone, execute.
inline const VelmoraHttpClientCallbackTable kHttpClientTable{&HttpClient::free, &HttpClient::clone, &HttpClient::execute};

// The caller's AccessTokenProvider: a token, or a Failed error with a reason.
struct TokenProvider {
  static inline std::mutex mutex;
  // Each call also records its force flag in asked, so tests can check whether the provider was
  // consulted and how.
  static inline std::function<std::optional<std::string>(bool force)> token;  // nothing: fail
  static inline std::string failure = "offline";
  static inline std::vector<bool> asked;
  static inline std::vector<uint64_t> freed;

  static void free(uint64_t handle) {
    std::lock_guard lock(mutex);
    freed.push_back(handle);
  }
  static uint64_t clone(uint64_t handle) { return handle; }
  // The token function runs under the lock; a value completes with the token as a string buffer,
  // and no value completes with an error status and an empty buffer.
  static void get_access_token(uint64_t, int8_t force, VelmoraForeignCompletionCallback completion, uint64_t data,
                               VelmoraDroppedCallback*) {
    std::optional<std::string> value;
    {
      std::lock_guard lock(mutex);
      asked.push_back(force != 0);
      value = token(force != 0);
    }
    if (value) {
      completion(data, VelmoraForeignCallResult{wire::to_buffer(*value), wire::fresh_status()});
      return;
    }
    VelmoraCallStatus status = wire::fresh_status();
    status.code = VELMORA_CALL_ERROR;
    status.error_buf = wire::to_buffer(wire::Out().u32(1).str(failure).bytes);  // Failed { reason }
    completion(data, VelmoraForeignCallResult{VelmoraByteBuffer{0, 0, nullptr}, status});
  }
};
inline const VelmoraAccessTokenProviderCallbackTable kTokenProviderTable{&TokenProvider::free, &TokenProvider::clone,
                                                                         &TokenProvider::get_access_token};

// Waits for a future's Ready the way an event loop would: the continuation
// only signals; the loop polls again on Wake.
class Waiter {
 public:
  // The data word is the Waiter's own address; the continuation stores the poll result and wakes
  // until_ready.
  static void continuation(uint64_t data, int8_t result) {
    auto* self = reinterpret_cast<Waiter*>(data);
    std::lock_guard lock(self->mutex_);
    self->result_ = result;
    self->changed_.notify_all();
  }
  template <class Poll>
  bool until_ready(Poll poll, uint64_t future, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        // Cleared before polling, so a result left from the previous round is not taken for this
        // one.
        result_.reset();
      }
      poll(future, &Waiter::continuation, reinterpret_cast<uint64_t>(this));
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return result_.has_value(); })) return false;
      if (*result_ == VELMORA_POLL_READY) return true;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int8_t> result_;
};

// Drives a buffer future to its end: the value, or the failure.
inline wire::Outcome complete_buffer(uint64_t future, wire::Bytes* value) {
  Waiter waiter;
  if (!waiter.until_ready(ffi_velmora_sdk_future_poll_buffer, future)) throw std::runtime_error("future never ready");
  VelmoraCallStatus status = wire::fresh_status();
  VelmoraByteBuffer result = ffi_velmora_sdk_future_complete_buffer(future, &status);
  ffi_velmora_sdk_future_free_buffer(future);
  if (status.code == VELMORA_CALL_SUCCESS && value != nullptr) *value = wire::take(result);
  return wire::outcome(status);
}
// Same as complete_buffer for futures without a value.
inline wire::Outcome complete_void(uint64_t future) {
  Waiter waiter;
  if (!waiter.until_ready(ffi_velmora_sdk_future_poll_void, future)) throw std::runtime_error("future never ready");
  VelmoraCallStatus status = wire::fresh_status();
  ffi_velmora_sdk_future_complete_void(future, &status);
  ffi_velmora_sdk_future_free_void(future);
  return wire::outcome(status);
}

// An SdkError from error_buf, as "Variant field field ..." for the variants
// with string fields and "Status operation status body".
inline std::string sdk_error_text(const wire::Bytes& error) {
  // Reads the u32 variant index and appends its fields. Index 0 maps to an empty name and anything
  // from 13 up to "?". InvalidResourceName reads three strings with ": " before the last, as in
  // "InvalidResourceName namespace Team-A: must contain ..."; Status reads a string, a u16 and a
  // string, as in "Status get namespace 404 no such namespace". Variants with no case, such as
  // SignedServiceUrlsUnavailable or ClaimTimeout, give only their name.
  wire::In in(error);
  static const char* const kNames[] = {"",       "Configuration", "InvalidResourceName", "Transport",
                                       "Token",  "Body",          "Status",              "SignedServiceUrlsUnavailable",
                                       "UnknownService", "InvalidServicePath", "ClaimFailed", "ClaimTimeout",
                                       "PoolAccessDenied"};
  const uint32_t variant = in.u32();
  std::string out = variant < 13 ? kNames[variant] : "?";
  switch (variant) {
    case 1: case 3: case 4: case 5: case 9: out += " " + in.str(); break;
    case 2: out += " " + in.str(); out += " " + in.str(); out += ": " + in.str(); break;
    case 6: out += " " + in.str(); out += " " + std::to_string(in.u16()); out += " " + in.str(); break;
    case 10: out += " " + in.str(); out += " " + in.str(); break;
    default: break;
  }
  return out;
}

}  // namespace foreign
