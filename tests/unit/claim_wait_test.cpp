// Waiting for a claim at the request level: every read and every pause of a
// wait, the phases that end it, the sandbox built from a bound claim, and
// what a cancelled wait leaves behind.
#include <gtest/gtest.h>

#include <atomic>

#include "boundary/codec.h"
#include "client_fixture.h"
#include "platform/async/timer.h"
#include "test_operations.h"

namespace velmora::testing {
namespace {

const std::string kClaimUrl = std::string(kApiPrefix) + "team/kavrisandboxclaims/c1";
const std::string kTemplateUrl = std::string(kApiPrefix) + "team/kavrisandboxtemplates/tpl";

// The claim c1 in team, made from the template tpl, with status as given
// ("null" or an object).
std::string claim_json(std::string_view status, std::string_view template_name = "tpl") {
  return R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxClaim",)"
         R"("metadata":{"namespace":"team","name":"c1","resourceVersion":"7"},)"
         R"("spec":{"sandboxTemplateRef":{"name":")" +
         std::string(template_name) + R"("},"bindDeadline":900},"status":)" + std::string(status) + "}";
}

const std::string kPending = claim_json(R"({"phase":"Pending"})");
const std::string kBound = claim_json(R"({"phase":"Bound","sandbox":{"name":"sb-1","service":"ignored"}})");

// The template tpl; services is a JSON array, or empty for none.
std::string template_json(std::string_view services) {
  std::string vm = R"({"containerDiskImage":"img")";
  if (!services.empty()) vm += R"(,"services":)" + std::string(services);
  vm += "}";
  return R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
         R"("metadata":{"namespace":"team","name":"tpl"},"spec":{"vmTemplate":)" +
         vm + "}}";
}

const std::string kServicesBab =
    template_json(R"([{"name":"b","targetPort":80},{"name":"a","targetPort":81},{"name":"b","targetPort":82}])");

sdk::Claim claim(std::string namespace_ = "team", std::string name = "c1") {
  sdk::Claim claim;
  claim.metadata = {std::move(namespace_), std::move(name), std::nullopt, std::nullopt};
  return claim;
}

std::string outcome_text(const std::expected<sdk::Sandbox, sdk::SdkError>& outcome) {
  if (!outcome) return describe(outcome.error());
  std::string text = "Sandbox " + outcome->namespace_ + " " + outcome->claim + " " + outcome->name + " [";
  for (std::size_t i = 0; i < outcome->services.size(); ++i) text += (i ? "," : "") + outcome->services[i];
  return text + "]";
}

struct WaitCase {
  std::string_view name;
  uint32_t limit;
  std::vector<Answer> answers;  // in the order the requests are made
  std::string_view steps;
  std::string outcome;  // ending in "..." when only its start is fixed
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

struct WaitSteps : ClientFixture, ::testing::WithParamInterface<WaitCase> {};

// Every request is held until the step before it has been looked at, so the
// trace shows where the wait paused: having started or had an answer, it
// asked for nothing more until the timer woke it. The client runs over the
// scripted HttpClient, so the built-in client's runtime is never started:
// the stand-alone timer alone ends each pause. The pause is long enough that
// it cannot end while the runner is still running the step before it, even
// on a loaded machine under a sanitizer.
TEST_P(WaitSteps, ReadPauseAndEndAsTheClaimSays) {
  const WaitCase& c = GetParam();
  client = make_client(std::string(kBaseUrl), 100, c.limit);
  const std::vector<Answer> answers = c.answers;
  script = [answers](const sdk::HttpRequest&, std::size_t i) {
    return i < answers.size() ? answers[i] : respond(500, "unexpected request");
  };
  std::vector<std::shared_ptr<Gate>> gates;
  for (std::size_t i = 0; i <= answers.size(); ++i) http->hold_next(gates.emplace_back(std::make_shared<Gate>()));

  auto wait = runner.spawn(client->wait_claim(claim()));
  std::string steps;
  runner.run_runnable();
  if (!wait.done() && http->count() == 0) steps += "pause ";
  for (std::size_t seen = 0;; ++seen) {
    ASSERT_TRUE(runner.run_until([&] { return wait.done() || http->count() > seen; })) << "stuck after " << steps;
    if (wait.done()) break;
    const std::string url = http->requests()[seen].url;
    steps += url == kClaimUrl ? "claim " : url == kTemplateUrl ? "template " : url + " ";
    gates[seen]->open();
    runner.run_runnable();
    if (!wait.done() && http->count() == seen + 1) steps += "pause ";
  }
  EXPECT_EQ(steps, c.steps);
  const std::string outcome = outcome_text(wait.value());
  if (c.outcome.ends_with("...")) {
    EXPECT_TRUE(outcome.starts_with(c.outcome.substr(0, c.outcome.size() - 3))) << outcome;
  } else {
    EXPECT_EQ(outcome, c.outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Claims, WaitSteps,
    ::testing::Values(
        WaitCase{"PendingWithOneReadTimesOutWithoutAPause", 1, {respond(200, kPending)}, "claim ", "ClaimTimeout"},
        WaitCase{"BoundOnTheThirdRead",
                 3,
                 {respond(200, kPending), respond(200, kPending), respond(200, kBound), respond(200, kServicesBab)},
                 "claim pause claim pause claim template ",
                 "Sandbox team c1 sb-1 [a,b]"},
        WaitCase{"PendingAfterTheLastReadTimesOut",
                 3,
                 {respond(200, kPending), respond(200, kPending), respond(200, kPending)},
                 "claim pause claim pause claim ",
                 "ClaimTimeout"},
        WaitCase{"NoStatusIsPending",
                 2,
                 {respond(200, claim_json("null")), respond(200, kBound), respond(200, kServicesBab)},
                 "claim pause claim template ",
                 "Sandbox team c1 sb-1 [a,b]"},
        WaitCase{"NoPhaseIsPending",
                 2,
                 {respond(200, claim_json(R"({"sandbox":{"name":"sb-0"}})")), respond(200, kPending)},
                 "claim pause claim ",
                 "ClaimTimeout"},
        WaitCase{"BoundInLowerCaseIsPending",
                 2,
                 {respond(200, claim_json(R"({"phase":"bound","sandbox":{"name":"sb-0"}})")), respond(200, kBound),
                  respond(200, template_json(""))},
                 "claim pause claim template ",
                 "Sandbox team c1 sb-1 []"},
        WaitCase{"ExpiredFailsWithTheStatusAsJson",
                 3,
                 {respond(200, claim_json(R"({"operatorNote":"x","phase":"Expired",)"
                                          R"("conditions":[{"type":"Ready","status":"False","reason":"Late"}]})"))},
                 "claim ",
                 R"(ClaimFailed Expired {"phase":"Expired","conditions":[{"type":"Ready","status":"False","reason":"Late"}]})"},
        WaitCase{"FailedFails", 3, {respond(200, claim_json(R"({"phase":"Failed"})"))}, "claim ",
                 R"(ClaimFailed Failed {"phase":"Failed"})"},
        WaitCase{"ErrorFails", 3, {respond(200, claim_json(R"({"phase":"Error"})"))}, "claim ",
                 R"(ClaimFailed Error {"phase":"Error"})"},
        WaitCase{"A404MidWaitEndsIt",
                 3,
                 {respond(200, kPending), respond(404, "gone")},
                 "claim pause claim ",
                 "Status get claim 404 gone"},
        WaitCase{"ATransportFailureEndsIt", 3, {transport_failure("reset")}, "claim ", "Transport reset"},
        WaitCase{"BoundWithoutSandbox", 3, {respond(200, claim_json(R"({"phase":"Bound"})"))}, "claim ",
                 "Body bound claim omitted status.sandbox.name"},
        WaitCase{"BoundWithANamelessSandbox",
                 3,
                 {respond(200, claim_json(R"({"phase":"Bound","sandbox":{"service":"svc"}})"))},
                 "claim ",
                 "Body bound claim omitted status.sandbox.name"},
        WaitCase{"BoundWithAnEmptySandboxName",
                 3,
                 {respond(200, claim_json(R"({"phase":"Bound","sandbox":{"name":""}})"))},
                 "claim ",
                 "Body bound claim omitted status.sandbox.name"},
        WaitCase{"BoundWithoutTemplateName",
                 3,
                 {respond(200, claim_json(R"({"phase":"Bound","sandbox":{"name":"sb-1"}})", ""))},
                 "claim ",
                 "Body claim omitted spec.sandboxTemplateRef.name"},
        WaitCase{"TemplateRefused",
                 3,
                 {respond(200, kBound), respond(403, "no")},
                 "claim template ",
                 "Status get claim template 403 no"},
        WaitCase{"TemplateNotATemplate",
                 3,
                 {respond(200, kBound), respond(200, R"({"kind":"KavriSandboxTemplate"})")},
                 "claim template ",
                 "Body missing field..."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClaimWaitTest : ClientFixture {};

TEST_F(ClaimWaitTest, TheTemplateIsReadWithTheClaimHeaders) {
  script = [](const sdk::HttpRequest& r, std::size_t) { return respond(200, r.url == kClaimUrl ? kBound : kServicesBab); };
  auto sandbox = run(client->wait_claim(claim()));
  ASSERT_TRUE(sandbox) << error_text(sandbox);
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].url, kTemplateUrl);
  EXPECT_EQ(requests[1].headers, (std::vector<sdk::HttpHeader>{{"accept", "application/json"},
                                                               {"content-type", "application/json"},
                                                               {"authorization", "Bearer tok"}}));
  EXPECT_FALSE(requests[1].body);
}

TEST_F(ClaimWaitTest, ABadClaimNameOrNoReadsAtAllEndTheWaitBeforeAnyRequest) {
  EXPECT_EQ(error_text(run(client->wait_claim(claim("team", "C1")))),
            "InvalidResourceName name C1: must contain only lowercase ASCII letters, digits, and hyphens");
  // The constructors refuse a limit of 0; a client made directly may still have one.
  auto transport = sdk::Transport::with_access_token(client->base_url(), "tok", http, sdk::MonotonicClock::steady());
  auto no_reads = ffi::make_ref<sdk::VelmoraClient>(client->base_url(), std::move(*transport), 1, 0);
  EXPECT_EQ(error_text(run(no_reads->wait_claim(claim()))), "ClaimTimeout");
  EXPECT_EQ(http->count(), 0u);
}

// Goes with the last client that holds it, and says so.
class TrackedHttpClient final : public sdk::HttpClient {
 public:
  TrackedHttpClient(std::shared_ptr<std::atomic<bool>> gone, std::string answer)
      : gone_(std::move(gone)), answer_(std::move(answer)) {}
  ~TrackedHttpClient() override { *gone_ = true; }
  async::Task<Answer> execute(sdk::HttpRequest) const override { co_return respond(200, answer_); }

 private:
  std::shared_ptr<std::atomic<bool>> gone_;
  std::string answer_;
};

// Freed in its pause, an exported wait drops its timer entry and its
// reference to the client. The interval is beyond the clock's range, so the
// pause could only end by being cancelled.
TEST(ClaimWaitCancel, FreeingTheFutureDuringThePauseLeavesNothingBehind) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto connected = sdk::connect_with_access_token({std::string(kBaseUrl), 1, 1, UINT64_MAX, 2}, "tok",
                                                  ffi::make_ref<TrackedHttpClient>(gone, kPending));
  ASSERT_TRUE(connected);
  ffi::Ref<sdk::VelmoraClient> client = std::move(*connected);
  const std::size_t timers_before = async::TimerThread::instance().pending();

  const uint64_t future = bind_velmora_sdk_fn_method_velmoraclient_wait_claim(ffi::to_handle(client),
                                                                              ffi::encode_to_buffer(claim()));
  ffi_velmora_sdk_future_poll_buffer(future, [](uint64_t, int8_t) {}, 0);
  EXPECT_EQ(async::TimerThread::instance().pending(), timers_before + 1) << "the wait is in its pause";
  ffi_velmora_sdk_future_free_buffer(future);
  EXPECT_EQ(async::TimerThread::instance().pending(), timers_before);

  client = {};
  EXPECT_TRUE(*gone) << "the future still held the client";
}

}  // namespace
}  // namespace velmora::testing
