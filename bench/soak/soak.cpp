// A soak run: many operations, 64 in flight, through the C ABI with the
// built-in HTTP client against the gateway emulator, with faults injected at
// random all along. Every future must complete, resident memory must stay
// flat after the warm-up, and no library object may be left at the end.
//
//   velmora_soak [OPERATIONS (200000)] [MAX_SECONDS (600)]
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "boundary/object.h"
#include "tests/emulator/emulator_process.h"
#include "velmora_sdk.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::emulator::testing::EmulatorProcess;

std::string be(uint64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}
std::string str(const std::string& s) { return be(s.size(), 4) + s; }

VelmoraByteBuffer buffer(const std::string& bytes) {
  VelmoraCallStatus status{};
  return ffi_velmora_sdk_buffer_from_bytes(
      VelmoraBorrowedBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())},
      &status);
}
std::string take(VelmoraByteBuffer b) {
  std::string out(reinterpret_cast<const char*>(b.data), b.len);
  VelmoraCallStatus status{};
  ffi_velmora_sdk_buffer_free(b, &status);
  return out;
}

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The foreign caller's event loop: continuations queue the slot to poll.
struct EventLoop {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, int8_t>> ready;
  static inline EventLoop* instance = nullptr;
  static void continuation(uint64_t slot, int8_t result) {
    {
      std::lock_guard lock(instance->mutex);
      instance->ready.push_back({static_cast<std::size_t>(slot), result});
    }
    instance->changed.notify_one();
  }
  bool next(std::pair<std::size_t, int8_t>& item, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, timeout, [&] { return !ready.empty(); })) return false;
    item = ready.front();
    ready.pop_front();
    return true;
  }
};

// Waits for one future on its own (set-up steps): its value, or nothing for
// an operation without one.
std::string run_one(uint64_t future, const char* step, bool has_value = true) {
  EventLoop loop;
  EventLoop::instance = &loop;
  const auto poll = has_value ? ffi_velmora_sdk_future_poll_buffer : ffi_velmora_sdk_future_poll_void;
  poll(future, &EventLoop::continuation, 0);
  std::pair<std::size_t, int8_t> item;
  for (;;) {
    if (!loop.next(item, std::chrono::seconds(30))) throw std::runtime_error(std::string(step) + ": no answer");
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

}  // namespace

int main(int argc, char** argv) {
  const long operations = argc > 1 ? std::stol(argv[1]) : 200'000;
  const long max_seconds = argc > 2 ? std::stol(argv[2]) : 600;
  constexpr std::size_t kInFlight = 64;

  EmulatorProcess emulator({"--sandbox-ready-ms", "50"});
  auto admin = emulator.client();
  const auto& ready = emulator.ready();

  VelmoraCallStatus status{};
  const uint64_t credentials = bind_velmora_sdk_fn_constructor_velmoracredentials_new(
      buffer(ready.at("client_id")), buffer(ready.at("client_secret")), &status);
  const std::string configuration = str(ready.at("base_url")) + str(ready.at("token_url")) + be(credentials, 8) +
                                    be(1000, 8) + be(10, 4) + be(20, 8) + be(200, 4);
  const uint64_t client =
      bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(buffer(configuration), &status);
  const auto share = [&] {
    VelmoraCallStatus s{};
    return bind_velmora_sdk_fn_clone_velmoraclient(client, &s);
  };

  // A bound sandbox to call, in namespace "soak".
  run_one(bind_velmora_sdk_fn_method_velmoraclient_create_namespace(share(), buffer("soak")), "create namespace");
  std::string vm = str("docker.io/library/alpine:3") + std::string(12, '\0') + "\x01" + be(1, 4) + str("web") +
                   be(8080, 2) + std::string(1, '\0') + std::string(1, '\0');
  run_one(bind_velmora_sdk_fn_method_velmoraclient_create_template(share(), buffer(str("soak") + str("tpl") + vm)),
          "create template");
  const std::string pool = run_one(bind_velmora_sdk_fn_method_velmoraclient_create_pool(
                                       share(), buffer(str("soak") + be(2, 4) + str("tpl") + std::string(2, '\0'))),
                                   "create pool");
  const std::string claim = run_one(
      bind_velmora_sdk_fn_method_velmoraclient_create_claim(share(), buffer(pool + std::string(2, '\0'))), "create claim");
  const std::string sandbox =
      run_one(bind_velmora_sdk_fn_method_velmoraclient_wait_claim(share(), buffer(claim)), "wait for the claim");
  const std::string service_get = str("GET") + str("") + be(0, 4) + std::string(3, '\0');

  // The mix: four operations, in turn.
  const auto start_operation = [&](long n) -> uint64_t {
    switch (n % 4) {
      case 0: return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), buffer("soak"));
      case 1: return bind_velmora_sdk_fn_method_velmoraclient_list_claims(share(), buffer("soak"));
      case 2: return bind_velmora_sdk_fn_method_velmoraclient_wait_claim(share(), buffer(claim));
      default:
        return bind_velmora_sdk_fn_method_velmoraclient_service_request(share(), buffer(sandbox), buffer("web"),
                                                                        buffer("/soak?x=1"), buffer(service_get));
    }
  };
  const std::vector<std::string> groups = {"namespaces", "claims", "svc", "token"};
  const std::vector<std::string> kinds = {"status=500", "status=503", "close-before-head", "close-mid-body",
                                          "malformed-json", "latency=30", "bad-header", "status=401"};
  std::mt19937 random(12345);

  EventLoop loop;
  EventLoop::instance = &loop;
  std::vector<uint64_t> futures(kInFlight);
  long started = 0, finished = 0, succeeded = 0, declared_errors = 0, unexpected = 0, faults = 0;
  long rss_after_warmup = 0;
  const auto begin = Clock::now();
  const auto launch = [&](std::size_t slot) {
    futures[slot] = start_operation(started++);
    ffi_velmora_sdk_future_poll_buffer(futures[slot], &EventLoop::continuation, slot);
  };
  for (std::size_t slot = 0; slot < kInFlight; ++slot) launch(slot);
  while (finished < started) {
    std::pair<std::size_t, int8_t> item;
    if (!loop.next(item, std::chrono::seconds(60))) {
      std::printf("a future never completed: %ld started, %ld finished\n", started, finished);
      return 1;
    }
    auto [slot, result] = item;
    if (result == VELMORA_POLL_WAKE) {
      ffi_velmora_sdk_future_poll_buffer(futures[slot], &EventLoop::continuation, slot);
      continue;
    }
    VelmoraCallStatus s{};
    VelmoraByteBuffer value = ffi_velmora_sdk_future_complete_buffer(futures[slot], &s);
    ffi_velmora_sdk_future_free_buffer(futures[slot]);
    if (s.code == VELMORA_CALL_SUCCESS) {
      ++succeeded;
      take(value);
    } else {
      ++(s.code == VELMORA_CALL_ERROR ? declared_errors : unexpected);
      take(s.error_buf);
    }
    ++finished;
    if (finished % 1000 == 0) {
      // A fault on a random route for the next few of its requests.
      const std::string fault = groups[random() % groups.size()] + "@" + std::to_string(1 + random() % 5) + ":" +
                                kinds[random() % kinds.size()];
      if (auto answer = admin.Post("/_emulator/faults", fault, "text/plain"); answer && answer->status == 201) ++faults;
    }
    if (finished == operations / 10) rss_after_warmup = resident_kb();
    const bool out_of_time = Clock::now() - begin > std::chrono::seconds(max_seconds);
    if (started < operations && !out_of_time) launch(slot);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const long rss_at_end = resident_kb();

  run_one(bind_velmora_sdk_fn_method_velmoraclient_delete_pool(share(), buffer(pool)), "delete pool", false);
  VelmoraCallStatus s{};
  bind_velmora_sdk_fn_free_velmoraclient(client, &s);
  // The event loop may still hold an exchange that a dropped call left behind; give it a moment.
  for (int i = 0; i < 100 && velmora::ffi::LiveCount::now() != 0; ++i) usleep(10'000);
  const std::size_t live = velmora::ffi::LiveCount::now();

  std::printf("operations        %ld in %.1f s (%.0f/s), %zu in flight\n", finished, seconds, finished / seconds,
              kInFlight);
  std::printf("outcomes          %ld succeeded, %ld declared errors, %ld unexpected failures\n", succeeded,
              declared_errors, unexpected);
  std::printf("faults injected   %ld\n", faults);
  std::printf("resident memory   %ld kB after warm-up, %ld kB at the end\n", rss_after_warmup, rss_at_end);
  std::printf("live objects      %zu at the end\n", live);
  const bool flat = rss_at_end <= rss_after_warmup + rss_after_warmup / 10 + 2048;
  const bool ok = finished == started && unexpected == 0 && live == 0 && flat && finished >= operations;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
