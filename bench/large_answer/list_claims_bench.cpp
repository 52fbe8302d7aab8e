// A large answer: list_claims of 10,000 claims (about 11 MB). Time from the
// request to records (the whole operation over an HttpClient that answers
// from memory, so no socket is measured), and to the bytes a foreign caller
// receives, beside the raw parse of the same body by the JSON parser the
// library reads with; and the peak memory of one list_claims beside the body.
//
//   build/bench/velmora_large_answer_bench [runs]
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/claim_list_body.h"
#include "boundary/codec.h"
#include "sdk/src/client.h"
#include "process_memory.h"
#include "task_runner.h"

namespace {

using namespace velmora;

// Answers every request with the claim list, copied as a client receiving it would hold it.
class MemoryHttpClient final : public sdk::HttpClient {
 public:
  explicit MemoryHttpClient(const std::string& body) : body_(body) {}
  async::Task<std::expected<sdk::HttpResponse, sdk::HttpError>> execute(sdk::HttpRequest) const override {
    std::vector<uint8_t> bytes(body_.size());
    std::memcpy(bytes.data(), body_.data(), body_.size());
    co_return sdk::HttpResponse{200, {}, std::move(bytes)};
  }

 private:
  const std::string& body_;
};

// Times of each step, the steps taken in turn within every run so that a
// machine's slow spell touches all of them alike. What a step made is
// released untimed: freeing the records is the caller's cost, not the
// operation's.
struct Step {
  std::function<void()> once;
  std::function<void()> release;
  std::vector<double> ms;
};

void run_in_turn(int runs, std::vector<Step*> steps) {
  for (int i = 0; i < runs; ++i) {
    for (Step* step : steps) {
      const auto start = std::chrono::steady_clock::now();
      step->once();
      step->ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      step->release();
      // glibc merges the freed chunks at the next large allocation; make it happen here.
      std::free(std::malloc(std::size_t{1} << 20));
    }
  }
  for (Step* step : steps) std::sort(step->ms.begin(), step->ms.end());
}


}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  const std::string& body = bench::claim_list_body();
  const double body_mb = static_cast<double>(body.size()) / 1e6;

  auto client = sdk::connect_with_access_token({"https://gateway.example/", 1, 1, 1, 1}, "tok",
                                               ffi::make_ref<MemoryHttpClient>(body));
  if (!client) {
    std::fprintf(stderr, "no client\n");
    return 1;
  }
  testing::TaskRunner runner;
  auto list_claims = [&] {
    auto claims = runner.run((*client)->list_claims("team-research"));
    if (!claims || claims->size() != 10000) {
      std::fprintf(stderr, "list_claims failed\n");
      std::exit(1);
    }
    return std::move(*claims);
  };

  simdjson::dom::parser parser;
  Step raw{[&] {
             simdjson::dom::element root;
             if (parser.parse(body).get(root) != simdjson::SUCCESS) std::exit(1);
           },
           [] {}, {}};
  std::vector<sdk::Claim> records;
  Step to_records{[&] { records = list_claims(); }, [&] { records = {}; }, {}};
  // The foreign caller's bytes are made from the records, which are then freed.
  ffi::ByteBuffer bytes{};
  Step to_bytes{[&] { bytes = ffi::encode_to_buffer(list_claims()); }, [&] { ffi::buffer_release(bytes); }, {}};
  run_in_turn(runs, {&raw, &to_records, &to_bytes});

  list_claims();  // everything the operation allocates once per process is in place
  testing::restart_peak_rss();
  const long before_kb = testing::peak_rss_kb();
  { auto claims = list_claims(); }
  const double peak_mb = static_cast<double>(testing::peak_rss_kb() - before_kb) * 1024 / 1e6;

  std::printf("list_claims of 10,000 claims, body %.1f MB, %d runs, each step in turn\n", body_mb, runs);
  std::printf("%-44s %10s %10s %14s\n", "", "min ms", "median ms", "vs raw (min)");
  auto row = [&](const char* name, const Step& step) {
    std::printf("%-44s %10.1f %10.1f %13.2fx\n", name, step.ms.front(), step.ms[step.ms.size() / 2],
                raw.ms.front() / step.ms.front());
  };
  row("simdjson raw parse of the body (DOM)", raw);
  row("list_claims to records", to_records);
  row("list_claims to the foreign caller's bytes", to_bytes);
  std::printf("peak memory of one list_claims: %.1f MB, %.2fx the body\n", peak_mb, peak_mb / body_mb);
  return 0;
}
