// A soak run: many operations, 64 in flight, through the C ABI with the
// built-in HTTP client against the gateway emulator, with faults injected at
// random all along. Every future must complete, resident memory must stay
// flat after the warm-up, and no library object may be left at the end.
//
//   velmora_soak [OPERATIONS (200000)] [MAX_SECONDS (600)]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/foreign_loop.h"
#include "boundary/object.h"
#include "tests/emulator/emulator_process.h"
#include "tests/support/process_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::emulator::testing::EmulatorProcess;
using namespace velmora::bench;
using velmora::testing::resident_kb;

}  // namespace

int main(int argc, char** argv) {
  const long operations = argc > 1 ? std::stol(argv[1]) : 200'000;
  const long max_seconds = argc > 2 ? std::stol(argv[2]) : 600;
  constexpr std::size_t kInFlight = 64;

  EmulatorProcess emulator({"--sandbox-ready-ms", "50"});
  auto admin = emulator.client();

  const uint64_t client = connect_to(emulator.ready());
  const auto share = [&] { return velmora::bench::share(client); };

  // A bound sandbox to call, in namespace "soak".
  const std::string pool = make_pool(client, "soak", 2);
  const std::string claim = run_one(
      bind_velmora_sdk_fn_method_velmoraclient_create_claim(share(), buffer(pool + std::string(2, '\0'))), "create claim");
  const std::string sandbox =
      run_one(bind_velmora_sdk_fn_method_velmoraclient_wait_claim(share(), buffer(claim)), "wait for the claim");
  const std::string service_get = str("GET") + str("") + be(0, 4) + std::string(3, '\0');

  // The mix: four operations, in turn.
  const auto start_operation = [&](long n) -> uint64_t {
    // Operation n is chosen by n % 4, and started counts up, so the kinds alternate evenly: 0
    // get_namespace, 1 list_claims, 2 wait_claim, 3 service_request, 4 get_namespace again.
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
  // Fixed seed: the same sequence of faults is drawn in every run.
  std::mt19937 random(12345);

  EventLoop loop;
  std::vector<uint64_t> futures(kInFlight);
  long started = 0, finished = 0, succeeded = 0, declared_errors = 0, unexpected = 0, faults = 0;
  long rss_after_warmup = 0;
  const auto begin = Clock::now();
  // The slot index is the continuation's data, so the loop knows which future to poll or complete.
  const auto launch = [&](std::size_t slot) {
    futures[slot] = start_operation(started++);
    ffi_velmora_sdk_future_poll_buffer(futures[slot], &EventLoop::continuation, slot);
  };
  for (std::size_t slot = 0; slot < kInFlight; ++slot) launch(slot);
  // Once launches stop, the loop keeps going until every started future has been completed and
  // freed.
  while (finished < started) {
    std::pair<uint64_t, int8_t> item;
    // A false from next is taken as a future that never completed; the run ends with exit code 1
    // at once, skipping the cleanup below.
    if (!loop.next(item)) {
      std::printf("a future never completed: %ld started, %ld finished\n", started, finished);
      return 1;
    }
    auto [slot, result] = item;
    // A wake is not a result: the future is polled again under the same slot and the loop moves
    // on.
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
      // Declared errors are allowed by the pass check; any other non-success code fails it.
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
    // Resident size is sampled once, when a tenth of the planned operations have finished, e.g. at
    // 20000 of 200000.
    if (finished == operations / 10) rss_after_warmup = resident_kb();
    // Past max_seconds no new operation starts, but those in flight still finish; such a run ends
    // with fewer than operations and reports FAIL.
    const bool out_of_time = Clock::now() - begin > std::chrono::seconds(max_seconds);
    if (started < operations && !out_of_time) launch(slot);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const long rss_at_end = resident_kb();

  // The pool is deleted and the client is freed before objects are counted, so that neither is
  // left among the live ones.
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
  // Flat means no more than 10% plus 2048 kB above the warm-up sample; e.g. 100000 kB allows up to
  // 112048 kB at the end.
  const bool flat = rss_at_end <= rss_after_warmup + rss_after_warmup / 10 + 2048;
  const bool ok = finished == started && unexpected == 0 && live == 0 && flat && finished >= operations;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
