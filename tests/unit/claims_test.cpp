// Claim operations at the request level: what each one sends, which answers
// it accepts, the desired state and name of a new claim, and the checks made before
// anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "client_fixture.h"

namespace velmora::testing {
namespace {

using sdk::Claim;
using sdk::CreateClaimRequest;
using schema::ClaimSpec;

// kClaims is the collection URL for claims in namespace team. Create and list use it, while get,
// delete and renew address an item below it, such as kClaimC1.
const std::string kClaims = std::string(kApiPrefix) + "team/kavrisandboxclaims";
const std::string kClaimC1 = kClaims + "/c1";

// A claim as the gateway answers it.
std::string claim_answer(std::string_view name = "c1") {
  // Only the name varies. The template tpl and the phase Pending are fixed, and the list test
  // relies on that phase when it reads status->phase.
  return R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxClaim",)"
         R"("metadata":{"namespace":"team","name":")" +
         std::string(name) + R"("},"spec":{"sandboxTemplateRef":{"name":"tpl"}},"status":{"phase":"Pending"}})";
}

// The defaults give a pool whose namespace and name are both team, because create_claim refuses a
// pool where they differ (see PoolNamespaceAndNameDiffer). template_name is the template a claim
// without a spec falls back to, so an empty one triggers the PoolNamesNoTemplate refusal.
sdk::Pool pool(std::string namespace_ = "team", std::string name = "team", std::string template_name = "tpl") {
  sdk::Pool pool;
  pool.api_version = VELMORA_API_GROUP "/v1alpha1";
  pool.kind = "KavriSandboxWarmPool";
  pool.metadata = {std::move(namespace_), std::move(name), std::nullopt, std::nullopt};
  pool.spec.replicas = 2;
  pool.spec.sandbox_template_ref.name = std::move(template_name);
  return pool;
}

Claim claim(std::string namespace_ = "team", std::string name = "c1") {
  Claim claim;
  claim.metadata = {std::move(namespace_), std::move(name), std::nullopt, std::nullopt};
  // This template never appears in a request. Get and delete send no body, and renew sends only
  // the shutdown time, so "ignored" shows that the spec plays no part in those operations.
  claim.spec.sandbox_template_ref.name = "ignored";
  return claim;
}

// bind_deadline is unset by default, and that is what makes create_claim add 900. An explicit 0 is
// kept as 0, as ZeroDeadlineKept shows.
ClaimSpec spec(std::string template_name, std::optional<uint32_t> bind_deadline = std::nullopt) {
  ClaimSpec spec;
  spec.sandbox_template_ref.name = std::move(template_name);
  spec.bind_deadline = bind_deadline;
  return spec;
}

// The body create_claim sends for the claim c1 in team with that spec.
std::string create_body(std::string_view name, std::string_view spec_json) {
  // The expected body is compared as a whole string, so member order and the explicit
  // "labels":null and "status":null are part of what is checked.
  return R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxClaim",)"
         R"("metadata":{"namespace":"team","name":")" +
         std::string(name) + R"(","labels":null},"spec":)" + std::string(spec_json) + R"(,"status":null})";
}

// outcome reduces a task's result to "<success>" or the describe text, so every table can hold its
// expected result as one string.
struct ClaimsTest : ClientFixture {
  template <class T>
  std::string outcome(async::Task<std::expected<T, sdk::SdkError>> task) {
    return error_text(run(std::move(task)));
  }
};

// One operation, called the way the request table and the status table use it.
struct Operation {
  std::string_view name;
  std::function<std::string(ClaimsTest&)> call;
  std::string answer;  // a body the operation decodes
  std::string_view method;
  std::string url;
  std::string_view content_type;
  std::string body;  // "<none>" when the request has none
};

const std::vector<Operation>& operations() {
  // The table is a function-local static, built once on first use and shared by both
  // instantiations and by operation(). The create row passes no spec, so its body shows the pool's
  // template tpl with the default bindDeadline of 900.
  static const std::vector<Operation> table = {
      {"create",
       [](ClaimsTest& t) { return t.outcome(t.client->create_claim({pool(), std::nullopt, "c1"})); },
       claim_answer(), "POST", kClaims, "application/json",
       create_body("c1", R"({"sandboxTemplateRef":{"name":"tpl"},"bindDeadline":900})")},
      {"get", [](ClaimsTest& t) { return t.outcome(t.client->get_claim(claim())); }, claim_answer(), "GET", kClaimC1,
       "application/json", "<none>"},
      {"list", [](ClaimsTest& t) { return t.outcome(t.client->list_claims("team")); }, R"({"items":[]})", "GET",
       kClaims, "application/json", "<none>"},
      {"delete", [](ClaimsTest& t) { return t.outcome(t.client->delete_claim(claim())); }, "", "DELETE", kClaimC1,
       "application/json", "<none>"},
      // The time goes out exactly as given, surrounding spaces included.
      {"renew",
       [](ClaimsTest& t) { return t.outcome(t.client->renew_claim(claim(), " 2031-05-01T10:00:00Z ")); },
       claim_answer(), "PATCH", kClaimC1, "application/merge-patch+json",
       R"({"spec":{"lifecycle":{"shutdownTime":" 2031-05-01T10:00:00Z "}}})"},
  };
  return table;
}

// This is a linear search by name. An unknown name throws logic_error, so a misspelt StatusCase
// operation fails its test instead of passing silently.
const Operation& operation(std::string_view name) {
  for (const auto& op : operations())
    if (op.name == name) return op;
  throw std::logic_error("no such operation");
}

// PrintTo makes gtest print only the row's name in failure messages, not the raw bytes of the
// struct with its std::function.
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

struct ClaimRequests : ClaimsTest, ::testing::WithParamInterface<Operation> {};

TEST_P(ClaimRequests, SendExactlyTheirRequest) {
  const Operation& op = GetParam();
  const std::string answer = op.answer;
  // The script is replaced per test, so this single request gets a 200 with a body the operation
  // can decode.
  script = [answer](const sdk::HttpRequest&, std::size_t) { return respond(200, answer); };
  EXPECT_EQ(op.call(*this), "<success>");
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  const sdk::HttpRequest& sent = requests[0];
  EXPECT_EQ(sent.method, op.method);
  EXPECT_EQ(sent.url, op.url);
  // The headers are compared in order. Every claim operation sends accept and content-type, even
  // get, list and delete, which carry no body, followed by the fixture's bearer token.
  EXPECT_EQ(sent.headers, (std::vector<sdk::HttpHeader>{{"accept", "application/json"},
                                                        {"content-type", std::string(op.content_type)},
                                                        {"authorization", "Bearer tok"}}));
  EXPECT_EQ(body_text(sent.body), op.body);
  // Claim operations set neither a per-request timeout nor a response size cap.
  EXPECT_FALSE(sent.timeout_secs);
  EXPECT_FALSE(sent.max_response_bytes);
}

// The generator names each case after its row, for example
// Claims/ClaimRequests.SendExactlyTheirRequest/renew.
INSTANTIATE_TEST_SUITE_P(Claims, ClaimRequests, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
  std::string_view operation;
  uint16_t status;
  std::string_view outcome;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.operation << " " << c.status; }

struct ClaimStatuses : ClaimsTest, ::testing::WithParamInterface<StatusCase> {};

// Accepted answers are decoded; every other status, 2xx or not, is a Status
// error under the operation's name, and a 403 stays one.
TEST_P(ClaimStatuses, AcceptExactlyTheirStatuses) {
  const StatusCase& c = GetParam();
  const bool accepted = c.outcome == "<success>";
  // Accepted statuses get a body the operation can decode. Rejected ones get "nope", which ends
  // the expected error: create answered with 409 yields "Status create claim 409 nope". The
  // operation label in errors, such as "list claims", is not the row name.
  const std::string body(accepted ? operation(c.operation).answer : "nope");
  const uint16_t status = c.status;
  script = [status, body](const sdk::HttpRequest&, std::size_t) { return respond(status, body); };
  EXPECT_EQ(operation(c.operation).call(*this), c.outcome);
}

// Cases are named by operation and status, for example delete404. Delete also accepts 404, so
// deleting a missing claim counts as success.
INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimStatuses,
    ::testing::Values(StatusCase{"create", 200, "<success>"}, StatusCase{"create", 201, "<success>"},
                      StatusCase{"create", 202, "<success>"},
                      StatusCase{"create", 204, "Status create claim 204 nope"},
                      StatusCase{"create", 403, "Status create claim 403 nope"},
                      StatusCase{"create", 409, "Status create claim 409 nope"},
                      StatusCase{"get", 200, "<success>"}, StatusCase{"get", 201, "Status get claim 201 nope"},
                      StatusCase{"get", 404, "Status get claim 404 nope"}, StatusCase{"list", 200, "<success>"},
                      StatusCase{"list", 202, "Status list claims 202 nope"},
                      StatusCase{"list", 403, "Status list claims 403 nope"},
                      StatusCase{"delete", 200, "<success>"}, StatusCase{"delete", 202, "<success>"},
                      StatusCase{"delete", 204, "<success>"}, StatusCase{"delete", 404, "<success>"},
                      StatusCase{"delete", 201, "Status delete claim 201 nope"},
                      StatusCase{"delete", 500, "Status delete claim 500 nope"},
                      StatusCase{"renew", 200, "<success>"}, StatusCase{"renew", 204, "Status renew claim 204 nope"},
                      StatusCase{"renew", 409, "Status renew claim 409 nope"}),
    [](const auto& info) { return std::string(info.param.operation) + std::to_string(info.param.status); });

struct SpecCase {
  std::string_view name;
  std::optional<ClaimSpec> spec;
  std::string_view sent;
};

// Every optional member is set except bind_deadline, so DeadlineAdded shows that 900 is added to
// an otherwise full spec. It also shows that the unset middle lifecycle member is left out of the
// JSON rather than sent as null.
ClaimSpec full_spec_without_deadline() {
  ClaimSpec full = spec("other");
  full.warmpool = "team";
  full.lifecycle = schema::ClaimLifecycle{"2031-05-01T10:00:00Z", std::nullopt, true};
  full.ttl_seconds_after_created = 30;
  return full;
}

void PrintTo(const SpecCase& c, std::ostream* out) { *out << c.name; }

struct NewClaimSpecs : ClaimsTest, ::testing::WithParamInterface<SpecCase> {};

// Without a spec the pool's template is used; a given spec is sent as it is
// (the pool's template is not consulted), with 900 seconds to bind only when
// it sets no deadline of its own.
TEST_P(NewClaimSpecs, AreSentWithTheirBindDeadline) {
  // 201 is one of the statuses create accepts, so decoding the answer succeeds and only the sent
  // body is under test.
  answer_all(201, claim_answer());
  ASSERT_EQ(outcome(client->create_claim({pool(), GetParam().spec, "c1"})), "<success>");
  EXPECT_EQ(body_text(http->requests().at(0).body), create_body("c1", GetParam().sent));
}

INSTANTIATE_TEST_SUITE_P(
    Claims, NewClaimSpecs,
    ::testing::Values(
        SpecCase{"FromThePool", std::nullopt, R"({"sandboxTemplateRef":{"name":"tpl"},"bindDeadline":900})"},
        SpecCase{"DeadlineKept", spec("other", 60), R"({"sandboxTemplateRef":{"name":"other"},"bindDeadline":60})"},
        SpecCase{"ZeroDeadlineKept", spec("other", 0),
                 R"({"sandboxTemplateRef":{"name":"other"},"bindDeadline":0})"},
        SpecCase{"DeadlineAdded", full_spec_without_deadline(),
                 R"({"sandboxTemplateRef":{"name":"other"},"warmpool":"team","bindDeadline":900,)"
                 R"("lifecycle":{"shutdownTime":"2031-05-01T10:00:00Z","autoRenew":true},)"
                 R"("ttlSecondsAfterCreated":30})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaimsTest, GeneratedNamesAreDistinctLabelsOfTwoWords) {
  // Echoing the posted body back as the answer makes the created claim's name the one the client
  // generated.
  script = [](const sdk::HttpRequest& r, std::size_t) { return respond(201, body_text(r.body)); };
  const std::regex shape("^claim-[a-z]+-[a-z]+$");
  std::set<std::string> names;
  // 1000 creations must yield 1000 distinct names of the shape claim-word-word. Each name must
  // also stay within 63 bytes, the same limit NameTooLong enforces on names that are given.
  for (int i = 0; i < 1000; ++i) {
    auto created = run(client->create_claim({pool(), std::nullopt, std::nullopt}));
    ASSERT_TRUE(created) << error_text(created);
    const std::string& name = created->metadata.name;
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_LE(name.size(), 63u) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(http->count_to(kClaims), 1000u) << "a new claim is posted to the collection, never to an item";
}

TEST_F(ClaimsTest, ListReturnsTheItemsInOrderAndNeedsTheItemsMember) {
  // The items arrive as c1 before c0, so the order checks show the list is returned as received,
  // not sorted by name.
  answer_all(200, R"({"kind":"List","items":[)" + claim_answer("c1") + "," + claim_answer("c0") + "]}");
  auto listed = run(client->list_claims("team"));
  ASSERT_TRUE(listed) << error_text(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].metadata.name, "c1");
  EXPECT_EQ((*listed)[1].metadata.name, "c0");
  EXPECT_EQ((*listed)[0].status->phase, "Pending");

  // A body without items is rejected as a Body error rather than read as an empty list.
  answer_all(200, R"({"kind":"List"})");
  EXPECT_TRUE(error_text(run(client->list_claims("team"))).starts_with("Body missing field `items`"));
}

struct Refusal {
  std::string_view name;
  std::function<std::string(ClaimsTest&)> call;
  std::string error;
};

// The request is captured by value, so each row keeps its own copy until gtest runs the call.
Refusal create_refusal(std::string_view name, CreateClaimRequest request, std::string error) {
  return {name, [request](ClaimsTest& t) { return t.outcome(t.client->create_claim(request)); }, error};
}
// Every renew refusal expects this one message, whatever blank value is given.
Refusal renew_refusal(std::string_view name, std::string shutdown_time) {
  return {name, [shutdown_time](ClaimsTest& t) { return t.outcome(t.client->renew_claim(claim(), shutdown_time)); },
          "Configuration shutdown time must not be empty"};
}

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

struct ClaimRefusals : ClaimsTest, ::testing::WithParamInterface<Refusal> {};

// A zero request count shows that validation happens before anything reaches the HTTP client.
TEST_P(ClaimRefusals, AreReportedBeforeAnyRequest) {
  EXPECT_EQ(GetParam().call(*this), GetParam().error);
  EXPECT_EQ(http->count(), 0u);
}

// This is the shared tail of the character-rule error, so the rows differ only in field label and
// value.
constexpr std::string_view kLabelCharacters = "must contain only lowercase ASCII letters, digits, and hyphens";

// The field label in each error depends on the operation: pool name, claim name, namespace or
// name. Names must be non-empty, at most 63 bytes, made only of lowercase ASCII letters, digits
// and hyphens, and must not start or end with a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimRefusals,
    ::testing::Values(
        create_refusal("PoolNamespaceAndNameDiffer", {pool("a", "b"), std::nullopt, std::nullopt},
                       "Configuration pool metadata namespace and name must match for claim lifecycle operations"),
        create_refusal("PoolNamespaceNotALabel", {pool("Team", "Team"), std::nullopt, std::nullopt},
                       "InvalidResourceName namespace Team: " + std::string(kLabelCharacters)),
        create_refusal("PoolNameEmpty", {pool("team", ""), std::nullopt, std::nullopt},
                       "InvalidResourceName pool name : must not be empty"),
        create_refusal("PoolNamesNoTemplate", {pool("team", "team", ""), std::nullopt, std::nullopt},
                       "Configuration sandbox template name must not be empty"),
        create_refusal("SpecNamesNoTemplate", {pool(), spec(""), std::nullopt},
                       "Configuration sandbox template name must not be empty"),
        create_refusal("NameWithACapital", {pool(), std::nullopt, "Claim-1"},
                       "InvalidResourceName claim name Claim-1: " + std::string(kLabelCharacters)),
        create_refusal("NameTooLong", {pool(), std::nullopt, std::string(64, 'a')},
                       "InvalidResourceName claim name " + std::string(64, 'a') + ": must be at most 63 bytes"),
        renew_refusal("EmptyShutdownTime", ""), renew_refusal("SpacesForShutdownTime", "   "),
        renew_refusal("TabAndNewlineForShutdownTime", "\t\n"),
        renew_refusal("EmSpaceForShutdownTime", "\xe2\x80\x83"),
        Refusal{"GetWithoutNamespace", [](ClaimsTest& t) { return t.outcome(t.client->get_claim(claim(""))); },
                "InvalidResourceName namespace : must not be empty"},
        Refusal{"DeleteWithUnderscore",
                [](ClaimsTest& t) { return t.outcome(t.client->delete_claim(claim("team", "c_1"))); },
                "InvalidResourceName name c_1: " + std::string(kLabelCharacters)},
        Refusal{"RenewWithTrailingHyphen",
                [](ClaimsTest& t) { return t.outcome(t.client->renew_claim(claim("team", "c-"), "2031")); },
                "InvalidResourceName name c-: must not end with a hyphen"},
        Refusal{"ListWithLeadingHyphen", [](ClaimsTest& t) { return t.outcome(t.client->list_claims("-x")); },
                "InvalidResourceName namespace -x: must not start with a hyphen"}),
    [](const auto& info) { return std::string(info.param.name); });

// An invalid byte in the shutdown time fails during encoding as a Body error, still before any
// request. Only the prefix is checked, so the encoder's exact wording does not matter.
TEST_F(ClaimsTest, AShutdownTimeThatIsNotUtf8IsABodyErrorAndNothingIsSent) {
  EXPECT_TRUE(outcome(client->renew_claim(claim(), "2031\xff")).starts_with("Body "));
  EXPECT_EQ(http->count(), 0u);
}

}  // namespace
}  // namespace velmora::testing
