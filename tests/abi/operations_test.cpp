// Operations of VelmoraClient through the public header, as a foreign caller
// runs them: its own HttpClient behind the callback table, futures polled
// until Ready, results and errors decoded from buffers.
#include <gtest/gtest.h>

#include "foreign_caller.h"
#include "velmora_sdk.h"
#include "wire.h"

namespace {

using foreign::Request;
using foreign::Response;
using wire::Bytes;

constexpr uint64_t kHttpHandle = 0x4001;
constexpr uint64_t kProviderHandle = 0x5001;
constexpr std::string_view kBase = "https://gw.example/";
// Base URL plus the resource prefix with the API group; the routes append a namespace and a
// resource kind.
const std::string kResources = std::string(kBase) + "api/k8s/apis/" VELMORA_API_GROUP "/v1alpha1/namespaces/";

// Routes on method and the path after kBase; any other request gets 500 with its method and URL in
// the body, so a wrong route shows in the failure message.
Response gateway(const Request& r) {
  const std::string path = r.url.substr(kBase.size());
  if (r.method == "GET" && path == "api/namespaces/team-a")
    return {200, {}, R"({"name":"team-a","status":"Active","createdAt":"2026-01-01T00:00:00Z"})"};
  if (r.method == "GET" && path == "api/namespaces/gone") return {404, {}, "no such namespace"};
  if (r.method == "DELETE" && path == "api/namespaces/team-a") return {204, {}, ""};
  if (r.url.ends_with("/kavrisandboxtemplates") || r.url.ends_with("/kavrisandboxclaims")) return {200, {}, R"({"items":[]})"};
  if (r.url.ends_with("/kavrisandboxwarmpools/pool-a"))
    return {200, {}, R"({"apiVersion":"v","kind":"KavriSandboxWarmPool","metadata":{"namespace":"pool-a","name":"pool-a"},)"
                     R"("spec":{"replicas":2,"sandboxTemplateRef":{"name":"tpl"}}})"};
  if (path.starts_with("api/signed-service-urls/")) return {200, {}, "[]"};
  if (path == "api/user-keys") return {200, {}, R"({"keys":[{"id":"k1","client_id":"c","name":"ci","scope":["a"]}]})"};
  // A status and repeated header that no gateway route uses, so a service answer can be seen
  // passing through unchanged.
  if (path.starts_with("api/svc/")) return {418, {{"x-from", "service"}, {"x-from", "again"}}, "teapot"};
  return {500, {}, "unexpected " + r.method + " " + r.url};
}

// An encoded Claim argument with only apiVersion, kind, namespace, name and template name set; the
// test for trailing bytes appends to it.
Bytes claim_bytes(std::string_view ns, std::string_view name) {
  return wire::Out()
      .str("v").str("KavriSandboxClaim")
      .str(ns).str(name).none().none()     // metadata
      .str("tpl").none().none().none().none()  // spec
      .none()                              // status
      .bytes;
}
// An encoded sandbox: the signed-URL route uses the first two strings
// (signed-service-urls/pool-a?claim=claim-a), and the service route the first and third with the
// service name (svc/pool-a/sb-1-http).
Bytes sandbox_bytes() { return wire::Out().str("pool-a").str("claim-a").str("sb-1").u32(1).str("http").bytes; }

// Each test starts with a client on the static token "tok"; TearDown frees it only when nonzero,
// so a test that frees it itself sets client to 0.
struct OperationsTest : ::testing::Test {
  uint64_t client = 0;
  void SetUp() override {
    bind_velmora_sdk_fn_init_callback_vtable_httpclient(&foreign::kHttpClientTable);
    bind_velmora_sdk_fn_init_callback_vtable_accesstokenprovider(&foreign::kTokenProviderTable);
    foreign::HttpClient::reset(&gateway);
    client = connect_static("tok");
  }
  void TearDown() override {
    if (client != 0) free_client(client);
  }
  // Poll intervals and limits are all 1, enough to pass validation.
  static uint64_t connect_static(std::string_view token) {
    VelmoraCallStatus status = wire::fresh_status();
    const uint64_t h = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token(
        wire::to_buffer(wire::Out().str(kBase).u64(1).u32(1).u64(1).u32(1).bytes), wire::to_buffer(token), kHttpHandle,
        &status);
    EXPECT_EQ(status.code, VELMORA_CALL_SUCCESS);
    return h;
  }
  static void free_client(uint64_t h) {
    VelmoraCallStatus status = wire::fresh_status();
    bind_velmora_sdk_fn_free_velmoraclient(h, &status);
  }
  // Every operation is handed a clone, leaving the fixture's handle for TearDown.
  uint64_t share() {
    VelmoraCallStatus status = wire::fresh_status();
    return bind_velmora_sdk_fn_clone_velmoraclient(client, &status);
  }
};

// Each case resets the fake so seen() holds exactly that operation's request, then reads the
// leading fields of the decoded result.
TEST_F(OperationsTest, OneOperationOfEachModuleEndToEnd) {
  struct Case {
    std::string name;
    std::function<uint64_t()> start;
    std::string request;  // "METHOD url" as the caller's HttpClient saw it
    std::function<void(wire::In&)> check;
  };
  const std::vector<Case> cases = {
      {"get_namespace",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), wire::to_buffer("team-a")); },
       "GET https://gw.example/api/namespaces/team-a",
       [](wire::In& in) {
         EXPECT_EQ(in.str(), "team-a");
         EXPECT_EQ(in.str(), "Active");
       }},
      {"list_templates",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_templates(share(), wire::to_buffer("team-a")); },
       "GET " + kResources + "team-a/kavrisandboxtemplates", [](wire::In& in) { EXPECT_EQ(in.u32(), 0u); }},
      {"get_pool", [&] { return bind_velmora_sdk_fn_method_velmoraclient_get_pool(share(), wire::to_buffer("pool-a")); },
       "GET " + kResources + "pool-a/kavrisandboxwarmpools/pool-a",
       [](wire::In& in) {
         EXPECT_EQ(in.str(), "v");
         EXPECT_EQ(in.str(), "KavriSandboxWarmPool");
       }},
      {"list_claims",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_claims(share(), wire::to_buffer("pool-a")); },
       "GET " + kResources + "pool-a/kavrisandboxclaims", [](wire::In& in) { EXPECT_EQ(in.u32(), 0u); }},
      {"list_signed_service_urls",
       [&] {
         return bind_velmora_sdk_fn_method_velmoraclient_list_signed_service_urls(share(), wire::to_buffer(sandbox_bytes()));
       },
       "GET https://gw.example/api/signed-service-urls/pool-a?claim=claim-a", [](wire::In& in) { EXPECT_EQ(in.u32(), 0u); }},
      {"list_user_api_keys", [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_user_api_keys(share()); },
       "GET https://gw.example/api/user-keys",
       [](wire::In& in) {
         // A list result is a u32 count followed by the entries, the key id first.
         EXPECT_EQ(in.u32(), 1u);
         EXPECT_EQ(in.str(), "k1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foreign::HttpClient::reset(&gateway);
    Bytes value;
    const wire::Outcome outcome = foreign::complete_buffer(c.start(), &value);
    ASSERT_EQ(outcome.code, VELMORA_CALL_SUCCESS) << foreign::sdk_error_text(outcome.error);
    const auto seen = foreign::HttpClient::seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].url, c.request);
    wire::In in(value);
    c.check(in);
  }
}

// An independent check: every sequence is a well-formed UTF-8 character.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point each length may encode, indexed by n; surrogates and values above
    // 0x10FFFF are refused as well.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Every malformed body through every route must end as a Body error (variant 5) whose reason is
// non-empty and itself valid UTF-8, so the invalid bytes never reach the caller unchanged.
TEST_F(OperationsTest, ABodyThatIsNotUtf8EndsInABodyErrorThatIs) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"cut inside a sequence, in a string", "{\"name\":\"caf\xC3"},
      {"cut inside a sequence, outside a string", "[\xE2\x82"},
      {"a lone continuation byte in a string", "{\"name\":\"a\x80" "b\",\"status\":\"Active\"}"},
      {"an overlong encoding in a string", "{\"name\":\"\xC0\xAF\"}"},
      {"0xFF in a string", "{\"items\":[\"\xFF\"]}"},
      {"0xFF outside a string", "{\"items\":[]}\xFF"},
      {"a Latin-1 byte as a member name", "{\"k\xE9y\":1}"},
  };
  const std::vector<std::pair<std::string, std::function<uint64_t()>>> routes = {
      {"get_namespace",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), wire::to_buffer("team-a")); }},
      {"list_namespaces", [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_namespaces(share()); }},
      {"list_templates",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_templates(share(), wire::to_buffer("team-a")); }},
      {"get_pool", [&] { return bind_velmora_sdk_fn_method_velmoraclient_get_pool(share(), wire::to_buffer("pool-a")); }},
      {"list_claims",
       [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_claims(share(), wire::to_buffer("pool-a")); }},
      {"list_signed_service_urls",
       [&] {
         return bind_velmora_sdk_fn_method_velmoraclient_list_signed_service_urls(share(), wire::to_buffer(sandbox_bytes()));
       }},
      {"list_user_api_keys", [&] { return bind_velmora_sdk_fn_method_velmoraclient_list_user_api_keys(share()); }},
  };
  for (const auto& [shape, body] : bodies) {
    // One answer function per body, so every route in the inner loop receives the same bytes.
    foreign::HttpClient::reset([body](const Request&) { return Response{200, {}, body}; });
    for (const auto& [route, start] : routes) {
      SCOPED_TRACE(route + ": " + shape);
      const wire::Outcome outcome = foreign::complete_buffer(start(), nullptr);
      ASSERT_EQ(outcome.code, VELMORA_CALL_ERROR) << outcome.message();
      wire::In in(outcome.error);
      EXPECT_EQ(in.u32(), 5u) << "Body";
      const std::string reason = in.str();
      EXPECT_TRUE(is_utf8(reason)) << reason;
      EXPECT_FALSE(reason.empty());
    }
  }
}

// A 204 deletion succeeds with no value, a 404 becomes a Status error carrying the operation name
// and body, and an uppercase name is refused as InvalidResourceName.
TEST_F(OperationsTest, AVoidOperationAndADeclaredError) {
  EXPECT_EQ(foreign::complete_void(
                bind_velmora_sdk_fn_method_velmoraclient_delete_namespace(share(), wire::to_buffer("team-a")))
                .code,
            VELMORA_CALL_SUCCESS);
  const wire::Outcome missing =
      foreign::complete_buffer(bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), wire::to_buffer("gone")), nullptr);
  EXPECT_EQ(missing.code, VELMORA_CALL_ERROR);
  EXPECT_EQ(foreign::sdk_error_text(missing.error), "Status get namespace 404 no such namespace");
  const wire::Outcome invalid = foreign::complete_void(
      bind_velmora_sdk_fn_method_velmoraclient_delete_namespace(share(), wire::to_buffer("Team-A")));
  EXPECT_EQ(foreign::sdk_error_text(invalid.error),
            "InvalidResourceName namespace Team-A: must contain only lowercase ASCII letters, digits, and hyphens");
}

// One byte past a well-formed claim makes argument conversion fail; the failure arrives as an
// unexpected error when the future completes, and no request is sent.
TEST_F(OperationsTest, AnArgumentWithTrailingBytesIsReportedByComplete) {
  Bytes claim = claim_bytes("pool-a", "claim-a");
  claim.push_back(0);
  const wire::Outcome outcome =
      foreign::complete_buffer(bind_velmora_sdk_fn_method_velmoraclient_get_claim(share(), wire::to_buffer(claim)), nullptr);
  EXPECT_EQ(outcome.code, VELMORA_CALL_UNEXPECTED_ERROR);
  EXPECT_TRUE(outcome.message().starts_with("Failed to convert arg 'claim':\n")) << outcome.message();
  EXPECT_TRUE(foreign::HttpClient::seen().empty());
}

// The caller's URL is replaced by the gateway's service route, and its Authorization by the
// client's bearer, added last in lowercase. Connection, the headers it names (X-Hop), Keep-Alive
// and the claim header are dropped, while other headers pass in order, repeats included; body and
// timeout pass through.
TEST_F(OperationsTest, ServiceRequestsCarryTheBearerAndOnlyTheHeadersThatMayPass) {
  const Request caller{"POST",
                       "https://elsewhere.example/ignored",
                       {{"Authorization", "Basic mine"},
                        {"Connection", "x-hop, keep-alive"},
                        {"X-Hop", "1"},
                        {"Keep-Alive", "timeout=5"},
                        {"x-oru-tessel-claim", "other"},
                        {"accept", "text/plain"},
                        {"x-rep", "1"},
                        {"x-rep", "2"}},
                       "payload",
                       7,
                       std::nullopt};
  Bytes value;
  const wire::Outcome outcome = foreign::complete_buffer(
      bind_velmora_sdk_fn_method_velmoraclient_service_request(share(), wire::to_buffer(sandbox_bytes()),
                                                               wire::to_buffer("http"), wire::to_buffer("/run?x=1"),
                                                               wire::to_buffer(foreign::encode_request(caller))),
      &value);
  ASSERT_EQ(outcome.code, VELMORA_CALL_SUCCESS) << foreign::sdk_error_text(outcome.error);
  const auto seen = foreign::HttpClient::seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, "https://gw.example/api/svc/pool-a/sb-1-http/run?x=1");
  EXPECT_EQ(seen[0].headers, (std::vector<foreign::Header>{{"accept", "text/plain"},
                                                           {"x-rep", "1"},
                                                           {"x-rep", "2"},
                                                           {"authorization", "Bearer tok"}}));
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(seen[0].timeout_secs, 7u);
  const Response answer = foreign::decode_response(value);
  // The service's 418 comes back inside the value, not as an error.
  EXPECT_EQ(answer.status, 418) << "a service's status is its own";
  EXPECT_EQ(answer.body, "teapot");
}

// With completions held, the operation is still running when the client is freed, so the caller's
// HttpClient may be released only after the held answer completes, and then exactly once.
TEST_F(OperationsTest, TheCallersHttpClientIsReleasedOnceAfterTheLastOperation) {
  foreign::HttpClient::hold = true;
  const uint64_t future = bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), wire::to_buffer("team-a"));
  foreign::Waiter waiter;
  std::thread driver([&] { EXPECT_TRUE(waiter.until_ready(ffi_velmora_sdk_future_poll_buffer, future)); });
  while (foreign::HttpClient::seen().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Zeroing client keeps TearDown from freeing it a second time.
  free_client(std::exchange(client, 0));
  EXPECT_TRUE(foreign::HttpClient::frees().empty()) << "the running operation keeps the client";
  foreign::HttpClient::complete_held();
  driver.join();
  VelmoraCallStatus status = wire::fresh_status();
  wire::take(ffi_velmora_sdk_future_complete_buffer(future, &status));
  ffi_velmora_sdk_future_free_buffer(future);
  EXPECT_EQ(status.code, VELMORA_CALL_SUCCESS);
  EXPECT_EQ(foreign::HttpClient::frees(), std::vector<uint64_t>{kHttpHandle});
}

// A provider that fails with "offline" turns into a Token error before anything is sent; the
// provider client is passed directly, without a clone.
TEST_F(OperationsTest, AProviderFailingOfflineGivesATokenError) {
  foreign::TokenProvider::token = [](bool) { return std::optional<std::string>(); };
  foreign::TokenProvider::failure = "offline";
  VelmoraCallStatus status = wire::fresh_status();
  const uint64_t with_provider = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token_provider(
      wire::to_buffer(wire::Out().str(kBase).u64(1).u32(1).u64(1).u32(1).bytes), kProviderHandle, kHttpHandle, &status);
  ASSERT_EQ(status.code, VELMORA_CALL_SUCCESS);
  const wire::Outcome outcome = foreign::complete_buffer(
      bind_velmora_sdk_fn_method_velmoraclient_get_namespace(with_provider, wire::to_buffer("team-a")), nullptr);
  EXPECT_EQ(foreign::sdk_error_text(outcome.error), "Token access token unavailable: offline");
  EXPECT_TRUE(foreign::HttpClient::seen().empty()) << "nothing is sent without a token";
}

}  // namespace
