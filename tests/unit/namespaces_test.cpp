// The namespace operations against the scripted gateway: what each sends,
// which answers it accepts, and what it makes of them.
#include "resource_fixture.h"

namespace velmora::testing {
namespace {

// The namespace the gateway returns for get and create; the decode test expects it to become the
// builds value with one label.
constexpr std::string_view kNamespaceJson =
    R"({"name":"builds","status":"Active","createdAt":"2026-12-01T10:00:00Z","labels":{"team":"ci"}})";

struct NamespacesTest : ResourceFixture {
  // Each operation on the namespace "builds".
  Operations operations() {
    // Each entry runs its call to completion and returns shown(), so a decoding failure reads as
    // plain "Body" whatever the JSON layer reports.
    return {
        {"list", [this] { return shown(run(client->list_namespaces())); }},
        {"get", [this] { return shown(run(client->get_namespace("builds"))); }},
        {"create", [this] { return shown(run(client->create_namespace("builds"))); }},
        {"delete", [this] { return shown(run(client->delete_namespace("builds"))); }},
    };
  }
};

TEST_F(NamespacesTest, EachOperationSendsItsMethodUrlHeadersAndBody) {
  // Every operation sends exactly one request with the JSON headers and no timeout or size cap;
  // only create carries a body, and that body holds just the name.
  expect_requests(operations(),
                  {
                      {"list", {{"GET", gateway("api/namespaces"), kJsonHeaders, "<none>"}}},
                      {"get", {{"GET", gateway("api/namespaces/builds"), kJsonHeaders, "<none>"}}},
                      {"create", {{"POST", gateway("api/namespaces"), kJsonHeaders, R"({"name":"builds"})"}}},
                      {"delete", {{"DELETE", gateway("api/namespaces/builds"), kJsonHeaders, "<none>"}}},
                  });
}

TEST_F(NamespacesTest, EachOperationAcceptsOnlyItsStatuses) {
  // List needs a JSON array, so an object body fails decoding; a 500 body is cut to kBoundedBody;
  // create succeeds only on 201, so a 200 is a status error that quotes the body; delete treats
  // 200, 202, 204 and 404 alike as success, while a 403 stays an error.
  expect_outcomes(operations(), {
                                    {"list", respond(200, "[]"), "<success>"},
                                    {"list", respond(200, R"({"items":[]})"), "Body"},
                                    {"list", respond(500, kLongBody), "Status list namespaces 500 " + kBoundedBody},
                                    {"get", respond(200, kNamespaceJson), "<success>"},
                                    {"get", respond(200, "not json"), "Body"},
                                    {"get", respond(403, "denied"), "Status get namespace 403 denied"},
                                    {"get", respond(404, "gone"), "Status get namespace 404 gone"},
                                    {"create", respond(201, kNamespaceJson), "<success>"},
                                    {"create", respond(200, kNamespaceJson),
                                     "Status create namespace 200 " + std::string(kNamespaceJson)},
                                    {"create", respond(409, "exists"), "Status create namespace 409 exists"},
                                    {"create", respond(201, R"({"name":"builds"})"), "Body"},
                                    {"delete", respond(200), "<success>"},
                                    {"delete", respond(202), "<success>"},
                                    {"delete", respond(204), "<success>"},
                                    {"delete", respond(404, kLongBody), "<success>"},
                                    {"delete", respond(403, "denied"), "Status delete namespace 403 denied"},
                                    {"delete", transport_failure("connection reset"), "Transport connection reset"},
                                });
}

TEST_F(NamespacesTest, AnswersAreDecodedIntoNamespaces) {
  const sdk::Namespace builds{"builds", "Active", "2026-12-01T10:00:00Z", sdk::StringMap{{"team", "ci"}}};
  // A missing labels key in the JSON gives labels of nullopt, as the second list item shows.
  const sdk::Namespace bare{"a", "Terminating", "2026-12-02T00:00:00Z", std::nullopt};

  // Two items in one array, which must decode in the order they appear.
  answer_all(200, "[" + std::string(kNamespaceJson) +
                      R"(,{"name":"a","status":"Terminating","createdAt":"2026-12-02T00:00:00Z"}])");
  auto listed = run(client->list_namespaces());
  ASSERT_TRUE(listed) << error_text(listed);
  EXPECT_EQ(*listed, (std::vector<sdk::Namespace>{builds, bare}));

  answer_all(200, std::string(kNamespaceJson));
  EXPECT_EQ(run(client->get_namespace("builds")).value(), builds);
  answer_all(201, std::string(kNamespaceJson));
  EXPECT_EQ(run(client->create_namespace("builds")).value(), builds);
}

TEST_F(NamespacesTest, AnInvalidNameFailsBeforeAnyRequest) {
  // Every request would succeed, so the failures below can only come from name checks made before
  // sending.
  answer_all(200, std::string(kNamespaceJson));
  struct Case {
    std::string name, outcome;
  };
  // One case per rule: an uppercase letter, an empty name and a leading hyphen; get, create and
  // delete must report each the same way.
  const std::vector<Case> cases = {
      {"Builds",
       "InvalidResourceName namespace Builds: must contain only lowercase ASCII letters, digits, and hyphens"},
      {"", "InvalidResourceName namespace : must not be empty"},
      {"-builds", "InvalidResourceName namespace -builds: must not start with a hyphen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(run(client->get_namespace(c.name))), c.outcome);
    EXPECT_EQ(error_text(run(client->create_namespace(c.name))), c.outcome);
    EXPECT_EQ(error_text(run(client->delete_namespace(c.name))), c.outcome);
  }
  // None of the nine calls sent a request.
  EXPECT_EQ(http->count(), 0u);
}

}  // namespace
}  // namespace velmora::testing
