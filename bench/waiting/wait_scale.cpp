// The scale of waiting: 10,000 wait_claim operations pending in their pauses
// at once, through the C ABI, against the gateway emulator. Shows that the
// process's thread count does not change from one pending wait to ten
// thousand, what each pending wait costs in memory, and that all of them
// complete once their claims are bound.
//
//   velmora_wait_scale [WAITS (10000)]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <thread>
#include <vector>

#include "bench/support/foreign_loop.h"
#include "tests/emulator/emulator_process.h"
#include "tests/support/process_memory.h"

namespace {

using namespace velmora::bench;
using velmora::testing::resident_kb;
using Clock = std::chrono::steady_clock;

int thread_count() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
  }
  return n;
}

// Bytes the program has allocated and not freed.
long heap_in_use() { return static_cast<long>(mallinfo2().uordblks); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t waits = argc > 1 ? std::stoul(argv[1]) : 10'000;
  constexpr int kClaims = 100;
  constexpr uint64_t kPauseMs = 8'000;  // between two reads of a claim: longer than the start-up
  // Sandboxes become ready long after every wait has made its first read.
  velmora::emulator::testing::EmulatorProcess emulator({"--sandbox-ready-ms", "14000"});
  const uint64_t client = connect_to(emulator.ready(), kPauseMs, 100);
  const std::string pool = make_pool(client, "waits", kClaims);
  std::vector<std::string> claims;
  for (int i = 0; i < kClaims; ++i) {
    claims.push_back(run_one(bind_velmora_sdk_fn_method_velmoraclient_create_claim(
                                 share(client), buffer(pool + std::string(2, '\0'))),
                             "create claim"));
  }

  EventLoop loop;
  std::vector<uint64_t> futures(waits);
  std::size_t first_reads_done = 0, completed = 0, failed = 0;
  std::vector<int> reads_done(waits, 0);
  std::vector<bool> freed(waits, false);  // cancelled in their pause: their last Ready is not theirs to complete
  const auto start = [&](std::size_t i) {
    futures[i] = bind_velmora_sdk_fn_method_velmoraclient_wait_claim(share(client), buffer(claims[i % kClaims]));
    ffi_velmora_sdk_future_poll_buffer(futures[i], &EventLoop::continuation, i);
  };
  // Handles what the loop delivers until done() holds.
  const auto serve = [&](auto done) {
    std::pair<uint64_t, int8_t> item;
    while (!done()) {
      if (!loop.next(item)) throw std::runtime_error("a wait never woke");
      const std::size_t i = item.first;
      if (freed[i]) continue;
      if (item.second == VELMORA_POLL_WAKE) {
        // A wake comes when a read or a pause ends; the first pause begins after the first read.
        if (reads_done[i]++ == 0) ++first_reads_done;
        ffi_velmora_sdk_future_poll_buffer(futures[i], &EventLoop::continuation, i);
        continue;
      }
      VelmoraCallStatus status{};
      take(ffi_velmora_sdk_future_complete_buffer(futures[i], &status));
      ffi_velmora_sdk_future_free_buffer(futures[i]);
      if (status.code != VELMORA_CALL_SUCCESS) {
        const std::string error = take(status.error_buf);
        // An SdkError: its variant number, then (for most) a reason.
        if (failed++ < 3) std::printf("failure: variant %d %s\n", error.size() > 3 ? error[3] : -1,
                                      error.size() > 8 ? error.substr(8).c_str() : "");
      }
      ++completed;
    }
  };

  // One wait, past its first read and into its pause: the baseline.
  start(0);
  serve([&] { return first_reads_done >= 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the read's wake, then the pause
  const int threads_one = thread_count();
  const long rss_one = resident_kb();
  const long heap_one = heap_in_use();

  // The rest, started at a steady pace (and a thousand more, to be cancelled
  // in their pause: the memory that frees is what a pending wait holds).
  constexpr std::size_t kCancelled = 1000;
  const std::size_t started_total = waits + kCancelled;
  futures.resize(started_total);
  reads_done.resize(started_total);
  freed.resize(started_total);
  const auto began = Clock::now();
  for (std::size_t i = 1; i < started_total; ++i) {
    start(i);
    if (i % 250 == 0) {
      serve([&] { return first_reads_done + 50 >= i; });
      std::this_thread::sleep_until(began + std::chrono::milliseconds(i / 3));  // about 3,000 a second
    }
  }
  serve([&] { return first_reads_done >= started_total; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double spread = std::chrono::duration<double>(Clock::now() - began).count();
  const int threads_all = thread_count();
  const long rss_all = resident_kb();
  const long heap_all = heap_in_use();
  for (std::size_t i = waits; i < started_total; ++i) {
    freed[i] = true;
    ffi_velmora_sdk_future_free_buffer(futures[i]);
  }
  const long heap_after_cancel = heap_in_use();

  serve([&] { return completed >= waits; });
  const double total = std::chrono::duration<double>(Clock::now() - began).count();

  std::printf("waits pending at once     %zu (started over %.1f s)\n", started_total, spread);
  std::printf("threads                   %d with one pending wait, %d with %zu\n", threads_one, threads_all,
              started_total);
  const double per_wait = static_cast<double>(heap_all - heap_after_cancel) / static_cast<double>(kCancelled);
  std::printf("heap in use               %ld kB with one pending wait, %ld kB with %zu\n", heap_one / 1024,
              heap_all / 1024, started_total);
  std::printf("memory per pending wait   %.0f bytes (freed by cancelling %zu waits in their pause)\n", per_wait,
              kCancelled);
  std::printf("resident memory           %ld kB with one, %ld kB with %zu (freed memory the allocator keeps included)\n",
              rss_one, rss_all, waits);
  std::printf("completed                 %zu of %zu (%zu failed) %.1f s after they began\n", completed, waits, failed,
              total);
  VelmoraCallStatus status{};
  bind_velmora_sdk_fn_free_velmoraclient(client, &status);
  const bool ok = threads_one == threads_all && completed == waits && failed == 0 && per_wait <= 2048;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
