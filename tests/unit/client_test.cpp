// The request plumbing every operation shares, the header tables of the
// modules, and the table of namespace lifecycle locks.
#include "client_fixture.h"

#include "sdk/src/routes.h"

namespace velmora::testing {
namespace {

using sdk::Accepted;
using sdk::HttpRequest;

struct PlumbingTest : ClientFixture {
  // This builds a GET with the resource header table to an arbitrary path under the base URL. The
  // tests only care how its answer is treated.
  HttpRequest get_request() { return sdk::json_request(sdk::kResourceHeaders, "GET", std::string(kBaseUrl) + "api/x"); }
};

TEST_F(PlumbingTest, StatusesAreFilteredAndRelabelledByTheOperation) {
  const std::string long_body(10000, 'e');
  struct Case {
    std::string name;
    uint16_t status;
    std::string body;
    Accepted accepted;
    std::string outcome;  // "<success>" or the error
  };
  // The accepted list alone decides success: a 200 outside it fails, while a 404 or 409 inside it
  // succeeds. Error bodies are cut to 4096 bytes, so the 10000-byte body appears as its first
  // 4096.
  const std::vector<Case> cases = {
      {"accepted 2xx", 200, "{}", {200}, "<success>"},
      {"a 2xx outside the list", 200, "{}", {201}, "Status probe 200 {}"},
      {"an accepted 404", 404, long_body, {200, 202, 204, 404}, "<success>"},
      {"a 500 with a long body", 500, long_body, {200}, "Status probe 500 " + long_body.substr(0, 4096)},
      {"an accepted 409", 409, "exists", {201, 409}, "<success>"},
      {"a 403", 403, "no", {200}, "Status probe 403 no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_all(c.status, c.body);
    auto answer = run(client->send_allowed(get_request(), "probe", c.accepted));
    EXPECT_EQ(error_text(answer), c.outcome);
    // A successful answer keeps the status actually received, so callers can tell an accepted 404
    // from a 200.
    if (answer) {
      EXPECT_EQ(answer->status, c.status);
    }
  }
}

TEST_F(PlumbingTest, AnAcceptedNon2xxAnswerKeepsOnlyTheBoundedBody) {
  // An accepted non-2xx answer drops its headers and keeps at most 4096 bytes of body, so the 5000
  // bytes here shrink to 4096.
  answer_all(404, std::string(5000, 'n'));
  auto answer = run(client->send_allowed(get_request(), "probe", {404}));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->headers.empty());
  EXPECT_EQ(answer->body.size(), 4096u);
}

TEST_F(PlumbingTest, AnswersAreDecodedWholeOrFailWithBody) {
  // Trailing whitespace after the JSON is accepted, but trailing text is a Body error. The message
  // comes from the JSON parser and reports line and column.
  answer_all(200, R"({"name":"a","status":"Active","createdAt":"t"} )");
  auto ns = run(client->send_json_crud<sdk::Namespace>(get_request(), "probe", {200}));
  ASSERT_TRUE(ns) << error_text(ns);
  EXPECT_EQ(ns->name, "a");
  answer_all(200, "not json");
  EXPECT_EQ(error_text(run(client->send_json_crud<sdk::Namespace>(get_request(), "probe", {200}))), "Body syntax error while parsing value - invalid literal; last read: 'no' at line 1 column 2");
  answer_all(200, R"({"name":"a","status":"Active","createdAt":"t"} x)");
  EXPECT_EQ(error_text(run(client->send_json_crud<sdk::Namespace>(get_request(), "probe", {200}))), R"(Body syntax error while parsing value - invalid literal; last read: '"t"} x'; expected end of input at line 1 column 48)");
}

TEST_F(PlumbingTest, ATokenEndpointStatusIsNeverTakenForTheGatewaysAnswer) {
  // A delete accepts 404; a token endpoint answering 404 must not count as deleted.
  sdk::VelmoraConfiguration configuration{std::string(kBaseUrl), "https://auth.example/token",
                                          ffi::make_ref<sdk::VelmoraCredentials>("id", "secret"), 1, 1, 1, 1};
  // With client credentials, the token request also goes through the script, so this 404 comes
  // from the token endpoint first. It is reported under "acquire OAuth token" and is never taken
  // as the probe's accepted 404.
  auto with_credentials = std::move(*sdk::connect(configuration, http));
  answer_all(404, "no such tenant");
  EXPECT_EQ(error_text(run(with_credentials->send_unit_crud(get_request(), "probe", {200, 404}))),
            "Status acquire OAuth token 404 no such tenant");
}

TEST_F(PlumbingTest, TransportAndTokenFailuresPassThroughUnchanged) {
  // A transport failure becomes a Transport error carrying the message unchanged, not a Status
  // error.
  script = [](const HttpRequest&, std::size_t) { return transport_failure("connection reset"); };
  EXPECT_EQ(error_text(run(client->send_unit_crud(get_request(), "probe", {200}))), "Transport connection reset");
}

TEST_F(PlumbingTest, EachModulesRequestsCarryItsHeaderTable) {
  const auto body = std::vector<uint8_t>{'{', '}'};
  using Headers = std::vector<sdk::HttpHeader>;
  const Headers both{{"accept", "application/json"}, {"content-type", "application/json"}};
  struct Case {
    sdk::HeaderTable table;
    bool with_body;
    Headers headers;
  };
  // Resource headers always carry both accept and content-type. Signed service URL requests carry
  // only content-type. User key requests add content-type only when there is a body.
  const std::vector<Case> cases = {
      {sdk::kResourceHeaders, false, both},
      {sdk::kResourceHeaders, true, both},
      {sdk::kSignedServiceUrlHeaders, false, {{"content-type", "application/json"}}},
      {sdk::kSignedServiceUrlHeaders, true, {{"content-type", "application/json"}}},
      {sdk::kUserKeyHeaders, false, {{"accept", "application/json"}}},
      {sdk::kUserKeyHeaders, true, both},
  };
  for (const auto& c : cases) {
    const HttpRequest r = sdk::json_request(c.table, "POST", "u", c.with_body ? std::optional(body) : std::nullopt);
    EXPECT_EQ(r.headers, c.headers);
    EXPECT_FALSE(r.timeout_secs);
    EXPECT_FALSE(r.max_response_bytes);
  }
  // merge_patch_request uses PATCH and the merge-patch content type, and keeps accept.
  const HttpRequest patch = sdk::merge_patch_request(sdk::kResourceHeaders, "u", body);
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.headers, (Headers{{"accept", "application/json"}, {"content-type", "application/merge-patch+json"}}));
}

TEST_F(PlumbingTest, CreatingAMissingNamespaceTellsWhetherThisCallMadeIt) {
  // 201 means this call made the namespace, and 409 means it already existed. Both count as
  // success, and the result tells them apart.
  for (auto [status, made] : {std::pair{201, true}, std::pair{409, false}}) {
    answer_all(static_cast<uint16_t>(status), "");
    auto created = run(client->create_namespace_if_missing("team-a"));
    ASSERT_TRUE(created) << error_text(created);
    EXPECT_EQ(*created, made);
  }
  // Only the last request is inspected. The body holds nothing but the namespace name.
  const auto request = http->requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://gateway.example/api/namespaces");
  EXPECT_EQ(body_text(request.body), R"({"name":"team-a"})");
  answer_all(403, "denied");
  EXPECT_EQ(error_text(run(client->create_namespace_if_missing("team-a"))), "Status create namespace 403 denied");
}

TEST(NamespaceLifecycleLocksTest, AnEntryLivesWhileSomeoneHoldsOrWaitsForItsLock) {
  sdk::NamespaceLifecycleLocks locks;
  // Two lock_for calls for the same key return the same shared handle, so a waiter queues on the
  // holder's lock.
  auto first = locks.lock_for("a");
  auto second = locks.lock_for("a");
  EXPECT_EQ(first, second) << "a waiter finds the holder's lock";
  locks.release("a", first);
  EXPECT_EQ(locks.size(), 1u) << "the waiter still holds a reference";
  // The first handle is dropped before the second release, so when that release runs, no other
  // outside handle refers to the entry and it can be removed.
  first.reset();
  locks.release("a", second);
  EXPECT_EQ(locks.size(), 0u);
  // An entry abandoned without a release is pruned by the next request.
  { auto abandoned = locks.lock_for("b"); }
  // The lock_for result is discarded, so c's entry remains while b's abandoned entry is pruned,
  // leaving exactly one.
  locks.lock_for("c");
  EXPECT_EQ(locks.size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
