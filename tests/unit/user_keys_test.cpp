// User API keys against the scripted gateway: the requests of list, create
// and delete, the id check, and the answers that are errors.
#include "client_fixture.h"

namespace velmora::testing {
namespace {

using sdk::CreateUserApiKeyRequest;
using sdk::HttpHeader;
using sdk::NewUserApiKey;
using sdk::UserApiKey;

// Every request in these tests is expected at this URL or at one path segment below it.
constexpr std::string_view kCollection = "https://gateway.example/api/user-keys";
const HttpHeader kAccept{"accept", "application/json"};
const HttpHeader kContentType{"content-type", "application/json"};
// Header vectors are compared in order: accept first, then content-type only when a body is sent,
// then authorization.
const HttpHeader kBearer{"authorization", "Bearer tok"};

struct UserKeysTest : ClientFixture {};

TEST_F(UserKeysTest, ListGetsTheCollectionWithoutAContentType) {
  // The three keys cover a scope array, a null scope and a missing scope; the expected values show
  // that both null and absent decode to an empty scope.
  answer_all(200, R"({"keys":[{"id":"k1","client_id":"c1","name":"ci","scope":["pools:read"]},)"
                  R"({"id":"k2","client_id":"c2","name":"old","scope":null},)"
                  R"({"id":"k3","client_id":"c3","name":"bare"}],"next":null})");
  auto keys = run(client->list_user_api_keys());

  ASSERT_TRUE(keys) << error_text(keys);
  EXPECT_EQ(*keys, (std::vector<UserApiKey>{
                       {"k1", "c1", "ci", {"pools:read"}}, {"k2", "c2", "old", {}}, {"k3", "c3", "bare", {}}}));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].url, kCollection);
  // A GET sends no content-type header and no body.
  EXPECT_EQ(requests[0].headers, (std::vector{kAccept, kBearer}));
  EXPECT_FALSE(requests[0].body);
}

TEST_F(UserKeysTest, CreatePostsNameAndScopeAndReturnsTheSecret) {
  struct Case {
    CreateUserApiKeyRequest request;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"ci", {"pools:write", "claims:read"}}, R"({"name":"ci","scope":["pools:write","claims:read"]})"},
      {{"", {}}, R"({"name":"","scope":[]})"},
  };
  // One scripted answer serves both cases, so the returned key never changes and only the sent
  // body is checked per case.
  answer_all(201, R"({"client_id":"c9","client_secret":"s3cret","token_url":"https://auth.example/token",)"
                  R"("name":"ci","scope":["pools:write"]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto created = run(client->create_user_api_key(c.request));
    ASSERT_TRUE(created) << error_text(created);
    EXPECT_EQ(*created, (NewUserApiKey{"c9", "s3cret", "https://auth.example/token", "ci", {"pools:write"}}));
    // Taking back() checks the request made by this iteration, since earlier iterations' requests
    // stay recorded.
    const auto sent = http->requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, kCollection);
    EXPECT_EQ(sent.headers, (std::vector{kAccept, kContentType, kBearer}));
    EXPECT_EQ(body_text(sent.body), c.body);
  }
}

TEST_F(UserKeysTest, DeleteSendsTheIdAsOneEncodedSegment) {
  struct Case {
    std::string id;
    std::string url;
  };
  // The cases show that '/', spaces, '%', '?' and '#' are percent-encoded, so the id stays one
  // segment and is never read as a path, query or fragment; for example "team/key" becomes
  // "/team%2Fkey". An id of two spaces is sent, not refused.
  const std::vector<Case> cases = {
      {"key-1", std::string(kCollection) + "/key-1"},
      {"team/key", std::string(kCollection) + "/team%2Fkey"},
      {"  ", std::string(kCollection) + "/%20%20"},
      {"50%?#", std::string(kCollection) + "/50%25%3F%23"},
  };
  answer_all(204, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto deleted = run(client->delete_user_api_key(c.id));
    ASSERT_TRUE(deleted) << error_text(deleted);
    const auto sent = http->requests().back();
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.headers, (std::vector{kAccept, kBearer}));
    EXPECT_FALSE(sent.body);
  }
}

TEST_F(UserKeysTest, AnEmptyIdIsRefusedWithoutARequest) {
  // Only the empty id is refused before sending, which is why the request count stays zero.
  EXPECT_EQ(error_text(run(client->delete_user_api_key(""))), "Configuration user API key id must not be empty");
  EXPECT_EQ(http->count(), 0u);
}

TEST_F(UserKeysTest, AnswersThatAreErrors) {
  using Call = std::function<std::string(UserKeysTest&)>;
  // Each call reduces its result to error text, so every case shares one check.
  const Call list_call = [](UserKeysTest& t) { return error_text(t.run(t.client->list_user_api_keys())); };
  const Call create_call = [](UserKeysTest& t) {
    return error_text(t.run(t.client->create_user_api_key({"ci", {"pools:read"}})));
  };
  const Call delete_call = [](UserKeysTest& t) { return error_text(t.run(t.client->delete_user_api_key("k1"))); };
  const std::string new_key =
      R"({"client_id":"c","client_secret":"s","token_url":"https://auth.example/token","name":"ci","scope":[]})";
  struct Case {
    std::string name;
    Call call;
    uint16_t status;
    std::string body;
    std::string expected;  // a prefix of the error
  };
  // A status other than the one each call expects (201 for create, 204 for delete) gives "Status
  // <operation> <code> <body>", even with a valid body. Decoding failures start with "Body ": a
  // list answer without "keys", and a new key without "scope", which differs from list, where a
  // missing scope was accepted.
  const std::vector<Case> cases = {
      {"create answered 200", create_call, 200, new_key, "Status create user API key 200 " + new_key},
      {"delete of an unknown id", delete_call, 404, "no such key", "Status delete user API key 404 no such key"},
      {"delete answered 200", delete_call, 200, "", "Status delete user API key 200 "},
      {"list refused", list_call, 403, "forbidden", "Status list user API keys 403 forbidden"},
      {"list without keys", list_call, 200, R"({"items":[]})", "Body "},
      {"new key without scope", create_call, 201, R"({"client_id":"c","client_secret":"s","token_url":"t","name":"n"})",
       "Body "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts its own answer before making its call.
    answer_all(c.status, c.body);
    const std::string outcome = c.call(*this);
    // The outcome is matched only as a prefix, so any text after the expected part does not affect
    // the result.
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
  }
}

}  // namespace
}  // namespace velmora::testing
