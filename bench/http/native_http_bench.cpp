// The built-in HTTP client beside a plain libcurl multi loop doing the same
// GETs with the same headers against the same server, in one run: requests
// per second and process CPU per request with 1, 16 and 64 exchanges in
// flight; and the CPU cost of a fresh HTTPS connection beside a kept-alive
// request. Run it through bench/run_http_bench.sh, which starts nginx.
//
//   native_http_bench PLAIN_URL [TLS_URL]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/async/task.h"
#include "raw_curl.h"
#include "sdk/src/native_http_client.h"

namespace velmora::bench {
namespace {

const std::vector<sdk::HttpHeader> kHeaders = {{"accept", "application/json"},
                                               {"authorization", "Bearer bench-token"}};
const HeaderLines kHeaderLines = {"accept: application/json", "authorization: Bearer bench-token"};

// Keeps `in_flight` exchanges of the built-in client running until `total`
// have finished, resuming each on this thread when the event loop wakes it.
class NativeDriver {
 public:
  // The client is held by reference, so several drivers can share one, as the kept-alive HTTPS
  // driver shares the plain one's client.
  NativeDriver(ffi::Ref<sdk::NativeHttpClient> client, std::string url) : client_(std::move(client)), url_(std::move(url)) {}

  // Each call zeroes the counters and makes in_flight fresh slots, so one driver can serve rows of
  // different widths. Every slot starts at once; the loop then steps whichever slot a waker
  // queued, until total have finished.
  int run(int in_flight, int total) {
    started_ = finished_ = failures_ = 0;
    slots_.clear();
    for (int i = 0; i < in_flight; ++i) slots_.push_back(std::make_unique<Slot>(this));
    for (auto& slot : slots_) start(*slot, total);
    while (finished_ < total) {
      Slot* ready;
      {
        std::unique_lock lock(mutex_);
        // wake() may run on another thread, so runnable_ is only touched under mutex_; step runs
        // after the lock is released.
        woken_.wait(lock, [&] { return !runnable_.empty(); });
        ready = runnable_.front();
        runnable_.pop_front();
      }
      step(*ready, total);
    }
    return failures_;
  }

 private:
  struct Slot;
  // Holds raw back pointers; a slot's address stays fixed because slots live in unique_ptrs even
  // as slots_ grows.
  struct SlotWaker final : async::Waker {
    NativeDriver* driver;
    Slot* slot;
    void wake() noexcept override {
      {
        std::lock_guard lock(driver->mutex_);
        driver->runnable_.push_back(slot);
      }
      driver->woken_.notify_one();
    }
  };
  struct Slot {
    // waker is declared before context, so it is built first and context gets a live pointer; the
    // back pointers can only be filled in here.
    explicit Slot(NativeDriver* d) : waker(std::make_shared<SlotWaker>()), context(waker) {
      waker->driver = d;
      waker->slot = this;
    }
    std::shared_ptr<SlotWaker> waker;
    async::WaitContext context;
    std::optional<async::Task<std::expected<sdk::HttpResponse, sdk::HttpError>>> task;
  };

  // A slot past total is left idle. Setting the promise's context makes the coroutine's waits
  // report to this slot, and marking the frame suspended lets step's first take_resumable return
  // it so the request begins at once.
  void start(Slot& slot, int total) {
    if (started_ >= total) return;
    ++started_;
    slot.task.emplace(client_->execute(sdk::HttpRequest{"GET", url_, kHeaders}));
    slot.task->frame().promise().context = &slot.context;
    slot.context.suspended_at(slot.task->frame(), nullptr);
    step(slot, total);
  }
  // Resumes frames until take_resumable yields none; the slot then waits for its waker to queue it
  // again. On completion, a missing outcome or any status but 200 is a failure, and the same slot
  // takes the next request.
  void step(Slot& slot, int total) {
    while (auto frame = slot.context.take_resumable()) {
      frame.resume();
      if (slot.task->frame().done()) {
        auto outcome = slot.task->take();
        if (!outcome || outcome->status != 200) ++failures_;
        slot.task.reset();
        ++finished_;
        start(slot, total);
        return;
      }
    }
  }

  ffi::Ref<sdk::NativeHttpClient> client_;
  std::string url_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<Slot*> runnable_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int started_ = 0, finished_ = 0, failures_ = 0;
};

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora;
  using namespace velmora::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PLAIN_URL [TLS_URL]\n", argv[0]);
    return 2;
  }
  const std::string plain = argv[1];
  // Any value skips the libcurl rows inside the loop; the warm-up still runs both.
  const bool only_native = std::getenv("VELMORA_BENCH_NATIVE_ONLY") != nullptr;
  // A file path handed to libcurl so both sides verify against the same bundle.
  const std::string bundle = (*sdk::native_http_runtime())->default_ca_bundle();
  int failures = 0;
  print_heading();
  auto client = *sdk::NativeHttpClient::create();
  NativeDriver driver(client, plain);
  failures += driver.run(16, 2000);      // warm-up: connections and caches
  failures += raw_multi(plain, kHeaderLines, 16, 2000);
  for (int in_flight : {1, 16, 64}) {
    const int total = in_flight == 1 ? 5000 : 40000;
    char name[64];
    std::snprintf(name, sizeof name, "native client, %d in flight", in_flight);
    print_row(name, measure(total, [&] { failures += driver.run(in_flight, total); }));
    if (only_native) continue;  // for profiling the native client alone
    std::snprintf(name, sizeof name, "plain libcurl multi loop, %d in flight", in_flight);
    print_row(name, measure(total, [&] { failures += raw_multi(plain, kHeaderLines, in_flight, total); }));
  }
  if (argc >= 3) {
    const std::string tls = argv[2];
    constexpr int kFresh = 200;
    NativeDriver kept(client, tls);
    // Ten requests first so the kept connection is open before timing.
    failures += kept.run(1, 10);
    print_row("native, HTTPS kept alive", measure(2000, [&] { failures += kept.run(1, 2000); }));
    // Each request gets a newly created client, so no connection can be reused.
    print_row("native, fresh HTTPS connection", measure(kFresh, [&] {
          for (int i = 0; i < kFresh; ++i) {
            NativeDriver fresh(*sdk::NativeHttpClient::create(), tls);
            failures += fresh.run(1, 1);
          }
        }));
    print_row("plain libcurl, fresh, parsed store cached",
        measure(kFresh, [&] { failures += raw_fresh_tls(tls, kHeaderLines, kFresh, true, bundle); }));
    // Only kFresh / 4, i.e. 50 requests, and measure divides by the same 50, so per-request
    // figures stay comparable.
    print_row("plain libcurl, fresh, default CA path",
        measure(kFresh / 4, [&] { failures += raw_fresh_tls(tls, kHeaderLines, kFresh / 4, false, bundle); }));
  }
  if (failures != 0) std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
