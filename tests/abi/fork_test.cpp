// A process that forks after the library started its threads keeps working
// in the child: the runtime starts afresh there, a client made before the
// fork gets connections of its own, and an exchange in flight at the fork
// fails in the child with a clear error, while the parent's completes.
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "raw_server.h"
#include "velmora_sdk.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;
using velmora::testing::RawRequest;
using velmora::testing::RawServer;

// The body returned for every request, the slow one included.
constexpr std::string_view kNamespace = R"({"name":"team-a","status":"Active","createdAt":"2026-01-01T00:00:00Z"})";

// A client with a static token and the library's own HTTP client; the poll settings are 5 ms and 1
// try for pools, 1 ms and 1 try for claims. The status is not checked.
uint64_t connect(const std::string& base) {
  VelmoraCallStatus status = wire::fresh_status();
  return bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token_and_native_http_client(
      wire::to_buffer(wire::Out().str(base).u64(5).u32(1).u64(1).u32(1).bytes), wire::to_buffer("tok"), &status);
}

// The method is given a clone of the handle, so `client` stays usable for later calls and the
// final free.
uint64_t get_namespace(uint64_t client, std::string_view name) {
  VelmoraCallStatus status = wire::fresh_status();
  const uint64_t shared = bind_velmora_sdk_fn_clone_velmoraclient(client, &status);
  return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(shared, wire::to_buffer(name));
}

// Waits in slices for at most 20 s: the outcome, or "hung".
std::string outcome(uint64_t future) {
  int8_t result = VELMORA_POLL_WAKE;
  // Up to 200 waits of 100 ms each, 20 s in all, stopping at the first result other than WAKE; the
  // error comes back as the raw error_buf text.
  for (int slice = 0; slice < 200 && result == VELMORA_POLL_WAKE; ++slice) result = ffi_velmora_sdk_future_wait(future, 100);
  if (result != VELMORA_POLL_READY) return "hung";
  VelmoraCallStatus status = wire::fresh_status();
  VelmoraByteBuffer value = ffi_velmora_sdk_future_complete_buffer(future, &status);
  ffi_velmora_sdk_future_free_buffer(future);
  if (status.code == VELMORA_CALL_SUCCESS) {
    wire::take(value);
    return "ok";
  }
  return wire::take_text(status.error_buf);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports ThreadSanitizer through __has_feature.
#define VELMORA_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// GCC reports it through __SANITIZE_THREAD__.
#define VELMORA_UNDER_TSAN 1
#endif

TEST(ForkTest, TheChildWorksAndTheExchangeInFlightAtTheForkFailsThere) {
#ifdef VELMORA_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer does not follow a multi-threaded fork";
#endif
  // release holds back the server's answer to /slow; slow_requests shows that the request has
  // arrived.
  std::atomic<bool> release{false};
  std::atomic<int> slow_requests{0};
  // Requests whose line contains /slow spin until release is set, so that exchange is still open
  // across the fork; every other request is answered at once on a kept-alive connection.
  RawServer server(velmora::testing::keep_alive([&](const RawRequest& request) {
    if (request.request_line.find("/slow") != std::string::npos) {
      ++slow_requests;
      while (!release) std::this_thread::sleep_for(5ms);
    }
    return velmora::testing::http_response(200, kNamespace, {"Content-Type: application/json"});
  }));
  const uint64_t before = connect(server.url());
  // This completed request leaves a pooled connection that the child must not reuse as its own.
  ASSERT_EQ(outcome(get_namespace(before, "team-a")), "ok") << "a pooled connection exists at the fork";
  const uint64_t in_flight = get_namespace(before, "slow");
  // A zero-length wait only checks: the slow exchange must still be pending, and the loop after it
  // waits until the server has the request.
  EXPECT_EQ(ffi_velmora_sdk_future_wait(in_flight, 0), VELMORA_POLL_WAKE);
  while (slow_requests == 0) std::this_thread::sleep_for(1ms);

  // The child writes its four result lines here for the parent to check, since it cannot report
  // through gtest.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The report lines are, in order: the in-flight exchange, a new call on the pre-fork client, a
  // call on a client made in the child, and whether the wake queue has a descriptor.
  if (child == 0) {
    // Only this thread exists here; no gtest, no destructors: report and leave.
    std::string report = outcome(in_flight) + "\n";
    report += outcome(get_namespace(before, "team-a")) + "\n";
    const uint64_t after = connect(server.url());
    report += outcome(get_namespace(after, "team-a")) + "\n";
    report += ffi_velmora_sdk_wake_queue_fd() >= 0 ? "queue\n" : "no queue\n";
    [[maybe_unused]] auto written = ::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char chunk[512];
  // The parent closed its own write end first, so read returns 0 once the child has exited and
  // closed its copy.
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int child_status = 0;
  ASSERT_EQ(::waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);

  const std::string expected_error =
      "the process forked while the request was in flight; a child process cannot continue its parent's requests";
  std::istringstream lines(report);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_NE(line.find(expected_error), std::string::npos) << "in flight at the fork: " << line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "ok") << "a client made before the fork";
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "ok") << "a client made in the child";
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "queue");

  // Letting the server answer proves the parent's exchange survives the child's failure of the
  // same future.
  release = true;
  EXPECT_EQ(outcome(in_flight), "ok") << "the parent's exchange completes";
  EXPECT_EQ(outcome(get_namespace(before, "team-a")), "ok");
  VelmoraCallStatus status = wire::fresh_status();
  bind_velmora_sdk_fn_free_velmoraclient(before, &status);
}

}  // namespace
