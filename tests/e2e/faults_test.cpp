// Each fault the emulator can inject gives its documented error, and the
// same client carries on afterwards.
#include "emulator_fixture.h"

namespace velmora::e2e {
namespace {

// Each test calls start itself, because the token test needs its fault set from the moment the
// emulator starts.
struct FaultsTest : EmulatorFixture {};

TEST_F(FaultsTest, EachFaultGivesItsErrorAndLeavesTheClientUsable) {
  start();
  GatewayClient client(settings());
  const Lease l = lease(client, "faulty");
  const auto get = [&] { return client.get_namespace("faulty"); };
  // The request is copied into the returned lambda, so nothing depends on call's parameters once
  // it returns; client and l are still captured by reference.
  const auto call = [&](std::optional<uint64_t> timeout, std::optional<uint64_t> bound) {
    foreign::Request request{"GET", "", {}, std::nullopt, timeout, bound};
    return [&, request] { return client.service_request(l.sandbox, "web", "/", request); };
  };
  const auto sign = [&] { return client.create_signed_service_url(l.sandbox, "web", 600); };
  struct Case {
    std::string fault;
    std::function<Result()> operation;
    std::string error_start;
  };
  // Each error_start is a prefix checked against the error text; the latency and oversized cases
  // pair a delay with a timeout of 1 and a size with a bound of 100000.
  const std::vector<Case> cases = {
      {"namespaces/GET:close-before-head", get, "Transport native HTTP request failed: "},
      {"namespaces/GET:close-mid-body", get, "Transport could not read native HTTP response body: "},
      {"namespaces/GET:status=500:boom", get, "Status get namespace 500 boom"},
      {"namespaces/GET:malformed-json", get, "Body "},
      {"namespaces/GET:bad-header", get, "Transport native HTTP response contained a non-text header: "},
      {"svc:latency=2500", call(1, std::nullopt), "Transport native HTTP request failed: Timeout was reached"},
      {"svc:oversized=200000", call(std::nullopt, 100000), "Transport HTTP response exceeds configured size limit"},
      {"signed-service-urls/POST:unavailable", sign, "SignedServiceUrlsUnavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    inject(c.fault);
    Result failed = c.operation();
    // The repeat of the same operation must succeed, so each fault is expected to affect a single
    // call.
    EXPECT_TRUE(failed.error.starts_with(c.error_start)) << "got: " << failed.error;
    Result again = c.operation();
    EXPECT_TRUE(again.ok()) << again.error;
  }
}

// The token fault is given on the command line; the first request must report the token error, and
// the second must succeed with a new token.
TEST_F(FaultsTest, ATokenEndpointFailureIsReportedAndTheNextRequestRecovers) {
  start({"--sandbox-ready-ms", "100", "--fault", "token:status=500:down"});
  GatewayClient client(settings());
  EXPECT_EQ(client.create_namespace("later").error, "Status acquire OAuth token 500 down");
  EXPECT_TRUE(client.create_namespace("later").ok());
}

}  // namespace
}  // namespace velmora::e2e
