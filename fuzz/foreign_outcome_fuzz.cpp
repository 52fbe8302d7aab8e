// Fuzz target of the outcomes the caller's callback objects report. The first
// byte chooses the interface (HttpClient or AccessTokenProvider), the call
// status code and whether the payload buffer arrives malformed; the rest is
// the payload: the return value on success, else error_buf. The library's own
// foreign objects receive it through registered callback tables that
// complete at once. A value or a declared error must carry exactly the
// payload's data; every other outcome is a failure quoting the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/codec.h"
#include "fuzz/input_types.h"
#include "sdk/src/access_token_provider.h"
#include "sdk/src/http_client.h"
#include "task_runner.h"
#include "velmora_sdk.h"

namespace velmora::fuzz {
namespace {

// The outcome the caller's object reports to the call in progress.
ForeignOutcomeChoice choice;
std::span<const uint8_t> payload;

bool payload_malformed() { return choice.malformed && !payload.empty(); }

VelmoraForeignCallResult reported_outcome() {
  const ffi::ByteBuffer carried = payload_malformed() ? ffi::ByteBuffer{0, payload.size(), nullptr} : ffi::buffer_copy(payload);
  if (choice.code == VELMORA_CALL_SUCCESS) return {carried, {VELMORA_CALL_SUCCESS, {0, 0, nullptr}}};
  // A return value beside a failure is handed over too, and must be released unread.
  return {ffi::buffer_copy(payload), {choice.code, carried}};
}

void free_object(uint64_t) {}
uint64_t clone_object(uint64_t handle) { return handle; }
void execute(uint64_t, VelmoraByteBuffer request, VelmoraForeignCompletionCallback completion, uint64_t data,
             VelmoraDroppedCallback*) {
  ffi::buffer_release(request);
  completion(data, reported_outcome());
}
void get_access_token(uint64_t, int8_t, VelmoraForeignCompletionCallback completion, uint64_t data,
                      VelmoraDroppedCallback*) {
  completion(data, reported_outcome());
}

const VelmoraHttpClientCallbackTable kHttpClientTable{&free_object, &clone_object, &execute};
const VelmoraAccessTokenProviderCallbackTable kTokenProviderTable{&free_object, &clone_object, &get_access_token};

constexpr uint64_t kCallersObject = 0x1235;  // odd: the caller's own

std::vector<uint8_t> encoded(const auto& value) {
  const ffi::ByteBuffer buffer = ffi::encode_to_buffer(value);
  const auto bytes = ffi::buffer_bytes(buffer);
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  ffi::buffer_release(buffer);
  return out;
}
std::vector<uint8_t> encoded(const std::string& token) { return {token.begin(), token.end()}; }

template <class T, class E>
void check(async::Task<std::expected<T, E>> call) {
  std::optional<std::expected<T, E>> result;
  std::string failure;
  try {
    result = testing::TaskRunner().run(std::move(call));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  const std::vector<uint8_t> sent(payload.begin(), payload.end());
  switch (choice.code) {
    case VELMORA_CALL_SUCCESS:
      if (result && (!result->has_value() || payload_malformed() || encoded(**result) != sent)) std::abort();
      break;
    case VELMORA_CALL_ERROR:
      if (result && (result->has_value() || payload_malformed() || encoded(result->error()) != sent)) std::abort();
      break;
    default: {
      if (result) std::abort();
      // An exception's text ends at its first NUL byte.
      const std::string_view message(reinterpret_cast<const char*>(sent.data()), sent.size());
      if (!payload_malformed() && failure.find(message.substr(0, message.find('\0'))) == std::string::npos) std::abort();
    }
  }
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  static const bool registered = [] {
    bind_velmora_sdk_fn_init_callback_vtable_httpclient(&kHttpClientTable);
    bind_velmora_sdk_fn_init_callback_vtable_accesstokenprovider(&kTokenProviderTable);
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  choice = ForeignOutcomeChoice::of(data[0]);
  payload = std::span(data + 1, size - 1);
  if (choice.token_provider) {
    auto provider = sdk::make_foreign_object(std::type_identity<sdk::AccessTokenProvider>{}, kCallersObject);
    check(provider->get_access_token(false));
  } else {
    auto client = sdk::make_foreign_object(std::type_identity<sdk::HttpClient>{}, kCallersObject);
    check(client->execute(sdk::HttpRequest{"GET", "https://gw.example/", {}}));
  }
  return 0;
}
