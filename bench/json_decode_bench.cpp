// Decoding a list body of 10,000 claims (about 10 MB, status and conditions
// filled in, plus the bookkeeping members a cluster adds) into records, beside
// the raw parse of the same body by each candidate reader.
//
//   build/bench/velmora_json_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "bench/support/claim_list_body.h"
#include "platform/json/json.h"
#include "sdk/src/types.h"

namespace {

using nlohmann::json;
using ClaimList = velmora::sdk::ResourceList<velmora::sdk::Claim>;
using velmora::bench::claim_list_body;

// A SAX handler that keeps nothing: the cost of nlohmann's parse alone.
struct NullSax {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

// Frees the records of one decode. glibc defers merging small freed chunks
// until the next large allocation, which would charge the next decode with
// this free; one large allocation here does that work where it belongs.
template <class T>
void free_records(T&& records) {
  { auto freed = std::move(records); }
  std::free(std::malloc(std::size_t{1} << 20));
}

void bytes_processed(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(claim_list_body().size()));
  state.counters["body_MB"] = static_cast<double>(claim_list_body().size()) / 1e6;
}

// simdjson's DOM parse with a reused parser, from a padded copy of the body.
void RawParse_Simdjson(benchmark::State& state) {
  simdjson::padded_string padded(claim_list_body());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  bytes_processed(state);
}

// The same from the unpadded body, which simdjson first copies: as the library reads.
void RawParse_SimdjsonUnpadded(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(claim_list_body()).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  bytes_processed(state);
}

void RawParse_NlohmannSax(benchmark::State& state) {
  for (auto _ : state) {
    NullSax sax;
    if (!json::sax_parse(claim_list_body(), &sax)) state.SkipWithError("parse failed");
  }
  bytes_processed(state);
}

void RawParse_NlohmannDom(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(claim_list_body()));
  bytes_processed(state);
}

// The library's read: the fast reader into records.
void Decode_Simdjson(benchmark::State& state) {
  for (auto _ : state) {
    auto list = velmora::json::read_json<ClaimList>(claim_list_body());
    if (!list || list->items.size() != 10000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
    state.PauseTiming();  // freeing the records is the caller's cost, not the decode's
    free_records(std::move(list));
    state.ResumeTiming();
  }
  bytes_processed(state);
}

// The position-keeping reader into records: nlohmann's SAX parse onto a tape.
void Decode_NlohmannSax(benchmark::State& state) {
  for (auto _ : state) {
    auto list = velmora::json::read_json_located<ClaimList>(claim_list_body());
    if (!list || list->items.size() != 10000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    free_records(std::move(list));
    state.ResumeTiming();
  }
  bytes_processed(state);
}

BENCHMARK(RawParse_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParse_SimdjsonUnpadded)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParse_NlohmannSax)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParse_NlohmannDom)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_NlohmannSax)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  claim_list_body();  // made once, before anything is timed
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
