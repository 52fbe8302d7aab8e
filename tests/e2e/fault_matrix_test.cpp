// A hostile or failing gateway: every decoded route answering broken JSON, a
// storm of 5xx and of 401, and the gateway going away and coming back. Each
// case ends with the same client succeeding again.
#include <csignal>

#include "emulator_fixture.h"

namespace velmora::e2e {
namespace {

// Each test gets its own emulator and client, and a "matrix" namespace with a pool, a bound claim
// and its sandbox that the cases reuse.
struct FaultMatrix : EmulatorFixture {
  void SetUp() override {
    start();
    client = std::make_unique<GatewayClient>(settings());
    held = lease(*client, "matrix");
  }
  std::unique_ptr<GatewayClient> client;
  Lease held;
};

// Each case pairs a route fault key with a call that starts a future on a shared clone of the
// client.
TEST_F(FaultMatrix, MalformedJsonOnEveryDecodedRouteIsABodyError) {
  const auto text = [](const char* s) { return wire::to_buffer(s); };
  struct Case {
    std::string fault;
    std::function<uint64_t(uint64_t)> start;
  };
  const std::vector<Case> cases = {
      {"namespaces/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_list_namespaces(c); }},
      {"namespaces/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_get_namespace(c, text("matrix")); }},
      {"templates/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_list_templates(c, text("matrix")); }},
      {"templates/GET",
       [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_get_template(c, text("matrix"), text("tpl")); }},
      {"pools/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_list_pools(c, text("matrix")); }},
      {"pools/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_get_pool(c, text("matrix")); }},
      {"claims/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_list_claims(c, text("matrix")); }},
      {"claims/GET",
       [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_get_claim(c, wire::to_buffer(held.claim)); }},
      {"claims/GET",
       [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_wait_claim(c, wire::to_buffer(held.claim)); }},
      {"signed-service-urls/GET",
       [&](uint64_t c) {
         return bind_velmora_sdk_fn_method_velmoraclient_list_signed_service_urls(c, wire::to_buffer(held.sandbox));
       }},
      {"user-keys/GET", [&](uint64_t c) { return bind_velmora_sdk_fn_method_velmoraclient_list_user_api_keys(c); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The first call must fail with a body error, and the repeat right after must succeed, so the
    // test expects the fault to affect only one request.
    inject(c.fault + ":malformed-json");
    Result broken = finish_buffer(c.start(client->share()));
    EXPECT_TRUE(broken.error.starts_with("Body ")) << "got: " << broken.error;
    Result again = finish_buffer(c.start(client->share()));
    EXPECT_TRUE(again.ok()) << again.error;
  }
}

TEST_F(FaultMatrix, AStormOf503OnOneRouteFailsItsCallsAndSparesTheOthers) {
  // The "@*" form is expected to keep failing every claim request until the faults are deleted:
  // five waits in a row must all fail.
  inject("claims@*:status=503:busy");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client->wait_claim(held.claim).error, "Status get claim 503 busy");
  EXPECT_TRUE(client->get_namespace("matrix").ok()) << "other routes still answer";
  // Deleting the faults must answer 204 before the claim can be waited on again.
  ASSERT_EQ(emulator->client().Delete("/_emulator/faults")->status, 204);
  EXPECT_TRUE(client->wait_claim(held.claim).ok());
}

// Every namespace request answers 401; each failed call must raise tokens_issued by exactly one,
// so the client refreshes once per request and does not loop.
TEST_F(FaultMatrix, A401OnEveryRequestCostsExactlyOneRefreshPerRequest) {
  const int before = tokens_issued();
  inject("namespaces@*:status=401:expired");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(client->get_namespace("matrix").error, "Status get namespace 401 expired");
    EXPECT_EQ(tokens_issued(), before + i);
  }
  ASSERT_EQ(emulator->client().Delete("/_emulator/faults")->status, 204);
  EXPECT_TRUE(client->get_namespace("matrix").ok());
  // After the faults are cleared the count stays at before + 3: the success needed no further
  // token.
  EXPECT_EQ(tokens_issued(), before + 3) << "the last refreshed token still serves";
}

TEST_F(FaultMatrix, TheGatewayGoesAwayAndComesBack) {
  const std::string port = std::to_string(emulator->port());
  // The emulator is killed outright; the test expects stop to report -1 for it.
  ASSERT_EQ(emulator->stop(SIGKILL), -1);
  Result gone = client->get_namespace("matrix");
  EXPECT_TRUE(gone.error.starts_with("Transport native HTTP request failed: ")) << gone.error;
  // The new emulator listens on the same port, so the client's base URL still reaches it.
  start({"--port", port});
  // A new gateway: the namespace is gone, and the old token is unknown (one 401, one refresh).
  EXPECT_TRUE(client->create_namespace("matrix").ok());
  EXPECT_TRUE(client->get_namespace("matrix").ok());
}

}  // namespace
}  // namespace velmora::e2e
