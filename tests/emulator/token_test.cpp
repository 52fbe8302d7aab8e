// The token endpoint, the bearer check on every gateway route, token expiry
// on the emulated clock, and user API keys as client credentials.
#include <gtest/gtest.h>

#include <functional>

#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"

namespace velmora::emulator::testing {
namespace {

constexpr const char* kId = "velmora-emulator";
constexpr const char* kSecret = "velmora-emulator-secret";

Json counters(const EmulatorProcess& emulator) {
  httplib::Client admin = emulator.client();
  return body_json(admin.Get("/_emulator/counters"));
}

void advance_clock(const EmulatorProcess& emulator, int seconds) {
  httplib::Client admin = emulator.client();
  const auto moved = admin.Post("/_emulator/clock", Json{{"advance_seconds", seconds}}.dump(), "application/json");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 200);
}

TEST(TokenEndpoint, IssuesTokensOnlyForTheClientCredentialsGrant) {
  EmulatorProcess emulator({"--token-lifetime-seconds", "90"});
  httplib::Client raw = emulator.client();
  struct Case {
    const char* what;
    std::function<httplib::Result()> send;
    int status;
    const char* error;  // the OAuth "error" member, "" when a token is issued
  };
  const Case cases[] = {
      {"right credentials", [&] { return request_token(emulator, kId, kSecret); }, 200, ""},
      {"wrong secret", [&] { return request_token(emulator, kId, "nope"); }, 401, "invalid_client"},
      {"unknown client", [&] { return request_token(emulator, "who", kSecret); }, 401, "invalid_client"},
      {"no credentials",
       [&] { return raw.Post("/oauth/token", "grant_type=client_credentials", "application/x-www-form-urlencoded"); },
       401, "invalid_client"},
      {"credentials not Base64",
       [&] {
         return raw.Post("/oauth/token", {{"Authorization", "Basic !!!!"}}, "grant_type=client_credentials",
                         "application/x-www-form-urlencoded");
       },
       401, "invalid_client"},
      {"another grant", [&] { return request_token(emulator, kId, kSecret, "grant_type=password"); }, 400,
       "unsupported_grant_type"},
      {"no grant", [&] { return request_token(emulator, kId, kSecret, "scope=all"); }, 400, "invalid_request"},
      {"grant given twice",
       [&] {
         return request_token(emulator, kId, kSecret, "grant_type=client_credentials&grant_type=client_credentials");
       },
       400, "invalid_request"},
  };
  for (const Case& c : cases) {
    const auto answer = c.send();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    const Json body = body_json(answer);
    if (c.status == 200) {
      EXPECT_EQ(body["token_type"], "Bearer");
      EXPECT_EQ(body["expires_in"], 90);
      EXPECT_GE(body["access_token"].get<std::string>().size(), 32u);
    } else {
      EXPECT_EQ(body["error"], c.error) << c.what;
    }
  }
  const Json seen = counters(emulator);
  EXPECT_EQ(seen["tokens_issued"], 1);
  EXPECT_EQ(seen["tokens_refused"], std::size(cases) - 1);
  EXPECT_EQ(seen["requests"]["token"], std::size(cases));
}

TEST(TokenEndpoint, TwoRequestsGetDifferentTokens) {
  EmulatorProcess emulator;
  EXPECT_NE(body_json(request_token(emulator, kId, kSecret))["access_token"],
            body_json(request_token(emulator, kId, kSecret))["access_token"]);
}

TEST(BearerCheck, EveryGatewayRouteNeedsALiveToken) {
  EmulatorProcess emulator;
  Session session(emulator);
  const std::string group_path = session.resource_path("team", "kavrisandboxclaims");
  const std::vector<std::string> routes = {
      "/api/namespaces", group_path, "/api/user-keys", "/api/signed-service-urls/team?claim=c", "/api/svc/team/x-web/",
  };
  struct Credential {
    const char* what;
    httplib::Headers headers;
  };
  const Credential refused[] = {
      {"no header", {}},
      {"unknown token", {{"Authorization", "Bearer 0123456789abcdef"}}},
      {"basic credentials", {{"Authorization", "Basic dmVsbW9yYS1lbXVsYXRvcjp2ZWxtb3JhLWVtdWxhdG9yLXNlY3JldA=="}}},
      {"empty bearer", {{"Authorization", "Bearer "}}},
  };
  httplib::Client raw = emulator.client();
  for (const std::string& route : routes) {
    for (const Credential& credential : refused) {
      const auto answer = raw.Get(route, credential.headers);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 401) << route << " with " << credential.what;
      EXPECT_EQ(answer->get_header_value("WWW-Authenticate").rfind("Bearer", 0), 0u) << route;
    }
    const auto accepted = raw.Get(route, {{"authorization", "bearer " + session.token()}});
    ASSERT_TRUE(accepted);
    EXPECT_NE(accepted->status, 401) << route;
  }
}

TEST(BearerCheck, TokensExpireOnTheEmulatedClock) {
  EmulatorProcess emulator({"--token-lifetime-seconds", "60"});
  Session session(emulator);
  EXPECT_EQ(session.get("/api/namespaces")->status, 200);
  advance_clock(emulator, 59);
  EXPECT_EQ(session.get("/api/namespaces")->status, 200);
  advance_clock(emulator, 1);
  const auto expired = session.get("/api/namespaces");
  EXPECT_EQ(expired->status, 401);
  EXPECT_NE(expired->get_header_value("WWW-Authenticate").find("invalid_token"), std::string::npos);
  // A new token works again.
  EXPECT_EQ(Session(emulator).get("/api/namespaces")->status, 200);
}

TEST(UserKeys, WorkAtTheTokenEndpointUntilDeleted) {
  EmulatorProcess emulator;
  Session session(emulator);
  const auto created = session.post("/api/user-keys", Json{{"name", "ci"}, {"scope", {"pools:read", "claims"}}});
  ASSERT_EQ(created->status, 201);
  const Json key = body_json(created);
  EXPECT_EQ(key["name"], "ci");
  EXPECT_EQ(key["scope"], Json({"pools:read", "claims"}));
  EXPECT_EQ(key["token_url"], emulator.ready()["token_url"]);
  const std::string client_id = key["client_id"];
  const std::string secret = key["client_secret"];

  const Json listed = body_json(session.get("/api/user-keys"));
  ASSERT_EQ(listed["keys"].size(), 1u);
  EXPECT_EQ(listed["keys"][0]["client_id"], client_id);
  EXPECT_FALSE(listed["keys"][0].contains("client_secret"));
  const std::string id = listed["keys"][0]["id"];

  const auto token = request_token(emulator, client_id, secret);
  ASSERT_EQ(token->status, 200);
  httplib::Client with_key = emulator.client();
  with_key.set_bearer_token_auth(body_json(token)["access_token"].get<std::string>());
  EXPECT_EQ(with_key.Get("/api/namespaces")->status, 200);

  EXPECT_EQ(session.del("/api/user-keys/" + id)->status, 204);
  EXPECT_EQ(session.del("/api/user-keys/" + id)->status, 404);
  EXPECT_EQ(request_token(emulator, client_id, secret)->status, 401);
  // Tokens issued to the key stop working with it.
  EXPECT_EQ(with_key.Get("/api/namespaces")->status, 401);
  EXPECT_EQ(body_json(session.get("/api/user-keys"))["keys"], Json::array());
}

TEST(UserKeys, RefuseNonsenseAndKeepAnIdAsOneSegment) {
  EmulatorProcess emulator;
  Session session(emulator);
  const std::pair<Json, int> bodies[] = {
      {Json{{"name", "ok"}, {"scope", Json::array()}}, 201},
      {Json{{"name", ""}, {"scope", Json::array()}}, 422},
      {Json{{"name", "x"}, {"scope", {1, 2}}}, 422},
      {Json{{"scope", Json::array()}}, 422},
      {Json::array(), 400},
  };
  for (const auto& [body, status] : bodies) EXPECT_EQ(session.post("/api/user-keys", body)->status, status) << body;
  // "a%2Fb" is one id, not the route api/user-keys/a/b.
  const auto answer = session.del("/api/user-keys/a%2Fb");
  EXPECT_EQ(answer->status, 404);
  EXPECT_NE(answer->body.find("\\\"a/b\\\""), std::string::npos) << answer->body;
}

}  // namespace
}  // namespace velmora::emulator::testing
