// The transport against a scripted HttpClient: origins, bearer headers, the
// client-credentials cache and its single refresh after 401, static tokens
// and providers, and the token endpoint exchange.
#include <gtest/gtest.h>

#include <atomic>

#include "scripted_http_client.h"
#include "sdk/src/transport.h"
#include "task_runner.h"

namespace velmora::testing {
namespace {

using sdk::HttpRequest;
using sdk::SdkError;
using sdk::Transport;

constexpr std::string_view kTokenUrl = "https://auth.example/oauth/token";
constexpr std::string_view kGatewayUrl = "https://gateway.example/api/namespaces";

HttpRequest get(std::string_view url, std::vector<sdk::HttpHeader> headers = {}) {
  return HttpRequest{"GET", std::string(url), std::move(headers)};
}

std::string token_json(int n, int expires_in) {
  return R"({"access_token":"t)" + std::to_string(n) + R"(","expires_in":)" + std::to_string(expires_in) + "}";
}

template <class T>
std::string error_text(const std::expected<T, SdkError>& outcome) {
  if (outcome) return "<success>";
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, sdk::sdk_error::Status>) {
          return "Status " + e.operation + " " + std::to_string(e.status) + " " + e.body;
        } else if constexpr (requires { e.reason; }) {
          return std::string(ffi::info_of<E>.names.name) + " " + e.reason;
        } else {
          return std::string(ffi::info_of<E>.names.name);
        }
      },
      static_cast<const SdkError::Variant&>(outcome.error()));
}

// A gateway that answers 401 to the tokens listed in `refused`, 200 otherwise,
// and a token endpoint that hands out t1, t2, ... with expires_in.
struct Gateway {
  std::atomic<int> tokens_issued{0};
  int expires_in = 3600;
  std::function<bool(const std::string& bearer)> refused = [](const std::string&) { return false; };

  ScriptedHttpClient::Script script() {
    return [this](const HttpRequest& r, std::size_t) -> Answer {
      if (r.url == kTokenUrl) return respond(200, token_json(++tokens_issued, expires_in));
      const std::string auth = header_of(r, "authorization");
      if (auth.starts_with("Bearer ") && refused(auth.substr(7))) return respond(401, "refused");
      return respond(200, "ok");
    };
  }
};

struct TransportTest : ::testing::Test {
  Gateway gateway;
  ffi::Ref<ScriptedHttpClient> http = ffi::make_ref<ScriptedHttpClient>(gateway.script());
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TaskRunner runner;

  Transport credentials_transport(std::string base_url = "https://gateway.example/") {
    sdk::VelmoraConfiguration configuration{std::move(base_url), std::string(kTokenUrl),
                                            ffi::make_ref<sdk::VelmoraCredentials>("client", "s3cret:x"), 1, 1, 1, 1};
    return std::move(*Transport::with_client_credentials(*url::Url::parse(configuration.base_url), configuration, http,
                                                         clock));
  }
  std::size_t token_requests() const { return http->count_to(kTokenUrl); }
};

TEST_F(TransportTest, TheTokenRequestCarriesBasicCredentialsAndTheGrantBody) {
  Transport transport = credentials_transport();
  auto answer = runner.run(transport.execute_authenticated(get(kGatewayUrl), false));
  ASSERT_TRUE(answer) << error_text(answer);
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 2u);
  const HttpRequest& token = requests[0];
  EXPECT_EQ(token.method, "POST");
  EXPECT_EQ(token.url, kTokenUrl);
  // base64("client:s3cret:x"): neither part is escaped.
  EXPECT_EQ(token.headers, (std::vector<sdk::HttpHeader>{{"accept", "application/json"},
                                                         {"content-type", "application/x-www-form-urlencoded"},
                                                         {"authorization", "Basic Y2xpZW50OnMzY3JldDp4"}}));
  EXPECT_EQ(body_text(token.body), "grant_type=client_credentials");
  EXPECT_FALSE(token.timeout_secs);
  EXPECT_FALSE(token.max_response_bytes);
  EXPECT_EQ(header_of(requests[1], "authorization"), "Bearer t1");
}

TEST_F(TransportTest, FiftyConcurrentFirstRequestsShareOneTokenRequest) {
  auto gate = std::make_shared<Gate>();
  http->hold_next(gate);  // the token answer waits until every request has asked
  Transport transport = credentials_transport();
  std::vector<TaskRunner::Spawned<std::expected<sdk::HttpResponse, SdkError>>> calls;
  for (int i = 0; i < 50; ++i) calls.push_back(runner.spawn(transport.execute_authenticated(get(kGatewayUrl), false)));
  runner.run_runnable();
  EXPECT_EQ(token_requests(), 1u);
  gate->open();
  ASSERT_TRUE(runner.run_all());
  for (auto& call : calls) EXPECT_TRUE(call.value()) << error_text(call.value());
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(http->count_to(kGatewayUrl), 50u);
}

TEST_F(TransportTest, A401IsAnsweredByOneRefreshAndOneRepetition) {
  gateway.refused = [](const std::string& token) { return token == "t1"; };
  Transport transport = credentials_transport();
  auto answer = runner.run(transport.execute_authenticated(get(kGatewayUrl), false));
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 200);
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 4u);  // token, 401, token, 200
  EXPECT_EQ(header_of(requests[3], "authorization"), "Bearer t2");
}

TEST_F(TransportTest, ASecond401IsAStatusErrorAndNotRetriedAgain) {
  gateway.refused = [](const std::string&) { return true; };
  Transport transport = credentials_transport();
  auto answer = runner.run(transport.execute_authenticated(get(kGatewayUrl), false));
  EXPECT_EQ(error_text(answer), "Status authenticated request 401 refused");
  EXPECT_EQ(http->count_to(kGatewayUrl), 2u);
  EXPECT_EQ(token_requests(), 2u);
}

TEST_F(TransportTest, Concurrent401sForOneTokenLeadToOneRefresh) {
  gateway.refused = [](const std::string& token) { return token == "t1"; };
  Transport transport = credentials_transport();
  ASSERT_TRUE(runner.run(transport.access_token()));  // t1 cached
  std::vector<TaskRunner::Spawned<std::expected<sdk::HttpResponse, SdkError>>> calls;
  auto gate = std::make_shared<Gate>();
  for (int i = 0; i < 10; ++i) http->hold_next(gate);  // all ten first sends are answered together
  for (int i = 0; i < 10; ++i) calls.push_back(runner.spawn(transport.execute_authenticated(get(kGatewayUrl), false)));
  runner.run_runnable();
  gate->open();
  ASSERT_TRUE(runner.run_all());
  for (auto& call : calls) EXPECT_TRUE(call.value()) << error_text(call.value());
  EXPECT_EQ(token_requests(), 2u) << "t1, then one refresh shared by all";
}

TEST_F(TransportTest, ACachedTokenIsUsedUntil30SecondsBeforeItExpires) {
  gateway.expires_in = 100;
  Transport transport = credentials_transport();
  ASSERT_TRUE(runner.run(transport.access_token()));
  clock->advance(std::chrono::seconds(69));  // 31 seconds left
  EXPECT_EQ(runner.run(transport.access_token())->value, "t1");
  clock->advance(std::chrono::seconds(2));  // 29 seconds left
  EXPECT_EQ(runner.run(transport.access_token())->value, "t2");
  EXPECT_EQ(token_requests(), 2u);
}

TEST_F(TransportTest, ATokenLivingThirtySecondsOrLessIsNeverServedFromTheCache) {
  for (int expires_in : {0, 30}) {
    SCOPED_TRACE(expires_in);
    gateway.expires_in = expires_in;
    Transport transport = credentials_transport();
    const std::size_t before = token_requests();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.run(transport.access_token()));
    EXPECT_EQ(token_requests() - before, 3u);
  }
}

TEST_F(TransportTest, TokenEndpointFailuresAreReportedAsTheirErrors) {
  struct Case {
    std::string name;
    Answer answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"endpoint 500", respond(500, "down"), "Status acquire OAuth token 500 down"},
      {"transport", transport_failure("no route"), "Transport no route"},
      {"empty token", respond(200, R"({"access_token":"","expires_in":60})"),
       "Token OAuth response access_token must not be empty"},
      {"missing expires_in", respond(200, R"({"access_token":"a"})"),
       "Token missing field `expires_in` at line 1 column 20"},
      {"string expires_in", respond(200, R"({"access_token":"a","expires_in":"60"})"),
       "Token invalid type: string \"60\", expected u64 at line 1 column 37"},
      {"negative expires_in", respond(200, R"({"access_token":"a","expires_in":-1})"),
       "Token invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {"fractional expires_in", respond(200, R"({"access_token":"a","expires_in":1.5})"),
       "Token invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
      {"short array", respond(200, R"(["a"])"),
       "Token invalid length 1, expected struct TokenResponse with 2 elements at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = ffi::make_ref<ScriptedHttpClient>([&](const HttpRequest&, std::size_t) { return c.answer; });
    http = client;
    Transport transport = credentials_transport();
    EXPECT_EQ(error_text(runner.run(transport.access_token())), c.error);
  }
}

TEST_F(TransportTest, ATokenResponseMayBeAnArrayAndExtraMembersAreIgnored) {
  for (std::string_view body : {R"(["abc",3600])", R"({"token_type":"Bearer","access_token":"abc","expires_in":3600})"}) {
    http = ffi::make_ref<ScriptedHttpClient>([&](const HttpRequest&, std::size_t) { return respond(200, body); });
    Transport transport = credentials_transport();
    auto token = runner.run(transport.access_token());
    ASSERT_TRUE(token) << error_text(token);
    EXPECT_EQ(token->value, "abc");
  }
}

TEST_F(TransportTest, OnlyRequestsForTheGatewaysOriginCarryATokenOrAreRetried) {
  gateway.refused = [](const std::string&) { return true; };
  http = ffi::make_ref<ScriptedHttpClient>([](const HttpRequest& r, std::size_t) -> Answer {
    if (r.url == kTokenUrl) return respond(200, token_json(1, 3600));
    return respond(401, "no");
  });
  Transport transport = credentials_transport();
  for (std::string_view url : {"http://gateway.example/x", "https://other.example/x", "https://gateway.example:8443/x",
                               "not a url"}) {
    SCOPED_TRACE(url);
    const std::size_t before = http->count();
    auto answer = runner.run(
        transport.execute_authenticated(get(url, {{"Authorization", "Basic mine"}, {"x-a", "1"}}), true));
    ASSERT_TRUE(answer) << error_text(answer);
    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), before + 1) << "no token request and no repetition";
    EXPECT_EQ(requests.back().headers, (std::vector<sdk::HttpHeader>{{"Authorization", "Basic mine"}, {"x-a", "1"}}));
  }
}

TEST_F(TransportTest, TheSameOriginMayBeSpelledDifferently) {
  Transport transport = credentials_transport("https://Gateway.Example/base/?q=1");
  for (std::string_view url : {"https://gateway.example/", "HTTPS://GATEWAY.EXAMPLE/other", "https://gateway.example:443/x"}) {
    EXPECT_TRUE(transport.is_same_origin(url)) << url;
  }
  for (std::string_view url : {"http://gateway.example/", "https://gateway.example:444/", "https://sub.gateway.example/",
                               "gateway.example/x", "https://gateway.example.evil/", "https://gateway.example@evil/"}) {
    EXPECT_FALSE(transport.is_same_origin(url)) << url;
  }
}

TEST_F(TransportTest, OriginsWithUserInformationOrAnExplicitPortCompareByParsing) {
  Transport with_port = credentials_transport("https://gateway.example:8443/");
  EXPECT_TRUE(with_port.is_same_origin("https://gateway.example:8443/api/x"));
  EXPECT_FALSE(with_port.is_same_origin("https://gateway.example/api/x"));
  Transport with_user = credentials_transport("https://me:pw@gateway.example/");
  EXPECT_TRUE(with_user.is_same_origin("https://me:pw@gateway.example/api/x"));
  EXPECT_TRUE(with_user.is_same_origin("https://gateway.example/api/x")) << "user information is no part of an origin";
  EXPECT_FALSE(with_user.is_same_origin("https://me:pw@gateway.example.evil/api/x"));
}

TEST_F(TransportTest, BearerReplacesEveryAuthorizationHeaderInAnyLetterCase) {
  HttpRequest request = get(kGatewayUrl, {{"AUTHORIZATION", "a"}, {"x", "1"}, {"authorization", "b"}, {"y", "2"}});
  EXPECT_EQ(Transport::with_bearer(request, "tok").headers,
            (std::vector<sdk::HttpHeader>{{"x", "1"}, {"y", "2"}, {"authorization", "Bearer tok"}}));
}

TEST_F(TransportTest, OriginsNeedAParsableUrlWithAHostAndAPort) {
  EXPECT_EQ(error_text(sdk::Origin::from_url("nope")), "Configuration URL must be valid for origin comparison: "
                                                       "relative URL without a base");
  EXPECT_EQ(error_text(sdk::Origin::from_url("mailto:a@b")), "Configuration URL must include a host for origin comparison");
  EXPECT_EQ(error_text(sdk::Origin::from_url("gopher://host/")),
            "Configuration URL must have an effective port for origin comparison");
  EXPECT_EQ(sdk::Origin::from_url("WSS://Host.Example/")->port, 443);
}

// A provider that records force_refresh and answers from a list.
class ListedProvider final : public sdk::AccessTokenProvider {
 public:
  explicit ListedProvider(std::vector<std::expected<std::string, sdk::AccessTokenProviderError>> answers)
      : answers_(std::move(answers)) {}
  async::Task<std::expected<std::string, sdk::AccessTokenProviderError>> get_access_token(bool force) const override {
    std::lock_guard lock(mutex_);
    asked.push_back(force);
    co_return answers_.at(std::min(asked.size() - 1, answers_.size() - 1));
  }
  mutable std::vector<bool> asked;

 private:
  mutable std::mutex mutex_;
  std::vector<std::expected<std::string, sdk::AccessTokenProviderError>> answers_;
};

const url::Url& gateway_base() {
  static const url::Url base = *url::Url::parse("https://gateway.example/");
  return base;
}

TEST_F(TransportTest, AProviderIsAskedWithoutThenWithForceRefreshAfterA401) {
  gateway.refused = [](const std::string& token) { return token == "first"; };
  auto provider = ffi::make_ref<ListedProvider>(
      std::vector<std::expected<std::string, sdk::AccessTokenProviderError>>{"  first\t", "second"});
  Transport transport = std::move(*Transport::with_access_token_provider(gateway_base(), provider, http, clock));
  auto answer = runner.run(transport.execute_authenticated(get(kGatewayUrl), false));
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(provider->asked, (std::vector<bool>{false, true}));
  const auto requests = http->requests();
  EXPECT_EQ(header_of(requests.at(0), "authorization"), "Bearer first") << "sent trimmed";
  EXPECT_EQ(header_of(requests.at(1), "authorization"), "Bearer second");
}

TEST_F(TransportTest, ProviderFailuresAndBlankTokensAreTokenErrors) {
  using Failed = sdk::access_token_provider_error::Failed;
  const std::vector<std::pair<std::expected<std::string, sdk::AccessTokenProviderError>, std::string>> cases = {
      {std::unexpected(sdk::AccessTokenProviderError{Failed{"offline"}}), "Token access token unavailable: offline"},
      {std::string(" \u2003\n"), "Token access-token provider returned an empty token"},
  };
  for (const auto& [answer, error] : cases) {
    auto provider = ffi::make_ref<ListedProvider>(std::vector{answer});
    Transport transport =
        std::move(*Transport::with_access_token_provider(gateway_base(), provider, http, clock));
    EXPECT_EQ(error_text(runner.run(transport.execute_authenticated(get(kGatewayUrl), false))), error);
  }
  EXPECT_EQ(http->count(), 0u) << "nothing is sent without a token";
}

TEST_F(TransportTest, AStaticTokenIsTrimmedAndItsRejectionEndsTheRequest) {
  gateway.refused = [](const std::string&) { return true; };
  EXPECT_EQ(error_text(Transport::with_access_token(gateway_base(), " \t ", http, clock)),
            "Token access token must not be empty");
  Transport transport = std::move(*Transport::with_access_token(gateway_base(), " static ", http, clock));
  EXPECT_EQ(error_text(runner.run(transport.execute_authenticated(get(kGatewayUrl), false))),
            "Token static access token was rejected; create a new client with a fresh token");
  ASSERT_EQ(http->count(), 1u);
  EXPECT_EQ(header_of(http->requests()[0], "authorization"), "Bearer static");
}

TEST_F(TransportTest, PassthroughReturnsEveryAnswerAndNeverRefreshes) {
  gateway.refused = [](const std::string&) { return true; };
  Transport transport = credentials_transport();
  auto answer = runner.run(transport.execute_authenticated(get(kGatewayUrl), true));
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(http->count_to(kGatewayUrl), 1u);
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(TransportTest, A403IsNeverRetried) {
  http = ffi::make_ref<ScriptedHttpClient>([](const HttpRequest& r, std::size_t) -> Answer {
    return r.url == kTokenUrl ? respond(200, token_json(1, 3600)) : respond(403, "forbidden");
  });
  Transport transport = credentials_transport();
  EXPECT_EQ(error_text(runner.run(transport.execute_authenticated(get(kGatewayUrl), false))),
            "Status authenticated request 403 forbidden");
  EXPECT_EQ(http->count_to(kGatewayUrl), 1u);
}

}  // namespace
}  // namespace velmora::testing
