// VelmoraClient through the public header: the seven constructors, their
// validation order, and the release of the caller's callback objects.
#include <gtest/gtest.h>

#include "foreign_caller.h"
#include "velmora_sdk.h"
#include "wire.h"

namespace {

using wire::Bytes;

constexpr uint64_t kHttpHandle = 0x2001;      // odd: the caller's own objects
constexpr uint64_t kProviderHandle = 0x3001;

// Poll settings in the order the configuration buffers encode them; every default is above zero,
// so a case fails validation only on the field it zeroes.
struct Settings {
  uint64_t pool_interval = 1000;
  uint32_t pool_limit = 10;
  uint64_t claim_interval = 500;
  uint32_t claim_limit = 20;
};

// Makes a new VelmoraCredentials object through the exported constructor and returns its handle;
// the status is not checked, so a failure here shows up only later, in the connect call.
uint64_t credentials() {
  VelmoraCallStatus status = wire::fresh_status();
  return bind_velmora_sdk_fn_constructor_velmoracredentials_new(wire::to_buffer("id"), wire::to_buffer("secret"),
                                                                 &status);
}

// Encodes the connect configuration field by field in the layout the connect constructors read:
// base_url, token_url, a credentials handle, then pool interval (u64), pool limit (u32), claim
// interval (u64), claim limit (u32). Each call makes a fresh credentials object.
VelmoraByteBuffer configuration(std::string_view base_url, std::string_view token_url, Settings s = {}) {
  return wire::to_buffer(wire::Out()
                             .str(base_url)
                             .str(token_url)
                             .u64(credentials())
                             .u64(s.pool_interval)
                             .u32(s.pool_limit)
                             .u64(s.claim_interval)
                             .u32(s.claim_limit)
                             .bytes);
}
// The same layout without token_url and credentials, for the constructors that take a static token
// or a token provider instead.
VelmoraByteBuffer provider_configuration(std::string_view base_url, Settings s = {}) {
  return wire::to_buffer(
      wire::Out().str(base_url).u64(s.pool_interval).u32(s.pool_limit).u64(s.claim_interval).u32(s.claim_limit).bytes);
}

// Registers this test's callback tables before any constructor runs, so the library can reach the
// fake HttpClient and TokenProvider; their recorded requests, releases and token requests start
// empty.
struct ClientConstructors : ::testing::Test {
  void SetUp() override {
    bind_velmora_sdk_fn_init_callback_vtable_httpclient(&foreign::kHttpClientTable);
    bind_velmora_sdk_fn_init_callback_vtable_accesstokenprovider(&foreign::kTokenProviderTable);
    foreign::HttpClient::reset([](const foreign::Request&) { return foreign::Response{}; });
    foreign::TokenProvider::asked.clear();
    foreign::TokenProvider::freed.clear();
    foreign::TokenProvider::token = [](bool) { return std::optional<std::string>("t"); };
  }
};

// The outcome of a constructor: "ok" (and the client freed) or the error.
std::string constructed(uint64_t handle, VelmoraCallStatus& status) {
  wire::Outcome o = wire::outcome(status);
  if (o.code == VELMORA_CALL_SUCCESS) {
    // On success the handle must be nonzero, and it is freed at once so that the HttpClient
    // release can be observed in the same case.
    EXPECT_NE(handle, 0u);
    VelmoraCallStatus freeing = wire::fresh_status();
    bind_velmora_sdk_fn_free_velmoraclient(handle, &freeing);
    return "ok";
  }
  // On failure no client exists: the handle is 0 and the error buffer is decoded into its text
  // form.
  EXPECT_EQ(o.code, VELMORA_CALL_ERROR);
  EXPECT_EQ(handle, 0u);
  return foreign::sdk_error_text(o.error);
}

// Each case pins one step of validation order: both URLs bad reports token_url, so token_url is
// checked before base_url; a zero pool interval is reported before a zero claim limit, and a zero
// claim interval before a zero pool limit; with_token reports a relative base_url before the blank
// token.
TEST_F(ClientConstructors, ValidateInTheirOrderAndReleaseTheCallersObjectsOnce) {
  const std::string url_error = "must be a valid URL: relative URL without a base";
  struct Case {
    std::string name;
    std::function<uint64_t(VelmoraCallStatus*)> call;
    std::string outcome;
  };
  // These return closures that build their buffers only when the case runs, so each case makes its
  // own credentials and configuration; the captures are by value because the closures outlive the
  // lambda call.
  const auto connect = [](std::string base, std::string token_url, Settings s = {}) {
    return [=](VelmoraCallStatus* status) {
      return bind_velmora_sdk_fn_constructor_velmoraclient_connect(configuration(base, token_url, s), kHttpHandle,
                                                                    status);
    };
  };
  const auto with_token = [](std::string base, std::string token, Settings s = {}) {
    return [=](VelmoraCallStatus* status) {
      return bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token(
          provider_configuration(base, s), wire::to_buffer(token), kHttpHandle, status);
    };
  };
  const auto with_provider = [](std::string base, Settings s = {}) {
    return [=](VelmoraCallStatus* status) {
      return bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token_provider(
          provider_configuration(base, s), kProviderHandle, kHttpHandle, status);
    };
  };
  const std::string gw = "https://gw.example/base/";
  // A token of only blanks and tabs counts as empty, and the provider case with a zero claim limit
  // still hands over the provider handle.
  const std::vector<Case> cases = {
      {"token_url first", connect("also bad", "not a url"), "Configuration token_url " + url_error},
      {"token_url not http", connect(gw, "ftp://auth.example/"), "Configuration token_url must be an absolute HTTP or HTTPS URL"},
      {"base_url not http", connect("ftp://gw.example/", "https://auth.example/"),
       "Configuration base_url must be an absolute HTTP or HTTPS URL"},
      {"base_url without scheme", connect("gw.example", "https://auth.example/"), "Configuration base_url " + url_error},
      {"pool interval before claim limit", connect(gw, "https://a/", {.pool_interval = 0, .claim_limit = 0}),
       "Configuration pool_poll_interval_ms must be greater than zero"},
      {"claim interval before pool limit", connect(gw, "https://a/", {.pool_limit = 0, .claim_interval = 0}),
       "Configuration claim_poll_interval_ms must be greater than zero"},
      {"pool limit", connect(gw, "https://a/", {.pool_limit = 0}), "Configuration pool_poll_limit must be greater than zero"},
      {"claim limit", connect(gw, "https://a/", {.claim_limit = 0}),
       "Configuration claim_poll_limit must be greater than zero"},
      {"credentials", connect(gw, "https://auth.example/token"), "ok"},
      {"configuration before the token", with_token("relative", "   "), "Configuration base_url " + url_error},
      {"blank token", with_token(gw, " \t "), "Token access token must not be empty"},
      {"static token", with_token(gw, "tok"), "ok"},
      {"provider settings", with_provider(gw, {.claim_limit = 0}),
       "Configuration claim_poll_limit must be greater than zero"},
      {"provider", with_provider(gw), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting before each case leaves only this case's releases in frees(), so success and
    // failure alike must release the HttpClient handle exactly once.
    foreign::HttpClient::reset(foreign::HttpClient::answer);
    VelmoraCallStatus status = wire::fresh_status();
    const uint64_t handle = c.call(&status);
    EXPECT_EQ(constructed(handle, status), c.outcome);
    EXPECT_EQ(foreign::HttpClient::frees(), std::vector<uint64_t>{kHttpHandle}) << "released exactly once";
  }
  // TokenProvider::freed is cleared only in SetUp, so it collects across both provider cases; the
  // failing one must release its provider just as the successful one does.
  EXPECT_EQ(foreign::TokenProvider::freed.size(), 2u) << "one release per provider handed over";
  EXPECT_TRUE(foreign::TokenProvider::asked.empty()) << "construction never asks the provider";
  EXPECT_TRUE(foreign::HttpClient::seen().empty()) << "construction sends nothing";
}

// The native variants take no HttpClient handle, and the browser constructor is refused with a
// Configuration error on any target that is not wasm32.
TEST_F(ClientConstructors, TheNativeVariantsAndTheBrowserConstructor) {
  const std::string gw = "https://gw.example/";
  VelmoraCallStatus status = wire::fresh_status();
  uint64_t h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(
      configuration(gw, "https://auth.example/token"), &status);
  EXPECT_EQ(constructed(h, status), "ok");
  status = wire::fresh_status();
  h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(
      configuration("ftp://gw/", "https://auth.example/token"), &status);
  EXPECT_EQ(constructed(h, status), "Configuration base_url must be an absolute HTTP or HTTPS URL");
  status = wire::fresh_status();
  h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token_and_native_http_client(
      provider_configuration(gw), wire::to_buffer("tok"), &status);
  EXPECT_EQ(constructed(h, status), "ok");
  status = wire::fresh_status();
  h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token_provider_and_native_http_client(
      provider_configuration(gw), kProviderHandle, &status);
  EXPECT_EQ(constructed(h, status), "ok");
  // Of the calls here only the provider constructor hands over a provider handle, so exactly one
  // release is expected.
  EXPECT_EQ(foreign::TokenProvider::freed, std::vector<uint64_t>{kProviderHandle});
  status = wire::fresh_status();
  h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_browser_with_access_token(provider_configuration(gw),
                                                                                       wire::to_buffer("tok"), &status);
  EXPECT_EQ(constructed(h, status), "Configuration connect_browser_with_access_token is only available for wasm32 targets");
}

}  // namespace
