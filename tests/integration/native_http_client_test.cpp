// The built-in HTTP client against real servers on 127.0.0.1: what reaches the
// wire, what comes back, bounds, timeouts, faults, connection reuse, proxies
// and TLS.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include <httplib.h>

#include "private_trust.h"
#include "process_memory.h"
#include "raw_server.h"
#include "sdk/src/native_http_client.h"
#include "task_runner.h"
#include "test_certificates.h"

namespace velmora::testing {
namespace {

using sdk::HttpHeader;
using sdk::HttpRequest;
using Answer = std::expected<sdk::HttpResponse, sdk::HttpError>;

std::string reason_of(const Answer& answer) {
  return answer ? "<response " + std::to_string(answer->status) + ">"
                : std::get<sdk::http_error::Transport>(answer.error()).reason;
}

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct NativeHttpClientTest : ::testing::Test {
  ffi::Ref<sdk::NativeHttpClient> client = *sdk::NativeHttpClient::create();
  TaskRunner runner;

  Answer fetch(HttpRequest request) { return runner.run(client->execute(std::move(request))); }
  Answer get(const std::string& url, std::vector<HttpHeader> headers = {}) {
    return fetch(HttpRequest{"GET", url, std::move(headers)});
  }
};

// The header lines a server saw, without the framing headers the client must add.
std::vector<std::string> caller_header_lines(const RawRequest& request) {
  std::vector<std::string> out;
  for (const auto& line : request.header_lines) {
    if (line.starts_with("Host:") || line.starts_with("Content-Length:")) continue;
    out.push_back(line);
  }
  return out;
}

TEST_F(NativeHttpClientTest, SendsExactlyTheRequestsHeadersInOrderAndLowerCase) {
  std::mutex mutex;
  std::vector<RawRequest> seen;
  RawServer server(keep_alive([&](const RawRequest& r) {
    std::lock_guard lock(mutex);
    seen.push_back(r);
    return http_response(200, "ok", {"Set-Thing: a", "Set-Thing: b", "X-Odd:  padded \t"});
  }));
  const std::string big_body(5000, 'x');  // large enough for libcurl to want "Expect: 100-continue"
  struct Case {
    std::string method;
    std::vector<HttpHeader> headers;
    std::optional<std::vector<uint8_t>> body;
    std::vector<std::string> wire;
  };
  const std::vector<Case> cases = {
      {"GET", {}, std::nullopt, {}},
      {"GET", {{"X-Rep", "1"}, {"x-rep", "2"}, {"Accept", "text/plain"}}, std::nullopt,
       {"x-rep: 1", "x-rep: 2", "accept: text/plain"}},
      {"POST", {}, bytes(big_body), {}},
      {"POST", {{"content-type", "application/json"}, {"x-empty", ""}}, bytes("{}"),
       {"content-type: application/json", "x-empty:"}},
      {"PATCH", {{"x-tab", "a\tb"}, {"x-latin", "caf\xC3\xA9"}}, bytes(""), {"x-tab: a\tb", "x-latin: caf\xC3\xA9"}},
      {"DELETE", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.headers.size()) + " headers");
    auto answer = fetch(HttpRequest{c.method, server.url("/p?q=1"), c.headers, c.body});
    ASSERT_TRUE(answer) << reason_of(answer);
    std::lock_guard lock(mutex);
    const RawRequest& r = seen.back();
    EXPECT_EQ(r.request_line, c.method + " /p?q=1 HTTP/1.1");
    EXPECT_EQ(caller_header_lines(r), c.wire);
    EXPECT_EQ(r.body, c.body ? std::string(c.body->begin(), c.body->end()) : "");
    EXPECT_EQ(answer->headers, (std::vector<HttpHeader>{{"set-thing", "a"}, {"set-thing", "b"}, {"x-odd", "padded"},
                                                        {"content-length", "2"}}));
    EXPECT_EQ(answer->body, bytes("ok"));
  }
}

TEST_F(NativeHttpClientTest, BadMethodsAndHeadersFailBeforeAnythingIsSent) {
  RawServer server(keep_alive([](const RawRequest&) { return http_response(200, ""); }));
  struct Case {
    std::string method;
    std::vector<HttpHeader> headers;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"GE T", {}, "invalid HTTP method: method contains the byte 0x20, which is not a token character"},
      {"", {}, "invalid HTTP method: method is empty"},
      {"GET", {{"x-a", "line\nfeed"}}, "invalid HTTP header value: the value of `x-a` contains the byte 0x0A"},
      {"GET", {{"x-a", "ok"}, {"x-b", "nul\x01"}}, "invalid HTTP header value: the value of `x-b` contains the byte 0x01"},
      {"GET", {{"x-a", "del\x7F"}}, "invalid HTTP header value: the value of `x-a` contains the byte 0x7F"},
      {"GET", {{"bad name", "v"}}, "invalid HTTP header name: header name contains the byte 0x20, which is not a token character"},
      {"GET", {{"", "v"}}, "invalid HTTP header name: header name is empty"},
      {"GET", {{"content-length", "7"}}, "invalid HTTP header value: content-length 7 does not match the body of 0 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason_of(fetch(HttpRequest{c.method, server.url(), c.headers})), c.reason);
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(NativeHttpClientTest, AnyAnswerIsAResponseAndRedirectsAreNotFollowed) {
  RawServer server(keep_alive([](const RawRequest& r) {
    if (r.request_line.starts_with("GET /moved")) return http_response(302, "", {"Location: /elsewhere"});
    return http_response(500, "broken");
  }));
  auto moved = get(server.url("/moved"));
  ASSERT_TRUE(moved) << reason_of(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->headers.at(0), (HttpHeader{"location", "/elsewhere"}));
  auto broken = get(server.url("/x"));
  ASSERT_TRUE(broken) << reason_of(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(broken->body, bytes("broken"));
  EXPECT_EQ(server.accepted(), 1) << "both over one kept-alive connection";
}

TEST_F(NativeHttpClientTest, TheResponseBoundIsCheckedBeforeEachChunkIsKept) {
  RawServer server(keep_alive([](const RawRequest& r) {
    const std::size_t size = std::stoul(r.request_line.substr(r.request_line.find('/') + 1));
    return http_response(200, std::string(size, 'b'));
  }));
  struct Case {
    std::size_t body;
    std::optional<uint64_t> bound;
    bool delivered;
  };
  const std::vector<Case> cases = {{0, 0, true},       {1, 0, false},          {100, 100, true},
                                   {101, 100, false},  {300000, 300000, true}, {300001, 300000, false},
                                   {300000, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body) + " bytes");
    HttpRequest request{"GET", server.url("/" + std::to_string(c.body)), {}};
    request.max_response_bytes = c.bound;
    auto answer = fetch(request);
    if (c.delivered) {
      ASSERT_TRUE(answer) << reason_of(answer);
      EXPECT_EQ(answer->body.size(), c.body);
    } else {
      EXPECT_EQ(reason_of(answer), "HTTP response exceeds configured size limit");
    }
  }
}

// ThreadSanitizer's shadow memory multiplies what each byte held costs.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VELMORA_TSAN)
constexpr long kMemoryCostFactor = 4;
#else
constexpr long kMemoryCostFactor = 1;
#endif

TEST_F(NativeHttpClientTest, AHundredMegabyteBodyOverAOneMegabyteBoundIsNeverHeld) {
  constexpr std::size_t kBody = 100u << 20;
  RawServer server([](RawConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
    const std::string chunk(1 << 16, 'z');
    for (std::size_t sent = 0; sent < kBody; sent += chunk.size()) {
      if (!c.write(chunk)) return;  // the client gave up
    }
  });
  restart_peak_rss();
  const long before = peak_rss_kb();
  HttpRequest request{"GET", server.url(), {}};
  request.max_response_bytes = 1u << 20;
  EXPECT_EQ(reason_of(fetch(request)), "HTTP response exceeds configured size limit");
  const long grown_kb = peak_rss_kb() - before;
  RecordProperty("peak_rss_growth_kb", std::to_string(grown_kb));
  EXPECT_LT(grown_kb, 8 * 1024 * kMemoryCostFactor) << "the body is dropped at the bound, not buffered";
}

TEST_F(NativeHttpClientTest, TimeoutsBeforeTheHeadAndInTheBodyAreToldApart) {
  RawServer silent([](RawConnection& c) {
    c.read_request();
    c.stall();
  });
  RawServer stalling([](RawConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
    c.stall();
  });
  HttpRequest request{"GET", silent.url(), {}};
  request.timeout_secs = 1;
  const std::string before_head = reason_of(fetch(request));
  EXPECT_TRUE(before_head.starts_with("native HTTP request failed: Timeout was reached")) << before_head;
  request.url = stalling.url();
  const std::string in_body = reason_of(fetch(request));
  EXPECT_TRUE(in_body.starts_with("could not read native HTTP response body: Timeout was reached")) << in_body;
}

TEST_F(NativeHttpClientTest, BrokenAnswersFailWithTheirReasons) {
  RawServer server([](RawConnection& c) {
    auto r = c.read_request();
    if (!r) return;
    if (r->request_line.starts_with("GET /non-text")) c.write("HTTP/1.1 200 OK\r\nX-Name: caf\xC3\xA9\r\nContent-Length: 0\r\n\r\n");
    if (r->request_line.starts_with("GET /cut")) c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.close();
  });
  struct Case {
    std::string path;
    std::string reason_start;
  };
  const std::vector<Case> cases = {
      {"/non-text", "native HTTP response contained a non-text header: the value of `x-name` contains the byte 0xC3"},
      {"/cut", "could not read native HTTP response body: "},
      {"/closed", "native HTTP request failed: "},
  };
  for (const auto& c : cases) {
    const std::string reason = reason_of(get(server.url(c.path)));
    EXPECT_TRUE(reason.starts_with(c.reason_start)) << c.path << ": " << reason;
  }
  const std::string refused = reason_of(get("http://127.0.0.1:1/"));
  EXPECT_TRUE(refused.starts_with("native HTTP request failed: Couldn't connect to server")) << refused;
}

TEST_F(NativeHttpClientTest, ARequestIsNeverSentTwice) {
  // The second request on the kept-alive connection is read and then dropped
  // unanswered: the server may have acted on it, so it must not come again.
  std::atomic<int> requests{0};
  RawServer server([&](RawConnection& c) {
    while (auto r = c.read_request()) {
      if (++requests == 2) return;
      c.write(http_response(200, "first"));
    }
  });
  ASSERT_TRUE(fetch(HttpRequest{"POST", server.url(), {}, bytes("a")}));
  EXPECT_EQ(reason_of(fetch(HttpRequest{"POST", server.url(), {}, bytes("b")})),
            "native HTTP request failed: the connection closed before the response head arrived; the request was not "
            "sent again");
  EXPECT_EQ(requests, 2);
  ASSERT_TRUE(fetch(HttpRequest{"POST", server.url(), {}, bytes("c")})) << "the client goes on with a new connection";
}

TEST_F(NativeHttpClientTest, SequentialRequestsShareOneConnection) {
  RawServer server(keep_alive([](const RawRequest&) { return http_response(200, "ok"); }));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(get(server.url()));
  EXPECT_EQ(server.accepted(), 1);
  // Another client has a pool of its own.
  auto other = *sdk::NativeHttpClient::create();
  ASSERT_TRUE(runner.run(other->execute(HttpRequest{"GET", server.url(), {}})));
  EXPECT_EQ(server.accepted(), 2);
}

TEST_F(NativeHttpClientTest, ProxyVariablesChangeNothing) {
  RawServer server(keep_alive([](const RawRequest& r) { return http_response(200, r.request_line); }));
  const char* variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* v : variables) ::setenv(v, "http://127.0.0.1:1", 1);
  ::setenv("NO_PROXY", "", 1);
  auto answer = get(server.url("/direct"));
  for (const char* v : variables) ::unsetenv(v);
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(answer) << reason_of(answer);
  EXPECT_EQ(answer->body, bytes("GET /direct HTTP/1.1")) << "origin-form: no proxy saw it";
}

TEST_F(NativeHttpClientTest, ADroppedExchangeRunsToItsEndWithoutHarm) {
  std::atomic<int> answered{0};
  RawServer server(keep_alive([&](const RawRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++answered;
    return http_response(200, std::string(100000, 'd'));
  }));
  {
    auto dropped = runner.spawn(client->execute(HttpRequest{"GET", server.url(), {}}));
    runner.run_runnable();  // handed to the event loop
    dropped.cancel();
  }
  client = {};  // the client goes too; the exchange keeps what it needs
  while (answered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client = *sdk::NativeHttpClient::create();
  auto answer = get(server.url());
  ASSERT_TRUE(answer) << reason_of(answer);
  EXPECT_EQ(answer->body.size(), 100000u);
}

// An HTTPS server on 127.0.0.1 with the given certificate, for one test.
class TlsServer {
 public:
  TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(cert.c_str(), key.c_str()) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    server_.set_keep_alive_max_count(1);  // so that stopping never waits for an idle connection
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(NativeHttpClientTest, AnUntrustedCertificateFailsVerification) {
  const auto certs = TestCertificates::make();
  TlsServer server(certs.self_signed_cert(), certs.self_signed_key());
  const std::string reason = reason_of(get(server.url()));
  EXPECT_TRUE(reason.starts_with("native HTTP request failed: SSL peer certificate or SSH remote key was not OK"))
      << reason;
}

// Runs in a private mount namespace whose system bundle also trusts a test CA
// (the parent test sets it up); the machine's own trust store is never touched.
TEST_F(NativeHttpClientTest, ACertificateChainingToATrustedCaIsAccepted) {
  if (const char* dir = std::getenv("VELMORA_TEST_TRUSTED_CA_DIR")) {
    TestCertificates certs{dir};
    TlsServer server(certs.server_cert(), certs.server_key());
    auto answer = get(server.url());
    ASSERT_TRUE(answer) << reason_of(answer);
    EXPECT_EQ(answer->body, bytes("secure"));
    return;
  }
  const auto certs = TestCertificates::make();
  const std::string system_bundle = (*sdk::native_http_runtime())->default_ca_bundle();
  switch (run_trusting(certs.bundle_with_ca(system_bundle), system_bundle,
                       "NativeHttpClientTest.ACertificateChainingToATrustedCaIsAccepted", "VELMORA_TEST_TRUSTED_CA_DIR",
                       certs.dir.string())) {
    case PrivateRun::passed: return;
    case PrivateRun::failed: FAIL() << "the run in the private namespace failed";
    case PrivateRun::unavailable: GTEST_SKIP() << "no private mount namespace can be made here (unshare -m and mount need CAP_SYS_ADMIN)";
  }
}

}  // namespace
}  // namespace velmora::testing
