// A sandbox leased from the gateway emulator, end to end, through the public
// header and the built-in HTTP client: over plain HTTP and over TLS.
#include <curl/curl.h>

#include <thread>

#include "emulator_fixture.h"
#include "private_trust.h"
#include "test_certificates.h"

namespace velmora::e2e {
namespace {

// Fetches url with plain libcurl and no token at all; the HTTP status.
long fetch_without_token(const std::string& url) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The write callback reports every byte as consumed and drops it, so the body is neither printed
  // to stdout nor treated as a short write that would abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  // status stays 0 when the transfer itself fails, so a connection or TLS error is told apart from
  // any HTTP status.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// Runs one whole lease cycle on a fresh client: lease, check the sandbox record, proxy a request,
// sign and list a URL, renew, then release the claim and the pool. Both the plain HTTP test and
// the TLS test run it.
void lease_a_sandbox_and_give_it_back(const ClientSettings& settings) {
  GatewayClient client(settings);
  const Lease l = lease(client, "team-e2e");
  ASSERT_FALSE(l.sandbox.empty());
  const SandboxView sandbox = read_sandbox(l.sandbox);
  EXPECT_EQ(sandbox.namespace_, "team-e2e");
  EXPECT_EQ(sandbox.claim, claim_name(l.claim));
  EXPECT_EQ(sandbox.services, (std::vector<std::string>{"ssh", "web"}));

  // The echo service shows what crossed the proxy: the bearer, not the caller's credentials.
  const foreign::Request request{"POST", "ignored", {{"Authorization", "Basic mine"}, {"x-test", "1"}}, "hi", std::nullopt,
                                 std::nullopt};
  Result answer = client.service_request(l.sandbox, "web", "/echo?x=1", request);
  ASSERT_TRUE(answer.ok()) << answer.error;
  const foreign::Response response = foreign::decode_response(answer.value);
  EXPECT_EQ(response.status, 200);
  const Json echo = Json::parse(response.body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["path"], "/echo");
  EXPECT_EQ(echo["query"], "x=1");
  EXPECT_EQ(echo["body"], "hi");
  std::vector<std::string> headers;
  for (const auto& h : echo["headers"]) headers.push_back(h["name"].get<std::string>() + ": " + h["value"].get<std::string>());
  // Names are compared in lower case as the echo lists them. Exactly one authorization header must
  // arrive and it must be a bearer, so the caller's Basic one must not travel next to it or
  // replace it.
  EXPECT_EQ(std::count_if(headers.begin(), headers.end(), [](const auto& h) { return h.starts_with("authorization: Bearer "); }), 1);
  EXPECT_EQ(std::count(headers.begin(), headers.end(), "x-test: 1"), 1);

  Result signed_url = client.create_signed_service_url(l.sandbox, "web", 600);
  ASSERT_TRUE(signed_url.ok()) << signed_url.error;
  // The signed URL has to work for plain libcurl with no token at all.
  EXPECT_EQ(fetch_without_token(signed_url_of(signed_url.value)), 200);
  Result listed = client.list_signed_service_urls(l.sandbox);
  ASSERT_TRUE(listed.ok()) << listed.error;
  // The listing starts with a u32 count; one URL was created above, so the count is 1.
  EXPECT_EQ(wire::In(listed.value).u32(), 1u);

  // A shutdown time far in the future keeps the claim alive; AClaimWhoseLeaseRanOutFails uses a
  // past time for the opposite case.
  Result renewed = client.renew_claim(l.claim, "2099-01-01T00:00:00Z");
  ASSERT_TRUE(renewed.ok()) << renewed.error;
  EXPECT_TRUE(client.delete_claim(l.claim).ok());
  Result deleted = client.delete_pool(l.pool);
  EXPECT_TRUE(deleted.ok()) << deleted.error;
  EXPECT_TRUE(client.get_namespace("team-e2e").error.starts_with("Status get namespace 404")) << "the pool's namespace went with it";
}

struct LeaseTest : EmulatorFixture {};

TEST_F(LeaseTest, OverPlainHttp) {
  start();
  lease_a_sandbox_and_give_it_back(settings());
  // One token for the whole cycle shows that the client reused its cached token for every
  // operation.
  EXPECT_EQ(tokens_issued(), 1) << "one token served every request";
}

TEST_F(LeaseTest, OverTlsWithTheOperatingSystemsTrustStore) {
  // When the variable is set, this process is the re-run started by run_trusting below, in which
  // the test CA is trusted as part of the system store. The client is checked against an HTTPS
  // emulator using nothing but that store.
  if (const char* dir = std::getenv("VELMORA_E2E_TRUSTED_CA_DIR")) {
    testing::TestCertificates certs{dir};
    start({"--sandbox-ready-ms", "100", "--tls-cert", certs.server_cert().string(), "--tls-key",
           certs.server_key().string()});
    ASSERT_TRUE(emulator->base_url().starts_with("https://"));
    lease_a_sandbox_and_give_it_back(settings());
    return;
  }
  const auto certs = testing::TestCertificates::make();
  std::string system_bundle;
  if (CURL* probe = curl_easy_init()) {
    char* path = nullptr;
    // system_bundle stays empty when libcurl reports no default CA file.
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) system_bundle = path;
    curl_easy_cleanup(probe);
  }
  // This re-runs only this test through run_trusting, with a bundle that is the system one plus
  // the test CA. The outcome is passed, failed, or unavailable when no private mount namespace can
  // be made.
  switch (testing::run_trusting(certs.bundle_with_ca(system_bundle).string(), system_bundle,
                                "LeaseTest.OverTlsWithTheOperatingSystemsTrustStore", "VELMORA_E2E_TRUSTED_CA_DIR",
                                certs.dir.string())) {
    case testing::PrivateRun::passed: return;
    case testing::PrivateRun::failed: FAIL() << "the run in the private namespace failed";
    case testing::PrivateRun::unavailable: GTEST_SKIP() << "no private mount namespace can be made here";
  }
}

TEST_F(LeaseTest, WaitingForAPoolWithoutReadySandboxesTimesOut) {
  start({"--sandbox-ready-ms", "600000"});
  // The emulator's ten-minute readiness delay is far beyond the polling set here. The expected six
  // claim requests show the 5 as the poll limit: one create and then five reads.
  GatewayClient client(settings(10, 5));
  ASSERT_TRUE(client.create_namespace("slow").ok());
  ASSERT_TRUE(client.create_template("slow", "tpl", {"web"}).ok());
  Result pool = client.create_pool("slow", 1, "tpl");
  Result claim = client.create_claim(pool.value);
  ASSERT_TRUE(claim.ok()) << claim.error;
  EXPECT_EQ(client.wait_claim(claim.value).error, "ClaimTimeout");
  EXPECT_EQ(counters()["requests"].value("claims", 0), 6) << "the create, then five reads";
}

TEST_F(LeaseTest, AClaimWhoseLeaseRanOutFails) {
  start();
  GatewayClient client(settings());
  const Lease l = lease(client, "short");
  // Renewing to a time in the past puts the lease's end behind the emulator's clock.
  ASSERT_TRUE(client.renew_claim(l.claim, "2000-01-01T00:00:00Z").ok());
  // The operator expires the lease on its next pass (every 20 ms).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Result waited = client.wait_claim(l.claim);
  EXPECT_TRUE(waited.error.starts_with("ClaimFailed Expired {\"phase\":\"Expired\"")) << "got: " << waited.error;
}

}  // namespace
}  // namespace velmora::e2e
