// service_request against the scripted gateway: where the caller's request
// goes, which of its headers survive, and that the service's answer comes
// back whatever its status.
#include "sdk/src/services.h"

#include "client_fixture.h"

namespace velmora::testing {
namespace {

using sdk::HttpHeader;
using sdk::HttpRequest;
using sdk::Sandbox;

// The route the tests expect for sandbox "sbx-1" and service "web" in namespace "team-a": the
// namespace as a path segment, then the sandbox name and the service joined by a hyphen.
// AJoinedNameOfSixtyThreeBytesIsSent checks the same shape with longer names.
constexpr std::string_view kServiceBase = "https://gateway.example/api/svc/team-a/sbx-1-web";
// Every sent request is expected to end with this header, after the caller's kept headers. Because
// any caller authorization is removed first, only this bearer reaches the gateway.
const HttpHeader kBearer{"authorization", "Bearer tok"};

// The default services list "web" before "ssh", yet UnknownService reports them as [ssh,web]. The
// known names come back sorted and without duplicates, as the {"b","a","b"} case shows with [a,b].
Sandbox sandbox(std::vector<std::string> services = {"web", "ssh"}, std::string name = "sbx-1") {
  return Sandbox{"team-a", "claim-brave-otter", std::move(name), std::move(services)};
}

HttpRequest caller_request(std::vector<HttpHeader> headers = {}) {
  // This URL is never sent: service_request replaces it with the proxy route and carries over the
  // method, headers and other fields.
  return HttpRequest{"GET", "https://gateway.example/ignored", std::move(headers)};
}

struct ServiceRequestTest : ClientFixture {
  std::expected<sdk::HttpResponse, sdk::SdkError> send(Sandbox target, std::string service, std::string path,
                                                      HttpRequest request) {
    return run(client->service_request(std::move(target), std::move(service), std::move(path), std::move(request)));
  }
};

// The script answers with two set-cookie headers, so the comparison proves that repeated answer
// headers come back intact and in order.
TEST_F(ServiceRequestTest, SendsTheCallersRequestToTheProxyRouteAndReturnsTheAnswer) {
  const std::vector<HttpHeader> answer_headers = {
      {"content-type", "text/plain"}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}};
  script = [&](const HttpRequest&, std::size_t) { return respond(201, "made", answer_headers); };
  // Every field of the caller's request is set, including a body that holds 0 and 0xff bytes. The
  // trailing 7 and 1024 fill the timeout and the response bound.
  HttpRequest request{"PUT",
                      "https://elsewhere.example/somewhere/else",
                      {{"content-type", "application/octet-stream"}, {"accept", "*/*"}},
                      std::vector<uint8_t>{0, 1, 2, 0xff},
                      7,
                      1024};
  // The query and percent escapes are appended to the route exactly as given: "%20" stays "%20"
  // and is not encoded again.
  auto answer = send(sandbox(), "web", "/v1/items?q=a%20b&x=1", request);

  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(*answer, respond(201, "made", answer_headers));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The method, headers, body, timeout and bound all pass through unchanged. Only the URL is
  // replaced, and the bearer is added after the caller's headers.
  EXPECT_EQ(requests[0], (HttpRequest{"PUT",
                                      std::string(kServiceBase) + "/v1/items?q=a%20b&x=1",
                                      {{"content-type", "application/octet-stream"}, {"accept", "*/*"}, kBearer},
                                      std::vector<uint8_t>{0, 1, 2, 0xff},
                                      7,
                                      1024}));
}

TEST_F(ServiceRequestTest, AnAbsentBodyTimeoutAndBoundStayAbsent) {
  answer_all(200, "");
  ASSERT_TRUE(send(sandbox(), "web", "/", caller_request()));
  const auto sent = http->requests().at(0);
  // The path "/" gives the route followed by a single slash, with no slash doubled.
  EXPECT_EQ(sent.url, std::string(kServiceBase) + "/");
  EXPECT_FALSE(sent.body);
  EXPECT_FALSE(sent.timeout_secs);
  EXPECT_FALSE(sent.max_response_bytes);
}

TEST_F(ServiceRequestTest, BlockedHeadersAreNotSent) {
  struct Case {
    std::string name;
    std::vector<HttpHeader> given;
    std::vector<HttpHeader> kept;  // the transport's bearer follows them
  };
  // Each case pairs the headers given with the ones expected to survive. In a Connection value,
  // names are split on commas, trimmed, and matched in any letter case. Both the named headers and
  // the Connection header itself are dropped, including keep-alive. The third case trims the
  // Unicode white space that its name mentions, skips empty pieces, and merges two Connection
  // headers.
  const std::vector<Case> cases = {
      {"authorization in any letter case",
       {{"Authorization", "Bearer mine"}, {"accept", "a"}, {"AUTHORIZATION", "Basic x"}, {"authorization", "y"}},
       {{"accept", "a"}}},
      {"a connection header names headers to drop, itself included",
       {{"X-Custom", "1"}, {"Connection", "x-custom ,  Keep-Alive"}, {"x-CUSTOM", "2"}, {"keep-alive", "timeout=5"},
        {"X-Custom-2", "kept"}, {"accept", "a"}},
       {{"X-Custom-2", "kept"}, {"accept", "a"}}},
      {"connection names are trimmed of Unicode white space and empty pieces skipped",
       {{"CONNECTION", ",\xc2\xa0x-a\xe3\x80\x80,, \t"},
        {"connection", "X-B"},
        {"x-a", "1"},
        {"x-b", "2"},
        {"x-c", "3"}},
       {{"x-c", "3"}}},
      {"the claim header in any letter case",
       {{"X-Oru-Tessel-Claim", "other"},
        {"content-type", "text/plain"},
        {"x-oru-tessel-claim", "x"},
        {"accept", "*/*"}},
       {{"content-type", "text/plain"}, {"accept", "*/*"}}},
      {"hop-by-hop and proxy headers",
       {{"Host", "h"}, {"TE", "trailers"}, {"Trailer", "x"}, {"Transfer-Encoding", "chunked"}, {"Upgrade", "h2c"},
        {"Proxy-Authenticate", "p"}, {"Proxy-Authorization", "p"}, {"Proxy-Connection", "p"}, {"Keep-Alive", "k"}},
       {}},
      {"repeated kept headers stay, in order, with their values",
       {{"x-a", "1"}, {"accept", "j"}, {"X-A", " 2 "}, {"x-a", ""}},
       {{"x-a", "1"}, {"accept", "j"}, {"X-A", " 2 "}, {"x-a", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // filtered_headers is checked on its own first, then the same headers go through a full send,
    // so the two paths must agree.
    EXPECT_EQ(sdk::filtered_headers(c.given), c.kept);

    answer_all(200, "");
    // Counting before and after each send proves that each case makes exactly one request.
    const std::size_t before = http->count();
    ASSERT_TRUE(send(sandbox(), "web", "/", caller_request(c.given)));
    ASSERT_EQ(http->count(), before + 1);
    std::vector<HttpHeader> expected = c.kept;
    // The sent list is the kept headers in their original order, with the bearer appended last.
    expected.push_back(kBearer);
    EXPECT_EQ(http->requests().back().headers, expected);
  }
}

TEST_F(ServiceRequestTest, AnyStatusIsTheServicesAnswerAfterOneSend) {
  // A 401 from the service is not taken as the gateway's own failure. Every status, error statuses
  // included, comes back as a successful answer after exactly one request.
  for (uint16_t status : {401, 404, 500}) {
    SCOPED_TRACE(status);
    answer_all(status, "from the service");
    const std::size_t before = http->count();
    auto answer = send(sandbox(), "web", "/health", caller_request());
    ASSERT_TRUE(answer) << error_text(answer);
    EXPECT_EQ(*answer, respond(status, "from the service"));
    EXPECT_EQ(http->count(), before + 1);
  }
}

TEST_F(ServiceRequestTest, TransportFailuresAreErrors) {
  script = [](const HttpRequest&, std::size_t) { return transport_failure("connection reset"); };
  // The error text is "Transport" followed by the script's reason.
  EXPECT_EQ(error_text(send(sandbox(), "web", "/", caller_request())), "Transport connection reset");
}

TEST_F(ServiceRequestTest, BadServicesNamesAndPathsAreRefusedBeforeSending) {
  // The case that uses 23 bytes gives 40 + 1 + 23 = 64 bytes, one over the limit.
  const std::string long_sandbox(40, 's');  // joined with "-" and a 22-byte service: 63 bytes
  struct Case {
    Sandbox target;
    std::string service;
    std::string path;
    std::string expected;
  };
  // Service lookup is case-sensitive, so "Web" is unknown. The sandbox-service joined name is
  // checked against the 63-byte limit and reported as a service name. A path must start with a
  // single slash. Paths are refused if empty, relative, protocol-relative, or if they contain a
  // fragment, a backslash, or a percent-encoded dot segment in either letter case.
  const std::vector<Case> cases = {
      {sandbox(), "Web", "/", "UnknownService Web [ssh,web]"},
      {sandbox({"b", "a", "b"}), "c", "/", "UnknownService c [a,b]"},
      {sandbox({}), "web", "/", "UnknownService web []"},
      {sandbox({"web"}, "Sbx"), "web", "/",
       "InvalidResourceName sandbox Sbx: must contain only lowercase ASCII letters, digits, and hyphens"},
      {sandbox({"-web"}), "-web", "/", "InvalidResourceName service -web: must not start with a hyphen"},
      {sandbox({std::string(23, 'v')}, long_sandbox), std::string(23, 'v'), "/",
       "InvalidResourceName service " + long_sandbox + "-" + std::string(23, 'v') + ": must be at most 63 bytes"},
      {Sandbox{"Team", "c", "sbx-1", {"web"}}, "web", "/",
       "InvalidResourceName namespace Team: must contain only lowercase ASCII letters, digits, and hyphens"},
      {sandbox(), "web", "", "InvalidServicePath "},
      {sandbox(), "web", "health", "InvalidServicePath health"},
      {sandbox(), "web", "//evil.example/x", "InvalidServicePath //evil.example/x"},
      {sandbox(), "web", "/a#frag", "InvalidServicePath /a#frag"},
      {sandbox(), "web", "/a\\b", "InvalidServicePath /a\\b"},
      {sandbox(), "web", "/a/%2e%2E/admin", "InvalidServicePath /a/%2e%2E/admin"},
  };
  // The gateway is ready to answer 200, so only the checks inside service_request can produce the
  // expected errors.
  answer_all(200, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(error_text(send(c.target, c.service, c.path, caller_request())), c.expected);
  }
  // Not one case reached the client, so every refusal happened before sending.
  EXPECT_EQ(http->count(), 0u);
}

// Exactly 63 bytes (40 + 1 + 22) is accepted, the edge that the previous test crosses by one byte.
TEST_F(ServiceRequestTest, AJoinedNameOfSixtyThreeBytesIsSent) {
  answer_all(200, "");
  const std::string name(40, 's');
  const std::string service(22, 'v');
  ASSERT_TRUE(send(sandbox({service}, name), service, "/", caller_request()));
  EXPECT_EQ(http->requests().at(0).url, "https://gateway.example/api/svc/team-a/" + name + "-" + service + "/");
}

}  // namespace
}  // namespace velmora::testing
