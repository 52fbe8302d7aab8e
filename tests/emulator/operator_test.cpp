// The simulated pool operator: binding, refilling, waiting, failing,
// expiring, renewing and releasing, with short delays and the emulated clock.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "emulator/clock.h"
#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"

namespace velmora::emulator::testing {
namespace {

// Short delays (sandbox ready after 60 ms, operator pass every 5 ms) keep the operator's work well
// inside the 2 s polls used below.
const std::vector<std::string> kFastOperator = {"--sandbox-ready-ms", "60", "--operator-interval-ms", "5"};

// The emulator's own time, `seconds` from now, in RFC 3339.
std::string emulated_time_in(const EmulatorProcess& emulator, int seconds) {
  // A client without a token reads the emulated clock, so the time follows advance_clock and not
  // the wall clock.
  httplib::Client admin = emulator.client();
  const auto now = parse_rfc3339(body_json(admin.Get("/_emulator/clock"))["now"].get<std::string>());
  // The parsed time is dereferenced without a check, so an unreadable "now" is not handled here.
  return rfc3339(*now + std::chrono::seconds(seconds));
}

void advance_clock(const EmulatorProcess& emulator, int seconds) {
  httplib::Client admin = emulator.client();
  // ASSERT in a void helper returns only from the helper, and the calling test goes on after a
  // failure.
  ASSERT_EQ(admin.Post("/_emulator/clock", Json{{"advance_seconds", seconds}}.dump(), "application/json")->status, 200);
}

Json sandboxes(const EmulatorProcess& emulator) {
  httplib::Client admin = emulator.client();
  // The admin list covers every sandbox of every pool, each with its claim (null when unclaimed)
  // and services.
  return body_json(admin.Get("/_emulator/sandboxes"))["sandboxes"];
}

// Reads the pool until its status reports `ready` ready replicas (2 s at most).
Json wait_for_ready_replicas(Session& session, const std::string& pool, int ready) {
  Json last;
  // 200 reads with 10 ms between them make a bound of about 2 s. The last read is returned either
  // way.
  for (int i = 0; i < 200; ++i) {
    last = body_json(session.get(session.resource_path(pool, "kavrisandboxwarmpools", pool)));
    // The default of -1 never equals a real count, so a status without readyReplicas keeps
    // polling.
    if (last.contains("status") && last["status"].value("readyReplicas", -1) == ready) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return last;
}

TEST(PoolOperator, BindsAReadySandboxAndRefillsThePool) {
  EmulatorProcess emulator(kFastOperator);
  Session session(emulator);
  session.create_pool("team", 1);
  const Json pool = wait_for_ready_replicas(session, "team", 1);
  EXPECT_EQ(pool["status"]["replicas"], 1);
  // The selector is the API group, "/warmpool=" and the pool's name.
  EXPECT_EQ(pool["status"]["selector"], session.api_group() + "/warmpool=team");

  // The creation answer already reports Pending, before any operator pass.
  EXPECT_EQ(session.create_claim("team", "lease")["status"], Json({{"phase", "Pending"}}));
  const Json bound = session.wait_for_phase("team", "lease", "Bound");
  ASSERT_EQ(bound["status"]["phase"], "Bound") << bound;
  const std::string sandbox = bound["status"]["sandbox"]["name"];
  EXPECT_TRUE(sandbox.starts_with("team-")) << sandbox;

  // The pool makes a new warm sandbox to replace the leased one.
  EXPECT_EQ(wait_for_ready_replicas(session, "team", 1)["status"]["readyReplicas"], 1);
  // After binding and refilling, exactly two sandboxes exist: the leased one, whose claim is
  // "lease", and its unclaimed replacement.
  const Json all = sandboxes(emulator);
  ASSERT_EQ(all.size(), 2u) << all;
  for (const Json& entry : all) {
    EXPECT_EQ(entry["claim"], entry["name"] == sandbox ? Json("lease") : Json()) << entry;
    EXPECT_EQ(entry["services"], Json({"web"}));
  }
}

TEST(PoolOperator, AClaimWaitsUntilASandboxIsReady) {
  EmulatorProcess emulator(kFastOperator);
  Session session(emulator);
  // With zero replicas, the claim has nothing to bind to.
  session.create_pool("team", 0);
  session.create_claim("team", "early");
  // 100 ms exceeds the 60 ms ready delay and spans many 5 ms passes, so a missing "Bound" in the
  // raw body shows the claim is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(session.get(session.resource_path("team", "kavrisandboxclaims", "early"))->body.find("Bound"),
            std::string::npos);
  // A merge patch, the default content type, raising replicas to 1 lets the waiting claim bind.
  ASSERT_EQ(session.patch(session.resource_path("team", "kavrisandboxwarmpools", "team"), {{"spec", {{"replicas", 1}}}})
                ->status,
            200);
  EXPECT_EQ(session.wait_for_phase("team", "early", "Bound")["status"]["phase"], "Bound");
}

TEST(PoolOperator, ServesClaimsInTheOrderTheyCame) {
  // Slow enough sandboxes that each claim is seen bound while the next still waits.
  EmulatorProcess emulator({"--sandbox-ready-ms", "200", "--operator-interval-ms", "5"});
  Session session(emulator);
  session.create_pool("team", 0);
  // The claims are created in this order, which is the order the checks below expect them to bind.
  for (const char* name : {"first", "second", "third"}) session.create_claim("team", name);
  ASSERT_EQ(session.patch(session.resource_path("team", "kavrisandboxwarmpools", "team"), {{"spec", {{"replicas", 1}}}})
                ->status,
            200);
  const auto phase = [&session](const char* claim) {
    return body_json(session.get(session.resource_path("team", "kavrisandboxclaims", claim)))["status"]["phase"];
  };
  // With one replica, the pool needs another 200 ms sandbox after "first" binds, so "second" and
  // "third" must still be Pending then.
  ASSERT_EQ(session.wait_for_phase("team", "first", "Bound")["status"]["phase"], "Bound");
  EXPECT_EQ(phase("second"), "Pending");
  EXPECT_EQ(phase("third"), "Pending");
  ASSERT_EQ(session.wait_for_phase("team", "second", "Bound")["status"]["phase"], "Bound");
  EXPECT_EQ(phase("third"), "Pending");
}

TEST(PoolOperator, EndsClaimsItCannotServeOrWhoseLeaseIsOver) {
  struct Case {
    const char* what;
    int replicas;
    std::function<Json(const EmulatorProcess&)> spec;  // added to the claim's spec
    std::string template_name;
    int advance_seconds;  // clock moved once the claim exists
    const char* phase;
    const char* reason;
  };
  // The template "ghost" is never created, so that claim fails without the clock moving. The
  // shutdown case moves the clock 61 s past a shutdown 60 s ahead. The deadline case has no
  // replicas and moves the clock 31 s past a 30 s bindDeadline.
  const Case cases[] = {
      {"template missing", 1, [](const EmulatorProcess&) { return Json::object(); }, "ghost", 0, "Failed",
       "TemplateNotFound"},
      {"shutdown time passed", 1,
       [](const EmulatorProcess& e) { return Json{{"lifecycle", {{"shutdownTime", emulated_time_in(e, 60)}}}}; }, "",
       61, "Expired", "ShutdownTimeReached"},
      {"never bound in time", 0, [](const EmulatorProcess&) { return Json{{"bindDeadline", 30}}; }, "", 31, "Failed",
       "BindDeadlineExceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh emulator for each case keeps sandboxes and the moved clock from carrying over.
    EmulatorProcess emulator(kFastOperator);
    Session session(emulator);
    session.create_pool("team", c.replicas);
    session.create_claim("team", "lease", c.spec(emulator), c.template_name);
    // Only the shutdown case has both replicas and a clock move. It is first seen Bound, so its
    // expiry ends a lease that actually held a sandbox.
    if (c.replicas > 0 && c.advance_seconds > 0) {
      ASSERT_EQ(session.wait_for_phase("team", "lease", "Bound")["status"]["phase"], "Bound");
    }
    if (c.advance_seconds > 0) advance_clock(emulator, c.advance_seconds);
    const Json ended = session.wait_for_phase("team", "lease", c.phase);
    ASSERT_EQ(ended["status"]["phase"], c.phase) << ended;
    // The reason is read from the first condition.
    EXPECT_EQ(ended["status"]["conditions"][0]["reason"], c.reason);
    EXPECT_FALSE(ended["status"].contains("sandbox"));
    // An ended claim leaves no sandbox marked with a claim.
    for (const Json& sandbox : sandboxes(emulator)) EXPECT_TRUE(sandbox["claim"].is_null()) << sandbox;
  }
}

TEST(PoolOperator, RenewingMovesTheShutdownTime) {
  EmulatorProcess emulator(kFastOperator);
  Session session(emulator);
  session.create_pool("team", 1);
  // The lease starts 60 s ahead on the emulated clock.
  session.create_claim("team", "lease", {{"lifecycle", {{"shutdownTime", emulated_time_in(emulator, 60)}}}});
  ASSERT_EQ(session.wait_for_phase("team", "lease", "Bound")["status"]["phase"], "Bound");
  const std::string item = session.resource_path("team", "kavrisandboxclaims", "lease");
  // Renewal moves shutdownTime to 600 s after the current emulated time. Advancing 120 s passes
  // the old time but not the new one, and the later 600 s (720 in total) passes both.
  ASSERT_EQ(session.patch(item, {{"spec", {{"lifecycle", {{"shutdownTime", emulated_time_in(emulator, 600)}}}}}})->status,
            200);
  advance_clock(emulator, 120);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // several operator passes
  EXPECT_EQ(body_json(session.get(item))["status"]["phase"], "Bound");
  advance_clock(emulator, 600);
  EXPECT_EQ(session.wait_for_phase("team", "lease", "Expired")["status"]["phase"], "Expired");
}

TEST(PoolOperator, DeletingAClaimReleasesItsSandbox) {
  EmulatorProcess emulator(kFastOperator);
  Session session(emulator);
  session.create_pool("team", 1);
  session.create_claim("team", "lease");
  const std::string sandbox = session.wait_for_phase("team", "lease", "Bound")["status"]["sandbox"]["name"];
  // Deleting the claim removes its sandbox from the list; it is not returned to the pool.
  ASSERT_EQ(session.del(session.resource_path("team", "kavrisandboxclaims", "lease"))->status, 200);
  for (const Json& entry : sandboxes(emulator)) EXPECT_NE(entry["name"], sandbox);
  // Deleting the pool takes its warm sandboxes along.
  ASSERT_EQ(session.del(session.resource_path("team", "kavrisandboxwarmpools", "team"))->status, 200);
  // After the pool is deleted, no sandbox of any kind is left.
  EXPECT_EQ(sandboxes(emulator), Json::array());
}

}  // namespace
}  // namespace velmora::emulator::testing
