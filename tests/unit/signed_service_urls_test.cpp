// Signed service URLs against the scripted gateway: the requests of create,
// list and revoke, the checks made before anything is sent, and how the
// gateway's answers (503 above all) come back.
#include "sdk/src/signed_service_urls.h"

#include "client_fixture.h"

namespace velmora::testing {
namespace {

using sdk::CreateSignedServiceUrlRequest;
using sdk::HttpHeader;
using sdk::Sandbox;
using sdk::SignedServiceUrl;

// The collection URL of one namespace. Create posts to it, list adds a claim query, and revoke
// appends the id.
constexpr std::string_view kCollection = "https://gateway.example/api/signed-service-urls/team-a";
// A UUID in lowercase hex; RevokeNeedsAUuid shows that uppercase hex is accepted too.
constexpr std::string_view kId = "0f8e1a52-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
// Create, list and revoke all send these two headers in this order, even when no body is sent.
const std::vector<HttpHeader> kSentHeaders = {{"content-type", "application/json"}, {"authorization", "Bearer tok"}};

// The gateway's JSON of one signed URL; revoked_at only when given.
std::string entry_json(std::string_view id, std::optional<std::string_view> revoked_at = std::nullopt) {
  // The record's "service" holds the joined name "sbx-1-web" and "logicalService" holds "web". The
  // parsed record that entry() builds keeps "web", so the logical name is the one returned. The
  // trailing "extra" object checks that unknown members are ignored.
  std::string json = R"({"id":")" + std::string(id) +
                     R"(","namespace":"team-a","claim":"claim-brave-otter","sandbox":"sbx-1","service":"sbx-1-web",)"
                     R"("logicalService":"web","label":"nightly","url":"https://s.example/u/)" +
                     std::string(id) + R"(","createdAt":"2026-12-01T10:00:00Z","expiresAt":"2026-12-01T11:00:00Z")";
  // revokedAt is written only when given, so records without it parse with revoked_at absent.
  if (revoked_at) json += R"(,"revokedAt":")" + std::string(*revoked_at) + "\"";
  return json + R"(,"extra":{"ignored":true}})";
}

// The record expected from parsing entry_json with the same id and revoked time.
SignedServiceUrl entry(std::string_view id, std::optional<std::string> revoked_at = std::nullopt) {
  return SignedServiceUrl{std::string(id),
                          "team-a",
                          "claim-brave-otter",
                          "sbx-1",
                          "web",
                          "nightly",
                          "https://s.example/u/" + std::string(id),
                          "2026-12-01T10:00:00Z",
                          "2026-12-01T11:00:00Z",
                          std::move(revoked_at)};
}

Sandbox sandbox(std::string claim = "claim-brave-otter") {
  return Sandbox{"team-a", std::move(claim), "sbx-1", {"web", "ssh"}};
}

// The defaults make a valid request: label "nightly" and 3600 seconds, inside the 60 to 86400
// range.
CreateSignedServiceUrlRequest create_request(std::optional<std::string> label = "nightly", uint32_t expires = 3600) {
  return CreateSignedServiceUrlRequest{sandbox(), "web", std::move(label), expires};
}

struct SignedServiceUrlTest : ClientFixture {
  std::expected<SignedServiceUrl, sdk::SdkError> create(CreateSignedServiceUrlRequest request) {
    return run(client->create_signed_service_url(std::move(request)));
  }
  std::expected<std::vector<SignedServiceUrl>, sdk::SdkError> list(Sandbox target) {
    return run(client->list_signed_service_urls(std::move(target)));
  }
  std::expected<void, sdk::SdkError> revoke(SignedServiceUrl url) {
    return run(client->revoke_signed_service_url(std::move(url)));
  }
};

TEST_F(SignedServiceUrlTest, CreatePostsTheBodyAndReadsTheGatewaysRecord) {
  answer_all(201, entry_json(kId));
  auto created = create(create_request());

  ASSERT_TRUE(created) << error_text(created);
  EXPECT_EQ(*created, entry(kId));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, kCollection);
  EXPECT_EQ(requests[0].headers, kSentHeaders);
  // The body names both the joined service "sbx-1-web" and the logical "web", and its members are
  // compared in exactly this order.
  EXPECT_EQ(body_text(requests[0].body),
            R"({"claim":"claim-brave-otter","sandbox":"sbx-1","service":"sbx-1-web","logicalService":"web",)"
            R"("label":"nightly","expiresInSeconds":3600})");
  // No timeout and no response bound are set on these requests.
  EXPECT_FALSE(requests[0].timeout_secs);
  EXPECT_FALSE(requests[0].max_response_bytes);
}

TEST_F(SignedServiceUrlTest, ListGetsTheClaimsUrlsAndReturnsEveryEntryInOrder) {
  const std::string_view other_id = "11111111-2222-3333-4444-555555555555";
  // The first entry is revoked and the second is not; both must come back in array order.
  answer_all(200, "[" + entry_json(kId, "2026-12-01T10:30:00Z") + "," + entry_json(other_id) + "]");
  auto listed = list(sandbox("c-1.a_b~z"));

  ASSERT_TRUE(listed) << error_text(listed);
  EXPECT_EQ(*listed, (std::vector{entry(kId, "2026-12-01T10:30:00Z"), entry(other_id)}));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The claim goes into a query parameter. '~' is percent-encoded as %7E while '.', '_' and '-'
  // stay as they are.
  EXPECT_EQ(requests[0].url, std::string(kCollection) + "?claim=c-1.a_b%7Ez");
  EXPECT_EQ(requests[0].headers, kSentHeaders);
  EXPECT_FALSE(requests[0].body);
}

TEST_F(SignedServiceUrlTest, RevokeDeletesTheItemOfTheRecordsNamespaceAndId) {
  answer_all(204, "");
  SignedServiceUrl target = entry(kId);
  // Only the record's namespace and id decide the URL: with namespace_ changed to team-b, the
  // DELETE goes to team-b although the other fields still name team-a.
  target.namespace_ = "team-b";
  ASSERT_TRUE(revoke(target));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].url, "https://gateway.example/api/signed-service-urls/team-b/" + std::string(kId));
  EXPECT_EQ(requests[0].headers, kSentHeaders);
  EXPECT_FALSE(requests[0].body);
}

TEST_F(SignedServiceUrlTest, CreateChecksExpiryAndLabel) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    std::optional<std::string> label;
    uint32_t expires;
    // The label and expiry as sent, or the error when nothing may be sent.
    std::string expected;
  };
  // Both expiry bounds are inclusive: 60 and 86400 pass, while 59, 0 and 86401 fail. A label is
  // trimmed of white space, Unicode spaces included, before it is checked. An empty result is sent
  // as null. The 120-byte limit counts UTF-8 bytes after trimming: 40 three-byte characters make
  // 120 and pass, 41 make 123 and fail, and 119 'a' plus a two-byte character make 121 and fail.
  // The error quotes the trimmed label.
  const std::vector<Case> cases = {
      {"l", 59, "InvalidResourceName expires_in_seconds 59: must be between 60 and 86400 seconds"},
      {"l", 60, R"("label":"l","expiresInSeconds":60})"},
      {"l", 86400, R"("label":"l","expiresInSeconds":86400})"},
      {"l", 86401, "InvalidResourceName expires_in_seconds 86401: must be between 60 and 86400 seconds"},
      {"l", 0, "InvalidResourceName expires_in_seconds 0: must be between 60 and 86400 seconds"},
      {std::nullopt, 60, R"("label":null,"expiresInSeconds":60})"},
      {"", 60, R"("label":null,"expiresInSeconds":60})"},
      {" \t\n\xe3\x80\x80", 60, R"("label":null,"expiresInSeconds":60})"},
      {"\xc2\xa0 nightly build \t", 60, R"("label":"nightly build","expiresInSeconds":60})"},
      {"  " + std::string(120, 'a') + "  ", 60, R"("label":")" + std::string(120, 'a') + R"(","expiresInSeconds":60})"},
      {std::string(121, 'a'), 60,
       "InvalidResourceName label " + std::string(121, 'a') + ": must be at most 120 UTF-8 bytes"},
      {repeat(euro, 40), 60, R"("label":")" + repeat(euro, 40) + R"(","expiresInSeconds":60})"},
      {" " + repeat(euro, 41) + " ", 60,
       "InvalidResourceName label " + repeat(euro, 41) + ": must be at most 120 UTF-8 bytes"},
      {std::string(119, 'a') + "\xc3\xa9", 60,
       "InvalidResourceName label " + std::string(119, 'a') + "\xc3\xa9: must be at most 120 UTF-8 bytes"},
  };
  answer_all(201, entry_json(kId));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::size_t before = http->count();
    auto created = create(create_request(c.label, c.expires));
    // A success is checked against the end of the sent body, because label and expiry close it. A
    // failure must leave the request count unchanged.
    if (created) {
      ASSERT_EQ(http->count(), before + 1);
      const std::string sent = body_text(http->requests().back().body);
      EXPECT_TRUE(sent.ends_with(c.expected)) << sent;
    } else {
      EXPECT_EQ(describe(created.error()), c.expected);
      EXPECT_EQ(http->count(), before);
    }
  }
}

TEST_F(SignedServiceUrlTest, ClaimsAreCheckedBeforeCreatingOrListing) {
  const std::string characters = "must contain only ASCII letters, digits, periods, underscores, tildes, and hyphens";
  struct Case {
    std::string claim;
    std::string error;  // empty: accepted
  };
  // A claim may mix letter cases and use periods, underscores and tildes, up to 128 bytes. A claim
  // of 129 bytes, one with a slash or a space, or an empty claim is refused.
  const std::vector<Case> cases = {
      {"Claim.1_a~b-C", ""},
      {std::string(128, 'c'), ""},
      {std::string(129, 'c'), "InvalidResourceName claim " + std::string(129, 'c') + ": must be at most 128 bytes"},
      {"claim/other", "InvalidResourceName claim claim/other: " + characters},
      {"claim one", "InvalidResourceName claim claim one: " + characters},
      {"", "InvalidResourceName claim : must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claim);
    CreateSignedServiceUrlRequest request = create_request();
    request.sandbox.claim = c.claim;
    // Each claim is tried with both create and list. Before each call the answer is reset to a
    // status that call accepts, so an accepted claim costs two requests and a refused claim costs
    // none.
    answer_all(201, entry_json(kId));
    const std::size_t before = http->count();
    const std::string created = error_text(create(request));
    answer_all(200, "[]");
    const std::string listed = error_text(list(request.sandbox));
    // "<success>" is what error_text yields when the call succeeded.
    const std::string expected = c.error.empty() ? "<success>" : c.error;
    EXPECT_EQ(created, expected);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(http->count(), before + (c.error.empty() ? 2 : 0));
  }
}

TEST_F(SignedServiceUrlTest, CreateResolvesTheServiceFirstAndChecksTheNamespaceLast) {
  // The 200-byte label and the 1-second expiry would each be refused, yet the error is
  // UnknownService. The service is therefore resolved before the label and expiry are checked.
  CreateSignedServiceUrlRequest unknown = create_request(std::string(200, 'x'), 1);
  unknown.service = "WEB";
  EXPECT_EQ(error_text(create(unknown)), "UnknownService WEB [ssh,web]");

  CreateSignedServiceUrlRequest bad_namespace = create_request();
  // With everything else valid, a bad namespace alone is refused before anything is sent.
  bad_namespace.sandbox.namespace_ = "Team";
  EXPECT_EQ(error_text(create(bad_namespace)),
            "InvalidResourceName namespace Team: must contain only lowercase ASCII letters, digits, and hyphens");
  EXPECT_EQ(http->count(), 0u);
}

TEST_F(SignedServiceUrlTest, RevokeNeedsAUuid) {
  answer_all(204, "");
  struct Case {
    std::string id;
    bool accepted;
  };
  // Uppercase hex passes and is sent unchanged in the URL. Braces, missing hyphens, or a hyphen
  // out of place are refused before sending.
  const std::vector<Case> cases = {
      {"0F8E1A52-3C4D-4E5F-8A9B-0C1D2E3F4A5B", true},
      {"{0f8e1a52-3c4d-4e5f-8a9b-0c1d2e3f4a5b}", false},
      {"0f8e1a523c4d4e5f8a9b0c1d2e3f4a5b", false},
      {"0f8e1a5-23c4d-4e5f-8a9b-0c1d2e3f4a5b", false},  // 36 characters, a hyphen misplaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::size_t before = http->count();
    SignedServiceUrl target = entry(c.id);
    const std::string outcome = error_text(revoke(target));
    if (c.accepted) {
      EXPECT_EQ(outcome, "<success>");
      EXPECT_EQ(http->requests().back().url, "https://gateway.example/api/signed-service-urls/team-a/" + c.id);
    } else {
      EXPECT_EQ(outcome, "InvalidResourceName id " + c.id + ": must be a UUID");
      EXPECT_EQ(http->count(), before);
    }
  }
}

TEST_F(SignedServiceUrlTest, GatewayAnswersOutsideTheAcceptedStatus) {
  using Call = std::function<std::string(SignedServiceUrlTest&)>;
  const Call create_call = [](SignedServiceUrlTest& t) { return error_text(t.create(create_request())); };
  const Call list_call = [](SignedServiceUrlTest& t) { return error_text(t.list(sandbox())); };
  const Call revoke_call = [](SignedServiceUrlTest& t) { return error_text(t.revoke(entry(kId))); };
  struct Case {
    std::string name;
    Call call;
    uint16_t status;
    std::string body;
    std::string expected;
  };
  // A 503 from any of the three calls becomes SignedServiceUrlsUnavailable, with no status or
  // body. Any other status outside the accepted one becomes a Status error naming the operation,
  // the status and the body, even a 200 for create or revoke. The accepted statuses used elsewhere
  // are 201 for create, 200 for list and 204 for revoke.
  const std::vector<Case> cases = {
      {"create 503", create_call, 503, "off", "SignedServiceUrlsUnavailable"},
      {"list 503", list_call, 503, "off", "SignedServiceUrlsUnavailable"},
      {"revoke 503", revoke_call, 503, "off", "SignedServiceUrlsUnavailable"},
      {"create 200", create_call, 200, entry_json(kId), "Status create signed service URL 200 " + entry_json(kId)},
      {"list 500", list_call, 500, "boom", "Status list signed service URLs 500 boom"},
      {"revoke 404", revoke_call, 404, "gone", "Status revoke signed service URL 404 gone"},
      {"revoke 200", revoke_call, 200, "", "Status revoke signed service URL 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_all(c.status, c.body);
    EXPECT_EQ(c.call(*this), c.expected);
  }
}

TEST_F(SignedServiceUrlTest, BodiesThatCannotBeWrittenOrReadAreBodyErrors) {
  // The 0xff byte makes the label invalid UTF-8, so the body can't be written and nothing is sent.
  EXPECT_TRUE(error_text(create(create_request("bad \xff label"))).starts_with("Body "));
  EXPECT_EQ(http->count(), 0u);

  answer_all(200, entry_json(kId));  // an object where the list is an array
  EXPECT_TRUE(error_text(list(sandbox())).starts_with("Body "));

  std::string without_service = entry_json(kId);
  // "logicalService" is 14 bytes long. Renaming it makes a 201 answer unreadable, so the member is
  // required.
  without_service.replace(without_service.find("logicalService"), 14, "otherService");
  answer_all(201, without_service);
  EXPECT_TRUE(error_text(create(create_request())).starts_with("Body "));
}

}  // namespace
}  // namespace velmora::testing
