// The built-in HTTP client beside a plain libcurl multi loop doing the same
// GETs with the same headers against the same server, in one run: requests
// per second and process CPU per request with 1, 16 and 64 exchanges in
// flight; and the CPU cost of a fresh HTTPS connection beside a kept-alive
// request. Run it through bench/run_http_bench.sh, which starts nginx.
//
//   native_http_bench PLAIN_URL [TLS_URL]
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/async/task.h"
#include "sdk/src/native_http_client.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figure {
  double requests_per_second;
  double cpu_us_per_request;
  double wall_us_per_request;
};

template <class Run>
Figure measure(int requests, Run run) {
  const double cpu_before = cpu_seconds();
  const auto wall_before = Clock::now();
  run();
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = cpu_seconds() - cpu_before;
  return {requests / wall, cpu * 1e6 / requests, wall * 1e6 / requests};
}

const std::vector<sdk::HttpHeader> kHeaders = {{"accept", "application/json"},
                                               {"authorization", "Bearer bench-token"}};

// Keeps `in_flight` exchanges of the built-in client running until `total`
// have finished, resuming each on this thread when the event loop wakes it.
class NativeDriver {
 public:
  NativeDriver(ffi::Ref<sdk::NativeHttpClient> client, std::string url) : client_(std::move(client)), url_(std::move(url)) {}

  int run(int in_flight, int total) {
    started_ = finished_ = failures_ = 0;
    slots_.clear();
    for (int i = 0; i < in_flight; ++i) slots_.push_back(std::make_unique<Slot>(this));
    for (auto& slot : slots_) start(*slot, total);
    while (finished_ < total) {
      Slot* ready;
      {
        std::unique_lock lock(mutex_);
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
    explicit Slot(NativeDriver* d) : waker(std::make_shared<SlotWaker>()), context(waker) {
      waker->driver = d;
      waker->slot = this;
    }
    std::shared_ptr<SlotWaker> waker;
    async::WaitContext context;
    std::optional<async::Task<std::expected<sdk::HttpResponse, sdk::HttpError>>> task;
  };

  void start(Slot& slot, int total) {
    if (started_ >= total) return;
    ++started_;
    slot.task.emplace(client_->execute(sdk::HttpRequest{"GET", url_, kHeaders}));
    slot.task->frame().promise().context = &slot.context;
    slot.context.suspended_at(slot.task->frame(), nullptr);
    step(slot, total);
  }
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

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

curl_slist* raw_headers() {
  curl_slist* list = nullptr;
  for (const auto& h : kHeaders) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
  list = curl_slist_append(list, "Accept:");
  return list;
}

// The same GETs on a plain libcurl multi loop on this one thread.
int raw_multi(const std::string& url, int in_flight, int total) {
  CURLM* multi = curl_multi_init();
  curl_slist* headers = raw_headers();
  std::vector<CURL*> easies;
  int started = 0, finished = 0, failures = 0;
  const auto start = [&](CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
    ++started;
  };
  for (int i = 0; i < in_flight && started < total; ++i) {
    easies.push_back(curl_easy_init());
    start(easies.back());
  }
  while (finished < total) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      long status = 0;
      curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      if (m->data.result != CURLE_OK || status != 200) ++failures;
      ++finished;
      curl_multi_remove_handle(multi, m->easy_handle);
      if (started < total) start(m->easy_handle);
    }
    if (finished < total) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (CURL* e : easies) curl_easy_cleanup(e);
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
  return failures;
}

// Fresh HTTPS connections with plain libcurl: a new easy handle each time,
// either with libcurl's defaults (its CA path) or with the bundle as a file
// and the parsed store cached in a multi handle.
int raw_fresh_tls(const std::string& url, int total, bool cached_store, const std::string& bundle) {
  CURLM* multi = cached_store ? curl_multi_init() : nullptr;
  curl_slist* headers = raw_headers();
  int failures = 0;
  for (int i = 0; i < total; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    // A new connection every time; the parsed store may still be cached.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (cached_store) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      curl_multi_add_handle(multi, easy);
      int running = 1;
      while (running) {
        curl_multi_perform(multi, &running);
        if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) ++failures;
      }
      curl_multi_remove_handle(multi, easy);
    } else if (curl_easy_perform(easy) != CURLE_OK) {
      ++failures;
    }
    curl_easy_cleanup(easy);
  }
  curl_slist_free_all(headers);
  if (multi) curl_multi_cleanup(multi);
  return failures;
}

void row(const char* name, const Figure& f) {
  std::printf("%-44s %12.0f %14.1f %14.1f\n", name, f.requests_per_second, f.cpu_us_per_request, f.wall_us_per_request);
}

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
  const std::string bundle = (*sdk::native_http_runtime())->default_ca_bundle();
  int failures = 0;
  std::printf("%-44s %12s %14s %14s\n", "exchange", "requests/s", "CPU us/req", "wall us/req");
  auto client = *sdk::NativeHttpClient::create();
  NativeDriver driver(client, plain);
  failures += driver.run(16, 2000);      // warm-up: connections and caches
  failures += raw_multi(plain, 16, 2000);
  for (int in_flight : {1, 16, 64}) {
    const int total = in_flight == 1 ? 5000 : 40000;
    char name[64];
    std::snprintf(name, sizeof name, "native client, %d in flight", in_flight);
    row(name, measure(total, [&] { failures += driver.run(in_flight, total); }));
    std::snprintf(name, sizeof name, "plain libcurl multi loop, %d in flight", in_flight);
    row(name, measure(total, [&] { failures += raw_multi(plain, in_flight, total); }));
  }
  if (argc >= 3) {
    const std::string tls = argv[2];
    constexpr int kFresh = 200;
    NativeDriver kept(client, tls);
    failures += kept.run(1, 10);
    row("native, HTTPS kept alive", measure(2000, [&] { failures += kept.run(1, 2000); }));
    row("native, fresh HTTPS connection", measure(kFresh, [&] {
          for (int i = 0; i < kFresh; ++i) {
            NativeDriver fresh(*sdk::NativeHttpClient::create(), tls);
            failures += fresh.run(1, 1);
          }
        }));
    row("plain libcurl, fresh, parsed store cached",
        measure(kFresh, [&] { failures += raw_fresh_tls(tls, kFresh, true, bundle); }));
    row("plain libcurl, fresh, default CA path",
        measure(kFresh / 4, [&] { failures += raw_fresh_tls(tls, kFresh / 4, false, bundle); }));
  }
  if (failures != 0) std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
