// The optional exports for bindings, through the public header: futures woken
// through the library's wake queue, and the blocking wait in slices that a
// cancel or free from another thread ends.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "foreign_caller.h"
#include "velmora_sdk.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;

// Passed as the HTTP client handle when SetUp makes the client; the tests never read it back.
constexpr uint64_t kHttpHandle = 0x4101;

// Every exchange the fake HttpClient completes answers with status 200 and this one namespace
// body, so each finished future is expected to decode as a success.
foreign::Response namespace_answer(const foreign::Request&) {
  return {200, {}, R"({"name":"team-a","status":"Active","createdAt":"2026-01-01T00:00:00Z"})"};
}

// One poll for POLLIN: true only when the descriptor is ready within timeout_ms; a timeout or a
// poll error gives false, and a timeout of 0 makes it a check that never blocks.
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

// A client whose HttpClient holds every exchange until the test completes it.
struct WakeTest : ::testing::Test {
  uint64_t client = 0;
  // The vtable is bound before the client is made so the library can call into the fake, and hold
  // makes every exchange wait until complete_held, which lets each test decide when answers
  // arrive.
  void SetUp() override {
    bind_velmora_sdk_fn_init_callback_vtable_httpclient(&foreign::kHttpClientTable);
    foreign::HttpClient::reset(&namespace_answer);
    foreign::HttpClient::hold = true;
    VelmoraCallStatus status = wire::fresh_status();
    client = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token(
        wire::to_buffer(wire::Out().str("https://gw.example/").u64(1).u32(1).u64(1).u32(1).bytes),
        wire::to_buffer("tok"), kHttpHandle, &status);
    ASSERT_EQ(status.code, VELMORA_CALL_SUCCESS);
  }
  // Held exchanges are released before the client is freed, so no exchange a test left open is
  // still held at that point.
  void TearDown() override {
    foreign::HttpClient::complete_held();
    VelmoraCallStatus status = wire::fresh_status();
    bind_velmora_sdk_fn_free_velmoraclient(client, &status);
  }
  // Each call hands the method a fresh clone, so the handle freed in TearDown is never the one
  // given away; the result is a future handle.
  uint64_t get_namespace() {
    VelmoraCallStatus status = wire::fresh_status();
    const uint64_t shared = bind_velmora_sdk_fn_clone_velmoraclient(client, &status);
    return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(shared, wire::to_buffer("team-a"));
  }
  // The future is always freed after completion, but the returned buffer is only taken on success.
  static wire::Outcome finish(uint64_t future) {
    VelmoraCallStatus status = wire::fresh_status();
    VelmoraByteBuffer value = ffi_velmora_sdk_future_complete_buffer(future, &status);
    ffi_velmora_sdk_future_free_buffer(future);
    if (status.code == VELMORA_CALL_SUCCESS) wire::take(value);
    return wire::outcome(status);
  }
};

// Tokens are the vector indexes, passed as callback_data, so each wake can be mapped back to its
// future.
TEST_F(WakeTest, ManyFuturesAreWokenThroughTheQueueExactlyOnceEach) {
  const int fd = ffi_velmora_sdk_wake_queue_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ffi_velmora_sdk_wake_queue_fd(), fd) << "one queue per process";
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  const VelmoraContinuationCallback queued = ffi_velmora_sdk_wake_queue_continuation();

  constexpr int kFutures = 300;
  std::vector<uint64_t> futures(kFutures);
  for (int token = 0; token < kFutures; ++token) {
    futures[token] = get_namespace();
    ffi_velmora_sdk_future_poll_buffer(futures[token], queued, static_cast<uint64_t>(token));
  }
  // With hold set, all 300 exchanges must have been asked for by the first polls while none has
  // completed.
  ASSERT_EQ(foreign::HttpClient::seen().size(), static_cast<std::size_t>(kFutures));
  EXPECT_FALSE(readable(fd, 0)) << "nothing is queued before an exchange ends";
  // Completing on another thread makes wakes arrive while the loop below is draining.
  std::thread completer([] { foreign::HttpClient::complete_held(); });

  std::vector<int> completed(kFutures, 0);
  int left = kFutures;
  VelmoraWake wakes[64];
  // Each pass waits up to 20 s for the descriptor, then drains in batches of at most 64 until
  // drain returns 0; a WAKE result is polled again with the same token, and a READY result is
  // finished and counted.
  while (left > 0) {
    ASSERT_TRUE(readable(fd, 20'000)) << left << " futures were never woken";
    for (uint32_t n; (n = ffi_velmora_sdk_wake_queue_drain(wakes, 64)) > 0;) {
      for (uint32_t i = 0; i < n; ++i) {
        const auto token = wakes[i].callback_data;
        ASSERT_LT(token, static_cast<uint64_t>(kFutures));
        if (wakes[i].poll_result == VELMORA_POLL_WAKE) {
          ffi_velmora_sdk_future_poll_buffer(futures[token], queued, token);
          continue;
        }
        ASSERT_EQ(wakes[i].poll_result, VELMORA_POLL_READY);
        EXPECT_EQ(finish(futures[token]).code, VELMORA_CALL_SUCCESS);
        ++completed[token];
        --left;
      }
    }
  }
  completer.join();
  // Every entry must be exactly 1: no future reached READY twice and none was missed.
  EXPECT_EQ(completed, std::vector<int>(kFutures, 1));
  EXPECT_EQ(ffi_velmora_sdk_wake_queue_drain(wakes, 64), 0u);
  EXPECT_FALSE(readable(fd, 0)) << "an empty queue leaves the descriptor unreadable";
}

TEST_F(WakeTest, TheBlockingWaitReturnsInSlicesUntilTheExchangeEnds) {
  const uint64_t future = get_namespace();
  // A zero slice returns at once, and a 20 ms slice still gives WAKE because the exchange is held.
  EXPECT_EQ(ffi_velmora_sdk_future_wait(future, 0), VELMORA_POLL_WAKE);
  EXPECT_EQ(ffi_velmora_sdk_future_wait(future, 20), VELMORA_POLL_WAKE) << "the slice ran out first";
  std::thread completer([] {
    std::this_thread::sleep_for(50ms);
    foreign::HttpClient::complete_held();
  });
  int8_t result = VELMORA_POLL_WAKE;
  // Up to 200 slices of 100 ms, about 20 s in all, ending early at the first non-WAKE result.
  for (int slice = 0; slice < 200 && result == VELMORA_POLL_WAKE; ++slice) result = ffi_velmora_sdk_future_wait(future, 100);
  completer.join();
  EXPECT_EQ(result, VELMORA_POLL_READY);
  EXPECT_EQ(finish(future).code, VELMORA_CALL_SUCCESS);
}

TEST_F(WakeTest, ACancelOrFreeFromAnotherThreadEndsTheBlockingWait) {
  struct Case {
    const char* name;
    bool free;
  };
  // Cancel and free run as two cases on the same client, each with its own future and exchange.
  for (const Case c : {Case{"cancel", false}, Case{"free", true}}) {
    SCOPED_TRACE(c.name);
    const uint64_t future = get_namespace();
    const std::size_t asked = foreign::HttpClient::seen().size();
    std::thread ender([&] {
      // The exchange is asked for inside the wait, so the wait holds the future by then.
      while (foreign::HttpClient::seen().size() == asked) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
      // Freeing here means finish must not be called on this future later, so only the cancel case
      // is finished below.
      if (c.free) ffi_velmora_sdk_future_free_buffer(future);
      else ffi_velmora_sdk_future_cancel_buffer(future);
    });
    const auto started = std::chrono::steady_clock::now();
    // The slice is 60 s, so a result under 30 s shows the cancel or free ended the wait rather
    // than the slice running out.
    EXPECT_EQ(ffi_velmora_sdk_future_wait(future, 60'000), VELMORA_POLL_READY);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the wait ended long before its slice";
    ender.join();
    if (!c.free) EXPECT_EQ(finish(future).code, VELMORA_CALL_CANCELLED);
    // The exchange the case started is still held, so it is released before the next case.
    foreign::HttpClient::complete_held();
  }
}

// The main thread starts waiting only once the poller's first poll has asked for the exchange;
// both the poller, within 20 s, and the sliced wait must then see the future ready.
TEST_F(WakeTest, AWaitAnswersAPollContinuationStillStored) {
  const uint64_t future = get_namespace();
  foreign::Waiter waiter;
  std::thread poller([&] { EXPECT_TRUE(waiter.until_ready(ffi_velmora_sdk_future_poll_buffer, future, 20s)); });
  while (foreign::HttpClient::seen().empty()) std::this_thread::sleep_for(1ms);
  std::thread completer([] {
    std::this_thread::sleep_for(30ms);
    foreign::HttpClient::complete_held();
  });
  int8_t result = VELMORA_POLL_WAKE;
  for (int slice = 0; slice < 200 && result == VELMORA_POLL_WAKE; ++slice) result = ffi_velmora_sdk_future_wait(future, 100);
  EXPECT_EQ(result, VELMORA_POLL_READY);
  poller.join();
  completer.join();
  EXPECT_EQ(finish(future).code, VELMORA_CALL_SUCCESS);
}

}  // namespace
