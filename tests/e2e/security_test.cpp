// The security rules of the client, each shown against real servers: where
// the bearer goes, what the client will not follow, send or accept.
#include <cstdlib>

#include "emulator_fixture.h"
#include "tests/support/process_memory.h"
#include "raw_server.h"
#include "test_certificates.h"

namespace velmora::e2e {
namespace {

using velmora::testing::http_response;
using velmora::testing::keep_alive;
using velmora::testing::peak_rss_kb;
using velmora::testing::restart_peak_rss;
using velmora::testing::RawRequest;
using velmora::testing::RawServer;

// Returns the whole header line as sent, value included, for the first line whose name matches
// lower_name after lowercasing, or an empty string if none matches. lower_name must already be
// lowercase. A line without a colon is compared as a whole.
std::string header_line(const RawRequest& r, std::string_view lower_name) {
  for (const auto& line : r.header_lines) {
    std::string lower = line.substr(0, line.find(':'));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == lower_name) return line;
  }
  return "";
}

struct SecurityTest : EmulatorFixture {
  // Sums the request counters of every route except the token endpoint, so token fetches neither
  // hide nor fake gateway traffic.
  int gateway_requests() {
    int total = 0;
    for (const auto& [group, n] : counters()["requests"].items()) {
      if (group != "token") total += n.get<int>();
    }
    return total;
  }
};

TEST_F(SecurityTest, ATokenEndpointOnAnotherOriginGetsBasicCredentialsOnly) {
  start();
  std::mutex mutex;
  std::vector<RawRequest> token_requests;
  // The mutex guards the vector between the server's handler and the test body, which reads it at
  // the end.
  RawServer token_endpoint(keep_alive([&](const RawRequest& r) {
    std::lock_guard lock(mutex);
    token_requests.push_back(r);
    // The emulator does not recognise this token, so every gateway call made with it gets a 401.
    return http_response(200, R"({"access_token":"not-for-the-token-endpoint","expires_in":3600})");
  }));
  ClientSettings s = settings();
  s.token_url = token_endpoint.url("/token");
  GatewayClient client(s);
  // The emulator does not know this token: 401, one refresh at the same endpoint, 401 again.
  EXPECT_EQ(client.get_namespace("default").error.substr(0, 27), "Status get namespace 401 {\"");
  std::lock_guard lock(mutex);
  // The first fetch and the refresh after the 401 make two requests. Each must authenticate with
  // Basic client credentials and never with the bearer token the endpoint handed out.
  ASSERT_EQ(token_requests.size(), 2u);
  for (const auto& r : token_requests) {
    EXPECT_TRUE(header_line(r, "authorization").starts_with("authorization: Basic ")) << header_line(r, "authorization");
  }
}

TEST_F(SecurityTest, NoRedirectIsFollowedNotEvenToTheSameOrigin) {
  std::atomic<int> requests{0};
  // The raw server plays both the token endpoint and the gateway. Every request that is not for
  // the token gets a 307 to another path on the same origin.
  RawServer gateway(keep_alive([&](const RawRequest& r) {
    ++requests;
    if (r.request_line.starts_with("POST /token")) {
      return http_response(200, R"({"access_token":"t","expires_in":3600})");
    }
    return http_response(307, "", {"Location: /api/namespaces/elsewhere"});
  }));
  // In field order these are base URL, token URL, client id, client secret, a 50 ms poll interval
  // and a poll limit of 10.
  GatewayClient client({gateway.url("/"), gateway.url("/token"), "id", "secret", 50, 10});
  EXPECT_EQ(client.get_namespace("here").error, "Status get namespace 307 ");
  EXPECT_EQ(requests, 2) << "the token, then the one answer; the Location was not visited";
}

TEST_F(SecurityTest, NoProxyIsTakenFromTheEnvironment) {
  start();
  // Each variable points at loopback port 1, so the create can only succeed if the client ignores
  // all of them.
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY"}) ::setenv(v, "http://127.0.0.1:1", 1);
  GatewayClient client(settings());
  Result made = client.create_namespace("direct");
  // The variables belong to the whole process, so they are removed before any check can stop the
  // test and leave them behind for later tests.
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY"}) ::unsetenv(v);
  EXPECT_TRUE(made.ok()) << made.error;
}

TEST_F(SecurityTest, CallerHeadersNeitherReplaceTheBearerNorSmuggleHopByHopHeaders) {
  start();
  GatewayClient client(settings());
  const Lease l = lease(client, "guarded");
  const foreign::Request request{"POST",
                                 "",
                                 {{"Authorization", "Bearer stolen"},
                                  {"Proxy-Authorization", "Basic x"},
                                  {"Connection", "x-smuggled"},
                                  {"X-Smuggled", "1"},
                                  {"Transfer-Encoding", "chunked"},
                                  {"Host", "evil.example"},
                                  {"TE", "trailers"},
                                  {"Upgrade", "websocket"},
                                  {"X-Oru-Tessel-Claim", "someone-else"},
                                  {"x-kept", "yes"}},
                                 "body",
                                 std::nullopt,
                                 std::nullopt};
  Result answer = client.service_request(l.sandbox, "web", "/", request);
  ASSERT_TRUE(answer.ok()) << answer.error;
  const Json echo = Json::parse(foreign::decode_response(answer.value).body);
  std::vector<std::string> names;
  for (const auto& h : echo["headers"]) {
    std::string name = h["name"];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A Host header may arrive, but never with the caller's value.
    if (name == "host") {
      EXPECT_NE(h["value"], "evil.example");
    }
    // For authorization only the first seven characters of the value are kept, e.g. "Bearer abc"
    // becomes "authorization: Bearer ". The caller's "Bearer stolen" would then appear as a second
    // such entry.
    names.push_back(name + (name == "authorization" ? ": " + h["value"].get<std::string>().substr(0, 7) : ""));
  }
  // x-smuggled is listed because the caller's Connection header names it; it must be dropped
  // together with the hop-by-hop headers and the claim header.
  for (std::string_view banned : {"proxy-authorization", "connection", "x-smuggled", "transfer-encoding", "te",
                                  "upgrade", "x-oru-tessel-claim"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), banned), 0) << banned;
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "authorization: Bearer "), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "x-kept"), 1);
  EXPECT_EQ(echo["body"], "body");
}

TEST_F(SecurityTest, EncodedPathTraversalIsRefusedInEveryRouteBeforeAnythingIsSent) {
  start();
  GatewayClient client(settings());
  const Lease l = lease(client, "paths");
  // The count is taken after the lease, so only requests made by the cases below can change it.
  const int before = gateway_requests();
  const auto text = [](std::string_view s) { return wire::to_buffer(s); };
  const foreign::Request get{"GET", "", {}, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    std::string name;
    std::function<Result()> call;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"dots", [&] { return client.service_request(l.sandbox, "web", "/a/../../x", get); }, "InvalidServicePath"},
      {"encoded dots", [&] { return client.service_request(l.sandbox, "web", "/%2e%2e/x", get); }, "InvalidServicePath"},
      {"twice encoded dots", [&] { return client.service_request(l.sandbox, "web", "/%252e%252E/x", get); },
       "InvalidServicePath"},
      {"encoded slash", [&] { return client.service_request(l.sandbox, "web", "/a%2F..%2Fb", get); }, "InvalidServicePath"},
      {"backslash", [&] { return client.service_request(l.sandbox, "web", "/a\\..\\b", get); }, "InvalidServicePath"},
      {"absolute", [&] { return client.service_request(l.sandbox, "web", "/http:%2F%2Fevil", get); }, "InvalidServicePath"},
      {"namespace", [&] { return client.get_namespace(".."); }, "InvalidResourceName namespace"},
      {"template", [&] {
         // get_template has no GatewayClient wrapper, so it is called through the public header
         // with a fresh reference from share() for the call to consume.
         return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_get_template(client.share(), text("paths"), text("%2e%2e")));
       }, "InvalidResourceName name"},
      {"user key", [&] {
         return finish_void(bind_velmora_sdk_fn_method_velmoraclient_delete_user_api_key(client.share(), text("..")));
       }, "InvalidResourceName id"},
      {"signed URL claim", [&] {
         // The sandbox record is written by hand with "../x" as its second string. The expected
         // error names that field the claim.
         Bytes sandbox = wire::Out().str("paths").str("../x").str("s").u32(1).str("web").bytes;
         return client.list_signed_service_urls(sandbox);
       }, "InvalidResourceName claim"},
  };
  for (const auto& c : cases) {
    Result refused = c.call();
    EXPECT_TRUE(refused.error.starts_with(c.error_start)) << c.name << ": " << refused.error;
  }
  // Every refusal must happen inside the client; one request reaching the emulator would raise
  // this count.
  EXPECT_EQ(gateway_requests(), before) << "nothing reached the gateway";
}

TEST_F(SecurityTest, TlsIsVerifiedAlsoForTheTokenEndpoint) {
  start();
  const auto certs = velmora::testing::TestCertificates::make();
  // The second emulator's certificate is self-signed and trusted nowhere. Only its token URL is
  // used, while the gateway stays the fixture's plain HTTP one.
  EmulatorProcess untrusted({"--tls-cert", certs.self_signed_cert().string(), "--tls-key",
                             certs.self_signed_key().string()});
  ClientSettings s = settings();
  s.token_url = untrusted.ready().at("token_url");
  GatewayClient client(s);
  const std::string error = client.get_namespace("default").error;
  // The text after the prefix is libcurl's own message for a failed certificate check.
  EXPECT_TRUE(error.starts_with("Transport native HTTP request failed: SSL peer certificate or SSH remote key was not OK"))
      << error;
}

TEST_F(SecurityTest, AResponseBoundIsNeverExceededInMemory) {
  start();
  GatewayClient client(settings());
  const Lease l = lease(client, "bounded");
  // 104857600 bytes is 100 × 1024 × 1024.
  inject("svc:oversized=104857600");  // 100 MiB
  // The peak is reset so that only this request's memory counts toward the difference below.
  restart_peak_rss();
  const long before = peak_rss_kb();
  // The last field, 1 << 20 = 1048576 bytes, is the 1 MiB bound on the response.
  const foreign::Request get{"GET", "", {}, std::nullopt, std::nullopt, uint64_t{1} << 20};
  EXPECT_EQ(client.service_request(l.sandbox, "web", "/", get).error,
            "Transport HTTP response exceeds configured size limit");
  // 8 × 1024 KB = 8 MiB is the headroom allowed, far below the 100 MiB that buffering the whole
  // answer would take.
  EXPECT_LT(peak_rss_kb() - before, 8 * 1024) << "kilobytes held for a 100 MiB answer bounded to 1 MiB";
}

}  // namespace
}  // namespace velmora::e2e
