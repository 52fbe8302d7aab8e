// Writes the seed corpus of each fuzz target into <dir>/<target>/: the unit
// tests' sample values, encoded or written as JSON, the service paths of the
// route tests, and the inputs of the URL test corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/codec.h"
#include "fuzz/input_types.h"
#include "platform/json/json.h"

namespace velmora::fuzz {
namespace {

namespace fs = std::filesystem;

// Each seed becomes its own file, seed-0, seed-1 and so on, under <root>/<target>, numbered in the
// order added; the constructor creates the directory and its parents when missing.
class Corpus {
 public:
  Corpus(const fs::path& root, std::string_view target) : dir_(root / target) { fs::create_directories(dir_); }

  void add(std::string_view bytes) {
    // The post-increment gives each add a new name; rerunning over the same directory overwrites
    // the seeds with the same numbers.
    std::ofstream(dir_ / ("seed-" + std::to_string(count_++)), std::ios::binary).write(bytes.data(), bytes.size());
  }
  // For targets that choose a type by the first byte: add(2, "{}") writes the bytes 0x02, '{',
  // '}'.
  void add(uint8_t first, std::string_view rest) { add(std::string(1, static_cast<char>(first)) + std::string(rest)); }

 private:
  fs::path dir_;
  int count_ = 0;
};

template <class T>
std::string encoded(const T& value) {
  const ffi::ByteBuffer buffer = ffi::encode_to_buffer(value);
  const auto bytes = ffi::buffer_bytes(buffer);
  // The bytes are copied out before the buffer is released below, so the returned seed does not
  // depend on it.
  std::string out(bytes.begin(), bytes.end());
  (void)ffi::decode_whole<T>(bytes);  // takes back the references its handles carry
  ffi::buffer_release(buffer);
  return out;
}

template <class T, class S>
const T* as(const S& sample) {
  // Only the sample whose type is exactly T yields a pointer; any other type yields null, which
  // the fold in sample_of skips.
  if constexpr (std::is_same_v<T, S>) return &sample;
  return nullptr;
}

template <class T>
const T& sample_of() {
  // Built once for each T that sample_of is instantiated with.
  static const auto samples = testing::all_samples();
  const T* found = nullptr;
  // Once found is set, later samples leave it unchanged, so when two samples share type T the
  // earlier one in the tuple wins.
  std::apply([&](const auto&... s) { ((found = found ? found : as<T>(s)), ...); }, samples);
  return *found;
}

// A value of each body type the JSON target reads, built from the samples.
template <class T>
T gateway_sample(std::type_identity<T>) {
  return sample_of<T>();
}
template <class R>
sdk::ResourceList<R> gateway_sample(std::type_identity<sdk::ResourceList<R>>) {
  // These overloads are more specialized than the generic one and win for list types, giving each
  // list two copies of the element sample so that the seed holds more than one entry.
  return {{sample_of<R>(), sample_of<R>()}};
}
template <class R>
std::vector<R> gateway_sample(std::type_identity<std::vector<R>>) {
  return {sample_of<R>(), sample_of<R>()};
}
sdk::ListUserApiKeysResponse gateway_sample(std::type_identity<sdk::ListUserApiKeysResponse>) {
  return {{sample_of<sdk::UserApiKey>()}};
}

void write_codec(const fs::path& root) {
  Corpus corpus(root, "codec");
  // Each encoded sample is prefixed with the index of its type in DeclaredTypes.
  std::apply([&](const auto&... sample) { (corpus.add(index_in<std::remove_cvref_t<decltype(sample)>>(DeclaredTypes{}), encoded(sample)), ...); },
             testing::all_samples());
}

void write_json(const fs::path& root) {
  Corpus corpus(root, "json");
  for_each_type(GatewayBodies{}, [&]<class T>(std::type_identity<T>) {
    // The token response is left out of this loop; the two hand-written bodies below seed it
    // instead.
    if constexpr (!std::is_same_v<T, TokenResponseBody>) {
      corpus.add(index_in<T>(GatewayBodies{}), *json::write_json(gateway_sample(std::type_identity<T>{})));
    }
  });
  // The JSON target reads its first byte modulo the list length, so this index selects
  // TokenResponseBody there.
  const uint8_t token = index_in<TokenResponseBody>(GatewayBodies{});
  corpus.add(token, R"({"token_type":"Bearer","access_token":"abc","expires_in":3600})");
  corpus.add(token, R"(["abc",3600])");
}

void write_preserved_json(const fs::path& root) {
  Corpus corpus(root, "preserved_json");
  const auto vm = testing::full_vm_template();
  for (const auto& toleration : *vm.tolerations) corpus.add(toleration->to_json());
  corpus.add((*vm.probes)->to_json());
  // Adds a number at 2^64−1, a fraction and a nested array with null, none of which the template's
  // objects are known to hold.
  corpus.add(R"({"operator": "Exists", "key": "k", "big": 18446744073709551615, "period": 1.5, "list": [null, true]})");
}

void write_service_path(const fs::path& root) {
  Corpus corpus(root, "service_path");
  // Dot segments, encoded slashes and several layers of percent-encoding. With no line break, the
  // target reads each one as a path under its default base.
  for (std::string_view path : {"/", "/index.html", "/a b", "/v1/models/m:predict", "/files?path=%2fetc", "/a?b?c",
                                "/%2e%2e/x", "/a%2fb", "/%252e%252e/x", "/%2568ttp:x", "/%25252525252541"}) {
    corpus.add(path);
  }
  // With a line break, the first line is the base URL and the rest is the path.
  corpus.add("http://127.0.0.1:8080/base/\n/a/b?c=d");
  corpus.add("https://[::1]/a/b//\n/x");
}

void write_foreign_outcome(const fs::path& root) {
  Corpus corpus(root, "foreign_outcome");
  // The first byte comes from ForeignOutcomeChoice, built from whether the token provider answers
  // and the call code, with its last flag false.
  auto byte = [](bool token_provider, int8_t code) { return ForeignOutcomeChoice{token_provider, code, false}.byte(); };
  corpus.add(byte(false, VELMORA_CALL_SUCCESS), encoded(sample_of<sdk::HttpResponse>()));
  corpus.add(byte(false, VELMORA_CALL_SUCCESS), encoded(sdk::HttpResponse{200, {{"x", "1"}}, {'o', 'k'}}));
  corpus.add(byte(false, VELMORA_CALL_ERROR), encoded(sample_of<sdk::HttpError>()));
  corpus.add(byte(true, VELMORA_CALL_SUCCESS), "token");
  corpus.add(byte(true, VELMORA_CALL_ERROR), encoded(sample_of<sdk::AccessTokenProviderError>()));
  corpus.add(byte(true, VELMORA_CALL_UNEXPECTED_ERROR), "boom");
}

void write_url(const fs::path& root, const fs::path& testdata) {
  Corpus corpus(root, "url");
  std::ifstream in(testdata / "url" / "urltestdata.json");
  for (const auto& entry : nlohmann::json::parse(in)) {
    // Entries that are not objects are skipped; at() throws if an object lacks an input member.
    if (entry.is_object()) corpus.add(entry.at("input").get<std::string>());
  }
}

}  // namespace
}  // namespace velmora::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  using namespace velmora::fuzz;
  const std::filesystem::path root = argv[1];
  write_codec(root);
  write_json(root);
  write_preserved_json(root);
  write_service_path(root);
  write_foreign_outcome(root);
  write_url(root, VELMORA_TESTDATA_DIR);
  return 0;
}
