// get_namespace through the C ABI, as a foreign caller drives it (futures
// polled from a small event loop that the continuation callback feeds),
// beside a plain libcurl multi loop doing the same GETs with the same headers
// against the same server, in one run. Run it through bench/run_http_bench.sh.
//
//   abi_http_bench BASE_URL TOKEN_URL [REQUESTS_PER_ROW [abi|raw]]
//
// The optional arguments make short runs of one side for callgrind: its
// instructions over all requests made are the instructions per request.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "measure.h"
#include "raw_curl.h"
#include "velmora_sdk.h"

namespace velmora::bench {
namespace {

VelmoraByteBuffer to_buffer(const std::string& bytes) {
  VelmoraCallStatus status{};
  return ffi_velmora_sdk_buffer_from_bytes(
      VelmoraBorrowedBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())},
      &status);
}

void put_be(std::string& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_str(std::string& out, const std::string& s) {
  put_be(out, s.size(), 4);
  out += s;
}

// The foreign caller's event loop: continuations only queue the slot whose
// future is worth polling; the loop thread polls.
class EventLoop {
 public:
  static void continuation(uint64_t data, int8_t result) {
    EventLoop& loop = *instance;
    {
      std::lock_guard lock(loop.mutex_);
      loop.ready_.push_back({static_cast<std::size_t>(data), result});
    }
    loop.changed_.notify_one();
  }
  std::pair<std::size_t, int8_t> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    auto item = ready_.front();
    ready_.pop_front();
    return item;
  }
  static inline EventLoop* instance = nullptr;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, int8_t>> ready_;
};

// Keeps in_flight get_namespace calls running until total have finished.
int run_operations(uint64_t client, int in_flight, int total) {
  EventLoop loop;
  EventLoop::instance = &loop;
  std::vector<uint64_t> futures(static_cast<std::size_t>(in_flight));
  int started = 0, finished = 0, failures = 0;
  const auto start = [&](std::size_t slot) {
    VelmoraCallStatus status{};
    const uint64_t shared = bind_velmora_sdk_fn_clone_velmoraclient(client, &status);
    futures[slot] = bind_velmora_sdk_fn_method_velmoraclient_get_namespace(shared, to_buffer("bench"));
    ++started;
    ffi_velmora_sdk_future_poll_buffer(futures[slot], &EventLoop::continuation, slot);
  };
  for (std::size_t slot = 0; slot < futures.size() && started < total; ++slot) start(slot);
  while (finished < total) {
    auto [slot, result] = loop.next();
    if (result == VELMORA_POLL_WAKE) {
      ffi_velmora_sdk_future_poll_buffer(futures[slot], &EventLoop::continuation, slot);
      continue;
    }
    VelmoraCallStatus status{};
    VelmoraByteBuffer value = ffi_velmora_sdk_future_complete_buffer(futures[slot], &status);
    ffi_velmora_sdk_future_free_buffer(futures[slot]);
    if (status.code != VELMORA_CALL_SUCCESS) {
      ++failures;
      ffi_velmora_sdk_buffer_free(status.error_buf, &status);
    } else {
      ffi_velmora_sdk_buffer_free(value, &status);
    }
    ++finished;
    if (started < total) start(slot);
  }
  return failures;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASE_URL TOKEN_URL [REQUESTS_PER_ROW [abi|raw]]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  VelmoraCallStatus status{};
  const uint64_t credentials =
      bind_velmora_sdk_fn_constructor_velmoracredentials_new(to_buffer("bench"), to_buffer("secret"), &status);
  std::string configuration;
  put_str(configuration, base);
  put_str(configuration, argv[2]);
  put_be(configuration, credentials, 8);
  put_be(configuration, 1000, 8), put_be(configuration, 10, 4), put_be(configuration, 1000, 8), put_be(configuration, 10, 4);
  const uint64_t client =
      bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(to_buffer(configuration), &status);
  if (status.code != VELMORA_CALL_SUCCESS) {
    std::fprintf(stderr, "the client could not be made\n");
    return 1;
  }
  const std::string url = base + "api/namespaces/bench";
  const HeaderLines headers = {"accept: application/json", "content-type: application/json",
                               "authorization: Bearer bench-token"};
  const int per_row = argc > 3 ? std::atoi(argv[3]) : 0;
  const std::string side = argc > 4 ? argv[4] : "both";
  const bool ours = side != "raw", raw = side != "abi";
  int failures = 0;
  if (ours) failures += run_operations(client, 16, per_row > 0 ? per_row : 2000);  // warm-up
  if (raw) failures += raw_multi(url, headers, 16, per_row > 0 ? per_row : 2000);
  print_heading();
  for (int in_flight : {1, 16, 64}) {
    const int total = per_row > 0 ? per_row : in_flight == 1 ? 5000 : 40000;
    char name[64];
    const auto row = [&](const char* what, auto run) {
      const uint64_t before = allocations.load();
      std::snprintf(name, sizeof name, what, in_flight);
      print_row(name, measure(total, run));
      std::printf("%-48s %12.1f\n", "  heap allocations per request",
                  static_cast<double>(allocations.load() - before) / total);
    };
    if (ours) row("get_namespace via the C ABI, %d in flight", [&] { failures += run_operations(client, in_flight, total); });
    if (raw) row("plain libcurl multi loop, %d in flight", [&] { failures += raw_multi(url, headers, in_flight, total); });
  }
  bind_velmora_sdk_fn_free_velmoraclient(client, &status);
  if (failures != 0) std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
