// The service proxy in front of the echo service, and signed service URLs
// fetched without a token until they are revoked or expire.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"

namespace velmora::emulator::testing {
namespace {

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.create_pool("team", 1);
    session_.create_claim("team", "lease");
    sandbox_ = session_.wait_for_phase("team", "lease", "Bound")["status"]["sandbox"]["name"];
  }

  Json signed_url_body(int expires_in_seconds = 600) const {
    return Json{{"claim", "lease"},        {"sandbox", sandbox_},
                {"service", sandbox_ + "-web"}, {"logicalService", "web"},
                {"label", "demo"},         {"expiresInSeconds", expires_in_seconds}};
  }

  EmulatorProcess emulator_{{"--sandbox-ready-ms", "10", "--operator-interval-ms", "5"}};
  Session session_{emulator_};
  std::string sandbox_;
};

TEST_F(Services, TheProxyEchoesTheRequestAsReceived) {
  // Written by hand: client libraries put headers in an order of their own.
  const std::string request = "POST /api/svc/team/" + sandbox_ + "-web/files/a%20b?x=1&y=%2F HTTP/1.1\r\n"
                              "Host: 127.0.0.1\r\n"
                              "X-Repeated: one\r\n"
                              "Authorization: Bearer " + session_.token() + "\r\n"
                              "x-other:   between \r\n"
                              "X-Repeated: two\r\n"
                              "Content-Length: 9\r\n"
                              "Connection: close\r\n"
                              "\r\n"
                              "payload \x01";
  const std::string answer = exchange_raw(emulator_.port(), request);
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_NE(answer.find("X-Echo-Service: " + sandbox_ + "-web\r\n"), std::string::npos);
  const Json echo = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["path"], "/files/a%20b");
  EXPECT_EQ(echo["query"], "x=1&y=%2F");
  EXPECT_EQ(echo["namespace"], "team");
  EXPECT_EQ(echo["sandbox"], sandbox_);
  EXPECT_EQ(echo["logicalService"], "web");
  EXPECT_EQ(echo["body"], "payload \x01");
  EXPECT_EQ(echo["bodyBase64"], "cGF5bG9hZCAB");
  // Every header, in the order sent, repeated ones kept, names as written.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Json& header : echo["headers"]) seen.emplace_back(header["name"], header["value"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"Host", "127.0.0.1"},
                      {"X-Repeated", "one"},
                      {"Authorization", "Bearer " + session_.token()},
                      {"x-other", "between"},
                      {"X-Repeated", "two"},
                      {"Content-Length", "9"},
                      {"Connection", "close"},
                  }));
}

TEST_F(Services, TheProxyAnswersOnlyForBoundSandboxesAndTheirServices) {
  std::string warm;
  httplib::Client admin = emulator_.client();
  // Wait for the replacement warm sandbox.
  for (int i = 0; i < 200 && warm.empty(); ++i) {
    const Json all = body_json(admin.Get("/_emulator/sandboxes"));
    for (const Json& entry : all["sandboxes"])
      if (entry["claim"].is_null()) warm = entry["name"];
    if (warm.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(warm.empty());
  const std::pair<std::string, int> cases[] = {
      {"/api/svc/team/" + sandbox_ + "-web", 200},
      {"/api/svc/team/" + sandbox_ + "-web/", 200},
      {"/api/svc/team/" + sandbox_ + "-ssh/", 404},
      {"/api/svc/team/" + warm + "-web/", 404},
      {"/api/svc/other/" + sandbox_ + "-web/", 404},
      {"/api/svc/team", 404},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(session_.get(path)->status, status) << path;
  // The service decides its own status when asked to.
  const auto teapot = session_.http().Get("/api/svc/team/" + sandbox_ + "-web/", {{"x-echo-status", "418"}});
  EXPECT_EQ(teapot->status, 418);
}

TEST_F(Services, ASignedUrlReachesTheServiceWithoutATokenUntilRevoked) {
  const auto created = session_.post("/api/signed-service-urls/team", signed_url_body());
  ASSERT_EQ(created->status, 201) << created->body;
  const Json url = body_json(created);
  for (const char* key : {"id", "namespace", "claim", "sandbox", "logicalService", "label", "url", "createdAt",
                          "expiresAt"})
    EXPECT_TRUE(url[key].is_string()) << key;
  EXPECT_EQ(url["logicalService"], "web");
  EXPECT_EQ(url["label"], "demo");
  EXPECT_FALSE(url.contains("revokedAt"));
  EXPECT_EQ(url["id"].get<std::string>().size(), 36u);
  const std::string prefix = emulator_.base_url();
  ASSERT_TRUE(url["url"].get<std::string>().starts_with(prefix));
  const std::string signed_path = "/" + url["url"].get<std::string>().substr(prefix.size());

  httplib::Client anonymous = emulator_.client();
  const auto fetched = anonymous.Get(signed_path + "status?verbose=1");
  ASSERT_TRUE(fetched);
  ASSERT_EQ(fetched->status, 200);
  EXPECT_EQ(body_json(fetched)["path"], "/status");
  EXPECT_EQ(body_json(fetched)["query"], "verbose=1");
  EXPECT_EQ(body_json(fetched)["service"], sandbox_ + "-web");

  const auto listed = body_json(session_.get("/api/signed-service-urls/team?claim=lease"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], url["id"]);
  EXPECT_EQ(body_json(session_.get("/api/signed-service-urls/team?claim=other")), Json::array());

  const std::string item = "/api/signed-service-urls/team/" + url["id"].get<std::string>();
  EXPECT_EQ(session_.del(item)->status, 204);
  EXPECT_EQ(anonymous.Get(signed_path)->status, 410);
  const auto after = body_json(session_.get("/api/signed-service-urls/team?claim=lease"));
  ASSERT_EQ(after.size(), 1u) << "revoked entries are still listed";
  EXPECT_TRUE(after[0]["revokedAt"].is_string());
  EXPECT_EQ(session_.del("/api/signed-service-urls/team/00000000-0000-4000-8000-000000000000")->status, 404);
  EXPECT_EQ(anonymous.Get("/signed/not-a-token/")->status, 404);
}

TEST_F(Services, ASignedUrlStopsWorkingWhenItExpiresOrTheLeaseEnds) {
  const Json first = body_json(session_.post("/api/signed-service-urls/team", signed_url_body(60)));
  const Json second = body_json(session_.post("/api/signed-service-urls/team", signed_url_body(600)));
  const auto path_of = [this](const Json& url) {
    return "/" + url["url"].get<std::string>().substr(emulator_.base_url().size());
  };
  httplib::Client anonymous = emulator_.client();
  httplib::Client admin = emulator_.client();
  ASSERT_EQ(admin.Post("/_emulator/clock", R"({"advance_seconds":60})", "application/json")->status, 200);
  EXPECT_EQ(anonymous.Get(path_of(first))->status, 403);
  EXPECT_EQ(anonymous.Get(path_of(second))->status, 200);
  EXPECT_EQ(body_json(session_.get("/api/signed-service-urls/team?claim=lease")).size(), 2u)
      << "expired entries are still listed";
  ASSERT_EQ(session_.del(session_.resource_path("team", "kavrisandboxclaims", "lease"))->status, 200);
  EXPECT_EQ(anonymous.Get(path_of(second))->status, 410);
}

TEST_F(Services, RefusesSignedUrlsThatCannotWork) {
  const auto with = [this](const Json& patch) {
    Json body = signed_url_body();
    body.merge_patch(patch);
    return body;
  };
  const std::pair<Json, int> cases[] = {
      {with({{"expiresInSeconds", 59}}), 422},
      {with({{"expiresInSeconds", 86401}}), 422},
      {with({{"expiresInSeconds", "600"}}), 422},
      {with({{"service", "web"}}), 422},
      {with({{"logicalService", "ssh"}, {"service", sandbox_ + "-ssh"}}), 422},
      {with({{"label", std::string(121, 'l')}}), 422},
      {with({{"claim", "unknown"}}), 404},
      {with({{"sandbox", "team-other"}, {"service", "team-other-web"}}), 409},
      {with({{"claim", nullptr}}), 422},
      {Json::array(), 400},
  };
  for (const auto& [body, status] : cases)
    EXPECT_EQ(session_.post("/api/signed-service-urls/team", body)->status, status) << body;
  EXPECT_EQ(session_.post("/api/signed-service-urls/absent", signed_url_body())->status, 404);
  EXPECT_EQ(session_.post("/api/signed-service-urls/team", with({{"label", nullptr}, {"expiresInSeconds", 60}}))->status,
            201);
  EXPECT_EQ(session_.post("/api/signed-service-urls/team", with({{"expiresInSeconds", 86400}}))->status, 201);
}

}  // namespace
}  // namespace velmora::emulator::testing
