// Fuzz target of the JSON readers of every body the library reads from the
// gateway and the token endpoint; the first byte chooses the record. The
// fast reader must accept nothing the located reader refuses and read the
// same value, and a value read, written and read again must not change. Its
// value tree must hold what its text holds. Every error, as the Body or Token
// error a caller receives, must encode and decode again: its text is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "boundary/buffer.h"
#include "boundary/codec.h"
#include "fuzz/input_types.h"
#include "fuzz/same_value.h"
#include "platform/json/json.h"
#include "sdk/src/transport.h"
#include "task_runner.h"

namespace velmora::fuzz {
namespace {

// The error as a foreign caller receives it: encoded, then read back whole.
void check_error_crosses(const sdk::SdkError& error) {
  const ffi::ByteBuffer encoded = ffi::encode_to_buffer(error);
  try {
    if (ffi::decode_whole<sdk::SdkError>(std::span(encoded.data, encoded.len)) != error) std::abort();
  } catch (...) {
    std::abort();
  }
  ffi::buffer_release(encoded);
}

template <class T>
void check_body(std::string_view text) {
  const auto read = json::read_json<T>(text);
  const auto located = json::read_json_located<T>(text);
  if (read.has_value() != located.has_value()) std::abort();
  if (!read) {
    check_error_crosses(sdk::sdk_error::Body{read.error().message});
    check_error_crosses(sdk::sdk_error::Body{located.error().message});
    return;
  }
  if (!same_value(*read, *located)) std::abort();

  const auto written = json::write_json(*read);
  if (!written) std::abort();
  // Merge patches are built from the value tree, which holds the members of the text.
  const auto tree = json::json_tree(*read);
  if (!tree || *tree != nlohmann::json::parse(*written)) std::abort();
  const auto reread = json::read_json<T>(*written);
  if (!reread || !same_value(*reread, *read)) std::abort();
  if (json::write_json(*reread) != written) std::abort();
}

// A token endpoint that answers 200 with the body.
class TokenEndpoint final : public sdk::HttpClient {
 public:
  explicit TokenEndpoint(std::string_view body) : body_(body.begin(), body.end()) {}
  async::Task<std::expected<sdk::HttpResponse, sdk::HttpError>> execute(sdk::HttpRequest) const override {
    co_return sdk::HttpResponse{200, {}, body_};
  }

 private:
  std::vector<uint8_t> body_;
};

// The token response is read inside the transport, as it is when a client fetches a token.
template <>
void check_body<TokenResponseBody>(std::string_view text) {
  const sdk::VelmoraConfiguration configuration{"https://gw.example", "https://auth.example/token",
                                                ffi::make_ref<sdk::VelmoraCredentials>("client", "secret"), 1, 1, 1, 1};
  auto transport = sdk::Transport::with_client_credentials(*url::Url::parse(configuration.base_url), configuration,
                                                           ffi::make_ref<TokenEndpoint>(text),
                                                           sdk::MonotonicClock::steady());
  if (!transport) std::abort();
  testing::TaskRunner runner;
  const auto token = runner.run(transport->acquire_client_credentials_token());
  // A 200 answer gives a usable token or a Token error, never anything else.
  if (token ? token->value.empty() : !std::holds_alternative<sdk::sdk_error::Token>(token.error())) std::abort();
  if (!token) check_error_crosses(token.error());
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::fuzz;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  with_type_at(GatewayBodies{}, data[0], [&]<class T>(std::type_identity<T>) { check_body<T>(text); });
  return 0;
}
