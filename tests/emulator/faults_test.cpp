// Injected faults of every kind, their selectors and counts, and the admin
// counters the library's tests read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"

namespace velmora::emulator::testing {
namespace {

// Posts one or more fault specs in the text form to the admin endpoint; callers expect 201 when
// all are accepted.
httplib::Result add_fault(const EmulatorProcess& emulator, const std::string& body) {
  httplib::Client admin = emulator.client();
  return admin.Post("/_emulator/faults", body, "text/plain");
}

TEST(Faults, EachKindDoesWhatItSays) {
  struct Case {
    const char* spec;
    std::function<void(const httplib::Result&, std::chrono::milliseconds)> check;
  };
  // A spec is route, an optional @count, then a kind with an optional =value; a status kind can
  // carry a :body after the code.
  const Case cases[] = {
      {"namespaces:latency=300",
       [](const httplib::Result& r, std::chrono::milliseconds took) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         EXPECT_GE(took, std::chrono::milliseconds(300));
       }},
      {"namespaces:status=418:{\"because\":\"asked\"}",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 418);
         EXPECT_EQ(r->body, "{\"because\":\"asked\"}");
       }},
      {"namespaces:status=500",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 500);
         // A status fault given without a body answers with a JSON body whose reason is
         // InjectedFault.
         EXPECT_EQ(body_json(r)["reason"], "InjectedFault");
       }},
      {"namespaces:close-before-head",
       [](const httplib::Result& r, auto) {
         // The connection closes before any response byte, which httplib reports as a Read error.
         EXPECT_FALSE(r);
         EXPECT_EQ(r.error(), httplib::Error::Read);
       }},
      {"namespaces:close-mid-body", [](const httplib::Result& r, auto) { EXPECT_FALSE(r); }},
      {"namespaces:oversized=300000",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         EXPECT_EQ(r->body.size(), 300000u);
         // The body is a JSON object padded to exactly 300000 bytes. The wrapper {"padding":""}
         // takes 14 of them, so the string is 299986 long.
         EXPECT_EQ(body_json(r)["padding"].get<std::string>().size(), 300000u - 14);
       }},
      {"namespaces:oversized=5",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         // A size this small gives bare x bytes instead of the JSON wrapper: five of them here.
         EXPECT_EQ(r->body, "xxxxx");
       }},
      {"namespaces:malformed-json",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
         // The check relies on body_json giving null for a body that does not parse, even though
         // the Content-Type says JSON.
         EXPECT_TRUE(body_json(r).is_null());
       }},
      {"namespaces:bad-header",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         // The header value ends in a single 0xE9 byte, which is not valid UTF-8.
         EXPECT_EQ(r->get_header_value("X-Emulator-Fault"), "caf\xE9");
         EXPECT_EQ(body_json(r), Json::array());
       }},
      {"namespaces:unavailable",
       [](const httplib::Result& r, auto) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 503);
       }},
  };
  EmulatorProcess emulator;
  Session session(emulator);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    ASSERT_EQ(add_fault(emulator, c.spec)->status, 201);
    httplib::Client client = emulator.client();  // a fresh connection: some kinds end theirs
    client.set_bearer_token_auth(session.token());
    // The time is measured around the request so that the latency case can check its 300 ms floor.
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Get("/api/namespaces");
    c.check(answer, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    // One use only: the next request is served normally.
    EXPECT_EQ(client.Get("/api/namespaces")->status, 200);
  }
  httplib::Client admin = emulator.client();
  // Each case's fault fires exactly once, so the count equals the number of cases.
  EXPECT_EQ(body_json(admin.Get("/_emulator/counters"))["faults_fired"], std::size(cases));
}

TEST(Faults, CloseMidBodySendsTheHeadAndHalfTheBody) {
  // A fault given on the command line is already in place for the first token request.
  EmulatorProcess emulator({"--fault", "token:close-mid-body"});
  httplib::Client client = emulator.client();
  client.set_basic_auth("velmora-emulator", "velmora-emulator-secret");
  std::string received;
  int status = 0;
  const auto answer = client.Post(
      "/oauth/token", httplib::Headers{}, "grant_type=client_credentials", "application/x-www-form-urlencoded");
  EXPECT_FALSE(answer);
  // Read by hand to see how far it got.
  httplib::Client raw = emulator.client();
  raw.set_basic_auth("velmora-emulator", "velmora-emulator-secret");
  // The command-line fault was spent on the request above, so it is added again before the
  // hand-read attempt.
  ASSERT_EQ(add_fault(emulator, "token:close-mid-body")->status, 201);
  httplib::Request request;
  request.method = "POST";
  request.path = "/oauth/token";
  request.body = "grant_type=client_credentials";
  request.set_header("Content-Type", "application/x-www-form-urlencoded");
  // The head's status is captured before the body is cut off, so the 200 can be checked even
  // though send fails.
  request.response_handler = [&status](const httplib::Response& head) {
    status = head.status;
    return true;
  };
  request.content_receiver = [&received](const char* data, size_t length, uint64_t, uint64_t) {
    received.append(data, length);
    return true;
  };
  EXPECT_FALSE(raw.send(request));
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(received.empty());
  // Offset 2 is right after {", which shows the half that was sent is the start of a real token
  // answer and not padding.
  EXPECT_EQ(received.find("access_token"), 2u) << "the start of the real answer: " << received;
}

TEST(Faults, SelectorsCountsAndForms) {
  // @2 limits the fault to the first two matching requests; the Session after them gets its token
  // normally.
  EmulatorProcess emulator({"--fault", "token@2:status=503"});
  // Faults from the command line hit the first requests.
  EXPECT_EQ(request_token(emulator, "velmora-emulator", "velmora-emulator-secret")->status, 503);
  EXPECT_EQ(request_token(emulator, "velmora-emulator", "velmora-emulator-secret")->status, 503);
  Session session(emulator);

  // Two faults on separate lines: a namespace fault limited to POST that fires twice, and a claims
  // fault with no limit.
  ASSERT_EQ(add_fault(emulator, "namespaces/POST@2:status=500\nclaims@*:status=502")->status, 201);
  EXPECT_EQ(session.get("/api/namespaces")->status, 200) << "a GET does not match a POST fault";
  EXPECT_EQ(session.post("/api/namespaces", Json{{"name", "a"}})->status, 500);
  EXPECT_EQ(session.post("/api/namespaces", Json{{"name", "a"}})->status, 500);
  EXPECT_EQ(session.post("/api/namespaces", Json{{"name", "a"}})->status, 201);
  // With @* the claims fault keeps firing on every read.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session.get(session.resource_path("a", "kavrisandboxclaims"))->status, 502);

  httplib::Client admin = emulator.client();
  const Json listed = body_json(admin.Get("/_emulator/faults"))["faults"];
  // The namespace fault is gone from the list once spent, and only the unlimited claims fault
  // remains.
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["route"], "claims");
  EXPECT_EQ(listed[0]["count"], "*");
  EXPECT_EQ(admin.Delete("/_emulator/faults")->status, 204);
  EXPECT_EQ(session.get(session.resource_path("a", "kavrisandboxclaims"))->status, 200);

  // The JSON form, and "any": every gateway route, but never the admin endpoint.
  const auto added = admin.Post("/_emulator/faults", R"([{"route":"any","kind":"status","status":504,"count":"*"}])",
                                "application/json");
  ASSERT_EQ(added->status, 201);
  EXPECT_EQ(body_json(added)["faults"][0]["status"], 504);
  EXPECT_EQ(session.get("/api/user-keys")->status, 504);
  // The route "any" also covers the token endpoint.
  EXPECT_EQ(request_token(emulator, "velmora-emulator", "velmora-emulator-secret")->status, 504);
  EXPECT_EQ(admin.Get("/_emulator/counters")->status, 200);
  // An unknown kind and a JSON entry without a kind are both refused with 400.
  EXPECT_EQ(admin.Post("/_emulator/faults", "claims:explode", "text/plain")->status, 400);
  EXPECT_EQ(admin.Post("/_emulator/faults", R"({"route":"claims"})", "application/json")->status, 400);
}

TEST(Counters, CountConnectionsRequestsAndTokens) {
  EmulatorProcess emulator;
  httplib::Client admin = emulator.client();
  Session session(emulator);  // one token request on its own connection
  for (int i = 0; i < 4; ++i) ASSERT_EQ(session.get("/api/namespaces")->status, 200);  // one kept-alive connection
  Session second(emulator);
  ASSERT_EQ(second.get("/api/user-keys")->status, 200);
  const Json seen = body_json(admin.Get("/_emulator/counters"));
  EXPECT_EQ(seen["gateway_connections"], 4) << seen;  // two token requests, two sessions
  EXPECT_EQ(seen["admin_connections"], 1);
  EXPECT_EQ(seen["connections_accepted"], 5);
  EXPECT_EQ(seen["tokens_issued"], 2);
  EXPECT_EQ(seen["requests"]["namespaces"], 4);
  EXPECT_EQ(seen["requests"]["user-keys"], 1);
  EXPECT_EQ(seen["requests"]["token"], 2);

  ASSERT_EQ(admin.Post("/_emulator/counters/reset", "", "text/plain")->status, 204);
  ASSERT_EQ(session.get("/api/namespaces")->status, 200);
  const Json after = body_json(admin.Get("/_emulator/counters"));
  EXPECT_EQ(after["connections_accepted"], 0) << "reused connections are not accepted again";
  EXPECT_EQ(after["requests"]["namespaces"], 1);
  EXPECT_EQ(after["requests"]["admin"], 1);
}

TEST(Admin, ResetForgetsEverything) {
  EmulatorProcess emulator;
  Session session(emulator);
  session.create_pool("team", 0);
  httplib::Client admin = emulator.client();
  ASSERT_EQ(admin.Post("/_emulator/faults", "claims@*:status=500", "text/plain")->status, 201);
  ASSERT_EQ(admin.Post("/_emulator/clock", R"({"advance_seconds":30})", "application/json")->status, 200);
  ASSERT_EQ(admin.Post("/_emulator/reset", "", "text/plain")->status, 204);
  // The reset forgets the old session's token as well as its data, so the old session gets a 401
  // until a new token is fetched.
  EXPECT_EQ(session.get("/api/namespaces")->status, 401) << "tokens are forgotten too";
  Session fresh(emulator);
  EXPECT_EQ(body_json(fresh.get("/api/namespaces")), Json::array());
  EXPECT_EQ(body_json(admin.Get("/_emulator/faults"))["faults"], Json::array());
  // The reset undoes the 30 second clock advance.
  EXPECT_EQ(body_json(admin.Get("/_emulator/clock"))["offset_seconds"], 0);
  // The clock can only move forward; a negative advance is refused.
  EXPECT_EQ(admin.Post("/_emulator/clock", R"({"advance_seconds":-5})", "application/json")->status, 400);
  EXPECT_EQ(admin.Get("/_emulator/nothing")->status, 404);
}

}  // namespace
}  // namespace velmora::emulator::testing
