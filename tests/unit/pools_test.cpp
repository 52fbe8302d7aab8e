// The pool operations against the scripted gateway: requests, merge-patch
// bodies, accepted statuses, the namespace created and removed around a
// pool, reconcile, and the lifecycle guard that keeps create_pool and
// delete_pool on one namespace from interleaving.
#include "resource_fixture.h"

namespace velmora::testing {
namespace {

using sdk::Pool;

// A spec with the given replica count and the ubuntu template; autoscaling and the TTL, the two
// optional fields, stay unset.
schema::KavriSandboxWarmPoolSpec spec_of(uint32_t replicas) {
  return schema::KavriSandboxWarmPoolSpec{replicas, schema::SandboxTemplateRef{"ubuntu"}, std::nullopt, std::nullopt};
}
// The pool of namespace_ with nothing optional set.
Pool pool_in(std::string namespace_) {
  // Name and namespace are both namespace_, the shape delete_pool requires: a pool whose two
  // differ is refused before any request.
  return Pool{std::string(kApiVersion), "KavriSandboxWarmPool",
              sdk::ResourceMetadata{namespace_, namespace_, std::nullopt, std::nullopt}, spec_of(2), std::nullopt};
}
// A pool as the gateway keeps it: labels, creation time, autoscaling, TTL and status.
Pool stored_pool() {
  // Replicas 3, autoscaling with min 1, initial 2 and max 5 as the merge patch below shows, TTL
  // 600, and a status of 3 replicas with 2 ready.
  return Pool{std::string(kApiVersion), "KavriSandboxWarmPool",
              sdk::ResourceMetadata{"builds", "builds", sdk::StringMap{{"team", "ci"}}, "2026-12-01T10:00:00Z"},
              schema::KavriSandboxWarmPoolSpec{3, schema::SandboxTemplateRef{"ubuntu"},
                                               schema::WarmPoolAutoscaling{1, 2, 5}, 600},
              schema::KavriSandboxWarmPoolStatus{3, 2, "app=builds"}};
}
// The request that create and reconcile use: namespace builds, two replicas.
const sdk::CreatePoolRequest kRequest{"builds", spec_of(2)};

// Every pool lives under its namespace's collection; pool_url names the pool after the namespace,
// so pool_url("builds") ends in builds/kavrisandboxwarmpools/builds.
std::string pools_of(std::string_view namespace_) {
  return resource_url(std::string(namespace_) + "/kavrisandboxwarmpools");
}
std::string pool_url(std::string_view namespace_) { return pools_of(namespace_) + "/" + std::string(namespace_); }
const std::string kNamespaces = gateway("api/namespaces");
const std::string kNamespace = gateway("api/namespaces/builds");
const std::string kPools = pools_of("builds");
const std::string kPool = pool_url("builds");

// What create posts for kRequest: labels and status are written as null, yet the unset autoscaling
// and TTL are left out of spec entirely, and keys keep field order rather than being sorted as in
// the merge patch.
const std::string kCreatedPoolBody =
    R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxWarmPool",)"
    R"("metadata":{"namespace":"builds","name":"builds","labels":null},)"
    R"("spec":{"replicas":2,"sandboxTemplateRef":{"name":"ubuntu"}},"status":null})";

struct PoolsTest : ResourceFixture {
  Operations operations() {
    return {
        {"get", [this] { return shown(run(client->get_pool("builds"))); }},
        {"list", [this] { return shown(run(client->list_pools("builds"))); }},
        {"create", [this] { return shown(run(client->create_pool(kRequest))); }},
        {"update", [this] { return shown(run(client->update_pool(pool_in("builds")))); }},
        {"delete", [this] { return shown(run(client->delete_pool(pool_in("builds")))); }},
    };
  }
  // How many namespace entries the client's lifecycle guard holds; each test expects zero once its
  // operations end, so every path, failing or cancelled, must give its entry back.
  std::size_t live_locks() const { return client->namespace_lifecycle_locks()->size(); }
};

TEST_F(PoolsTest, EachOperationSendsItsMethodsUrlsHeadersAndBodies) {
  const std::string pool = json_text(pool_in("builds"));
  // Every route answers with success so each operation runs to its end; any other request would
  // get 500 unscripted.
  answer_routes({{"GET " + kPool, respond(200, pool)},
                 {"GET " + kPools, respond(200, R"({"items":[]})")},
                 {"POST " + kNamespaces, respond(201)},
                 {"POST " + kPools, respond(201, pool)},
                 {"PATCH " + kPool, respond(200, pool)},
                 {"DELETE " + kPool, respond(200)},
                 {"DELETE " + kNamespace, respond(200)}});
  // Create sends the namespace POST before the pool POST and delete removes the pool before the
  // namespace; update alone uses merge-patch headers, and its body sorts keys and writes unset
  // autoscaling, labels and status as null while leaving out the TTL and creation time.
  expect_requests(
      operations(),
      {
          {"get", {{"GET", kPool, kJsonHeaders, "<none>"}}},
          {"list", {{"GET", kPools, kJsonHeaders, "<none>"}}},
          {"create",
           {{"POST", kNamespaces, kJsonHeaders, R"({"name":"builds"})"},
            {"POST", kPools, kJsonHeaders, kCreatedPoolBody}}},
          {"update",
           {{"PATCH", kPool, kMergePatchHeaders,
             R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxWarmPool",)"
             R"("metadata":{"labels":null,"name":"builds","namespace":"builds"},)"
             R"("spec":{"autoscaling":null,"replicas":2,"sandboxTemplateRef":{"name":"ubuntu"}},"status":null})"}}},
          {"delete", {{"DELETE", kPool, kJsonHeaders, "<none>"}, {"DELETE", kNamespace, kJsonHeaders, "<none>"}}},
      });
}

TEST_F(PoolsTest, TheMergePatchHasSortedKeysAndNullsForWhatIsAbsent) {
  Pool without_autoscaling = stored_pool();
  // Dropping autoscaling makes it null in the patch, while a default status is still a present
  // object and comes out as {}, not null.
  without_autoscaling.spec.autoscaling.reset();
  without_autoscaling.status = schema::KavriSandboxWarmPoolStatus{};
  // Every PATCH succeeds, so only the body sent is checked.
  answer_all(200, json_text(stored_pool()));
  expect_patches<Pool>(
      &sdk::VelmoraClient::update_pool,
      {
          {"everything set", stored_pool(),
           R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxWarmPool",)"
           R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":{"team":"ci"},)"
           R"("name":"builds","namespace":"builds"},)"
           R"("spec":{"autoscaling":{"initialPoolSize":2,"maxPoolSize":5,"minPoolSize":1},"replicas":3,)"
           R"("sandboxTemplateRef":{"name":"ubuntu"},"ttlSecondsAfterCreated":600},)"
           R"("status":{"readyReplicas":2,"replicas":3,"selector":"app=builds"}})"},
          {"no autoscaling, an empty status", without_autoscaling,
           R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxWarmPool",)"
           R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":{"team":"ci"},)"
           R"("name":"builds","namespace":"builds"},)"
           R"("spec":{"autoscaling":null,"replicas":3,)"
           R"("sandboxTemplateRef":{"name":"ubuntu"},"ttlSecondsAfterCreated":600},)"
           R"("status":{}})"},
      });
}

TEST_F(PoolsTest, ReadsAndUpdatesAcceptOnlyTheirStatusesAndOnlyUpdatesMap403) {
  const std::string one = json_text(stored_pool());
  // Get and list keep 403 and 404 as plain status errors, while update turns a 403 into
  // PoolAccessDenied naming the pool; update succeeds only on 200, so a 202 fails and quotes its
  // body, and a body that is not a pool fails decoding.
  expect_outcomes(operations(),
                  {
                      {"get", respond(200, one), "<success>"},
                      {"get", respond(200, "[]"), "Body"},
                      {"get", respond(403, "denied"), "Status get pool 403 denied"},
                      {"get", respond(404, kLongBody), "Status get pool 404 " + kBoundedBody},
                      {"list", respond(200, R"({"items":[)" + one + "]}"), "<success>"},
                      {"list", respond(200, "{}"), "Body"},
                      {"list", respond(403, "denied"), "Status list pools 403 denied"},
                      {"update", respond(200, one), "<success>"},
                      {"update", respond(202, one), "Status update pool 202 " + one},
                      {"update", respond(200, "ok"), "Body"},
                      {"update", respond(403, kLongBody), "PoolAccessDenied update pool builds 403 " + kBoundedBody},
                      {"update", respond(409, "conflict"), "Status update pool 409 conflict"},
                      {"update", transport_failure("reset"), "Transport reset"},
                  });
}

TEST_F(PoolsTest, GetReadsThePoolOfTheSameNameInItsNamespaceAndListKeepsTheOrder) {
  // get_pool takes one name and reads the pool of that name in the namespace of that name; list
  // returns items in the order the gateway sent them.
  answer_routes({{"GET " + pool_url("a"), respond(200, json_text(pool_in("a")))},
                 {"GET " + pools_of("builds"),
                  respond(200, R"({"items":[)" + json_text(stored_pool()) + "," + json_text(pool_in("a")) + "]}")}});
  EXPECT_EQ(run(client->get_pool("a")).value(), pool_in("a"));
  EXPECT_EQ(run(client->list_pools("builds")).value(), (std::vector<Pool>{stored_pool(), pool_in("a")}));
}

TEST_F(PoolsTest, CreateMakesTheNamespaceThenThePoolAndRemovesANamespaceItMadeForNothing) {
  const std::string created = json_text(pool_in("builds"));
  // The three requests create can send, written as sent() writes them.
  const std::string namespace_post = "POST " + kNamespaces, pool_post = "POST " + kPools,
                    cleanup = "DELETE " + kNamespace;
  struct Case {
    std::string name;
    Answer namespace_answer, pool_answer, cleanup_answer;
    std::vector<std::string> sent;
    std::string outcome;
  };
  // A namespace 201 means it was made and a 409 that it existed; any other answer ends create
  // before the pool POST. The pool POST accepts 200, 201 and 202. The namespace is deleted again
  // only when create made it and the pool step then failed, and a failed clean-up never replaces
  // the pool error. A 403 on either step becomes PoolAccessDenied.
  const std::vector<Case> cases = {
      {"namespace made", respond(201), respond(201, created), respond(200), {namespace_post, pool_post}, "<success>"},
      {"namespace existed",
       respond(409),
       respond(200, created),
       respond(200),
       {namespace_post, pool_post},
       "<success>"},
      {"pool accepted later",
       respond(201),
       respond(202, created),
       respond(200),
       {namespace_post, pool_post},
       "<success>"},
      {"namespace existed, pool fails",
       respond(409),
       respond(500, "down"),
       respond(200),
       {namespace_post, pool_post},
       "Status create pool 500 down"},
      {"namespace made, pool refused",
       respond(201),
       respond(403, kLongBody),
       respond(200),
       {namespace_post, pool_post, cleanup},
       "PoolAccessDenied create pool builds 403 " + kBoundedBody},
      {"namespace made, pool fails, clean-up fails",
       respond(201),
       respond(500, "down"),
       respond(500, "stuck"),
       {namespace_post, pool_post, cleanup},
       "Status create pool 500 down"},
      {"namespace made, pool unreachable",
       respond(201),
       transport_failure("reset"),
       transport_failure("reset"),
       {namespace_post, pool_post, cleanup},
       "Transport reset"},
      {"namespace made, pool answer unreadable",
       respond(201),
       respond(201, "{}"),
       respond(404),
       {namespace_post, pool_post, cleanup},
       "Body"},
      {"namespace refused",
       respond(403, "no"),
       respond(201, created),
       respond(200),
       {namespace_post},
       "PoolAccessDenied create namespace builds 403 no"},
      {"namespace answered 200",
       respond(200),
       respond(201, created),
       respond(200),
       {namespace_post},
       "Status create namespace 200 "},
      {"namespace unreachable",
       transport_failure("refused"),
       respond(201, created),
       respond(200),
       {namespace_post},
       "Transport refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client and scripted transport per case, so sent() lists only this case's requests.
    restart(routes({{namespace_post, c.namespace_answer}, {pool_post, c.pool_answer}, {cleanup, c.cleanup_answer}}));
    auto outcome = run(client->create_pool(kRequest));
    EXPECT_EQ(shown(outcome), c.outcome);
    EXPECT_EQ(sent(), c.sent);
    // On success the pool returned is the one the pool POST answered with.
    if (outcome) {
      EXPECT_EQ(*outcome, pool_in("builds"));
    }
    // The guard entry is gone whether create succeeded, failed, or cleaned up after itself.
    EXPECT_EQ(live_locks(), 0u);
  }
}

TEST_F(PoolsTest, DeleteRemovesThePoolThenItsNamespace) {
  const std::string pool_delete = "DELETE " + kPool, namespace_delete = "DELETE " + kNamespace;
  struct Case {
    Answer pool_answer, namespace_answer;
    std::vector<std::string> sent;
    std::string outcome;
  };
  // The pool DELETE accepts 200, 202, 204 and 404, and anything else, 201 included, stops before
  // the namespace DELETE; the namespace DELETE accepts the same answers, and a 403 on either step
  // becomes PoolAccessDenied.
  const std::vector<Case> cases = {
      {respond(200), respond(200), {pool_delete, namespace_delete}, "<success>"},
      {respond(202), respond(204), {pool_delete, namespace_delete}, "<success>"},
      {respond(404, "gone"), respond(404, "gone"), {pool_delete, namespace_delete}, "<success>"},
      {respond(403, "no"), respond(200), {pool_delete}, "PoolAccessDenied delete pool builds 403 no"},
      {respond(500, kLongBody), respond(200), {pool_delete}, "Status delete pool 500 " + kBoundedBody},
      {respond(201), respond(200), {pool_delete}, "Status delete pool 201 "},
      {respond(204),
       respond(403, "no"),
       {pool_delete, namespace_delete},
       "PoolAccessDenied delete namespace builds 403 no"},
      {respond(204), respond(409, "busy"), {pool_delete, namespace_delete}, "Status delete namespace 409 busy"},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the expected outcome identifies each one.
    SCOPED_TRACE(c.outcome);
    restart(routes({{pool_delete, c.pool_answer}, {namespace_delete, c.namespace_answer}}));
    EXPECT_EQ(error_text(run(client->delete_pool(pool_in("builds")))), c.outcome);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(live_locks(), 0u);
  }
}

TEST_F(PoolsTest, ReconcileUpdatesWhatExistsAndCreatesWhatTheReadCannotFind) {
  // A create after a failed read follows the read's GET with the namespace POST and the pool POST.
  const std::vector<std::string> creation = {"GET " + kPool, "POST " + kNamespaces, "POST " + kPools};
  // A read answered 200 leads to a PATCH; 404, and also 403, lead to create; any other failure of
  // the read is returned as is and nothing is written. Writes answer with pool_in("builds"), which
  // each success must return.
  expect_reconciles(
      [this] { return client->reconcile_pool(kRequest); }, pool_in("builds"),
      {
          {"exists", respond(200, json_text(stored_pool())), {"GET " + kPool, "PATCH " + kPool}, "<success>"},
          {"404", respond(404, "gone"), creation, "<success>"},
          {"403", respond(403, "hidden"), creation, "<success>"},
          {"500", respond(500, "down"), {"GET " + kPool}, "Status get pool 500 down"},
          {"unreachable", transport_failure("refused"), {"GET " + kPool}, "Transport refused"},
      });
}

TEST_F(PoolsTest, ReconcilePatchesTheFetchedPoolWithTheRequestsSpec) {
  // First the read, then the PATCH, both answered with stored_pool.
  answer_in_order({respond(200, json_text(stored_pool())), respond(200, json_text(stored_pool()))});
  ASSERT_TRUE(run(client->reconcile_pool(kRequest)));
  // The patch keeps the fetched metadata and status and swaps in the request's spec whole: two
  // replicas, autoscaling null and no TTL, though the fetched pool had both.
  EXPECT_EQ(last_body(), R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxWarmPool",)"
                         R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":{"team":"ci"},)"
                         R"("name":"builds","namespace":"builds"},)"
                         R"("spec":{"autoscaling":null,"replicas":2,"sandboxTemplateRef":{"name":"ubuntu"}},)"
                         R"("status":{"readyReplicas":2,"replicas":3,"selector":"app=builds"}})");
}

TEST_F(PoolsTest, InvalidNamesAMismatchedIdentityAndAnUnwritablePoolFailBeforeAnyRequest) {
  // Namespace a but name b, which delete refuses.
  Pool mismatched = pool_in("a");
  mismatched.metadata.name = "b";
  Pool capital = pool_in("Builds");
  const std::string capital_reason = "must contain only lowercase ASCII letters, digits, and hyphens";
  struct Case {
    std::string name;
    std::function<std::string()> call;
    std::string outcome;
  };
  // Which field a message names follows the argument: get_pool checks its argument as a name, and
  // the others check a namespace. An unwritable spec fails when its JSON is written and shows as
  // Body, and a mismatched pool fails as Configuration.
  const std::vector<Case> cases = {
      {"get", [&] { return error_text(run(client->get_pool("Builds"))); },
       "InvalidResourceName name Builds: " + capital_reason},
      {"get empty", [&] { return error_text(run(client->get_pool(""))); },
       "InvalidResourceName name : must not be empty"},
      {"list", [&] { return error_text(run(client->list_pools("Builds"))); },
       "InvalidResourceName namespace Builds: " + capital_reason},
      {"create",
       [&] {
         return error_text(run(client->create_pool({"Builds", spec_of(1)})));
       },
       "InvalidResourceName namespace Builds: " + capital_reason},
      {"create empty",
       [&] {
         return error_text(run(client->create_pool({"", spec_of(1)})));
       },
       "InvalidResourceName namespace : must not be empty"},
      {"create unwritable",
       [&] {
         schema::KavriSandboxWarmPoolSpec not_utf8 = spec_of(1);
         // A lone 0xff byte is never valid UTF-8, so writing the spec as JSON fails.
         not_utf8.sandbox_template_ref.name = "\xff";
         return shown(run(client->create_pool({"builds", not_utf8})));
       },
       "Body"},
      {"update", [&] { return error_text(run(client->update_pool(capital))); },
       "InvalidResourceName namespace Builds: " + capital_reason},
      {"reconcile",
       [&] {
         return error_text(run(client->reconcile_pool({"Builds", spec_of(1)})));
       },
       // The pool is read by its namespace's name, and the read names it "name".
       "InvalidResourceName name Builds: " + capital_reason},
      {"delete", [&] { return error_text(run(client->delete_pool(capital))); },
       "InvalidResourceName namespace Builds: " + capital_reason},
      {"delete mismatched", [&] { return error_text(run(client->delete_pool(mismatched))); },
       "Configuration pool metadata namespace and name must match for namespace lifecycle operations"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.outcome) << c.name;
  // None of the ten calls reached the transport, not even create's namespace POST, and none left a
  // guard entry behind.
  EXPECT_EQ(http->count(), 0u);
  EXPECT_EQ(live_locks(), 0u);
}

// The lifecycle guard.

TEST_F(PoolsTest, TwoCreatesOnOneNamespaceRunOneAfterTheOther) {
  std::vector<uint16_t> namespace_answers;
  // The first namespace POST answers 201 and each later one 409, as if the first create made the
  // namespace that the second then finds.
  script = [&](const sdk::HttpRequest& r, std::size_t) -> Answer {
    if (r.url == kNamespaces) {
      namespace_answers.push_back(namespace_answers.empty() ? 201 : 409);
      return respond(namespace_answers.back());
    }
    return respond(201, json_text(pool_in("builds")));
  };
  auto first_namespace = std::make_shared<Gate>();
  auto first_pool = std::make_shared<Gate>();
  // The two gates hold the first two requests sent: the first create's namespace POST, then its
  // pool POST.
  http->hold_next(first_namespace);
  http->hold_next(first_pool);
  auto first = runner.spawn(client->create_pool(kRequest));
  auto second = runner.spawn(client->create_pool(kRequest));
  // Both creates start, but only the first gets past the guard; the second sends nothing.
  runner.run_runnable();
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces}));

  first_namespace->open();
  // Once released, the first create goes on to its pool POST and stops at the second gate.
  ASSERT_TRUE(runner.run_until([&] { return first_pool->waiting() == 1; }));
  runner.run_runnable();
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces, "POST " + kPools}))
      << "the second sends nothing while the first is under way";

  first_pool->open();
  // Once the first create ends, the second takes the guard and sends both its requests; its
  // namespace POST gets 409 and it still succeeds.
  ASSERT_TRUE(runner.run_all());
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces, "POST " + kPools, "POST " + kNamespaces,
                                              "POST " + kPools}));
  EXPECT_EQ(namespace_answers, (std::vector<uint16_t>{201, 409}));
  EXPECT_TRUE(first.value()) << error_text(first.value());
  EXPECT_TRUE(second.value()) << error_text(second.value());
  EXPECT_EQ(live_locks(), 0u);
}

TEST_F(PoolsTest, ADeleteWaitsForACreateOnTheSameNamespace) {
  answer_routes({{"POST " + kNamespaces, respond(201)},
                 {"POST " + kPools, respond(201, json_text(pool_in("builds")))},
                 {"DELETE " + kPool, respond(200)},
                 {"DELETE " + kNamespace, respond(200)}});
  auto gate = std::make_shared<Gate>();
  // The gate holds create's namespace POST, so the delete queued behind it on the same namespace
  // must send nothing.
  http->hold_next(gate);
  auto create = runner.spawn(client->create_pool(kRequest));
  auto remove = runner.spawn(client->delete_pool(pool_in("builds")));
  runner.run_runnable();
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces}));
  gate->open();
  ASSERT_TRUE(runner.run_all());
  // The delete's two requests come only after create's two.
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces, "POST " + kPools, "DELETE " + kPool,
                                              "DELETE " + kNamespace}));
  EXPECT_TRUE(create.value());
  EXPECT_TRUE(remove.value());
  EXPECT_EQ(live_locks(), 0u);
}

TEST_F(PoolsTest, ACreateAndADeleteOnDifferentNamespacesRunAtOnce) {
  answer_routes({{"POST " + kNamespaces, respond(201)},
                 {"POST " + pools_of("a"), respond(201, json_text(pool_in("a")))},
                 {"DELETE " + pool_url("b"), respond(200)},
                 {"DELETE " + gateway("api/namespaces/b"), respond(200)}});
  auto gate = std::make_shared<Gate>();
  // Holding the next two requests on one gate lets the test see whether both operations are in
  // flight at once.
  http->hold_next(gate);
  http->hold_next(gate);
  auto create = runner.spawn(client->create_pool({"a", spec_of(2)}));
  auto remove = runner.spawn(client->delete_pool(pool_in("b")));
  runner.run_runnable();
  EXPECT_EQ(gate->waiting(), 2u) << "both first requests are in flight together";
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + kNamespaces, "DELETE " + pool_url("b")}));
  // One guard entry per namespace in use, a and b.
  EXPECT_EQ(live_locks(), 2u);
  gate->open();
  ASSERT_TRUE(runner.run_all());
  EXPECT_TRUE(create.value()) << error_text(create.value());
  EXPECT_TRUE(remove.value()) << error_text(remove.value());
  EXPECT_EQ(live_locks(), 0u);
}

TEST_F(PoolsTest, ACancelledCreateBlocksNoOneWhetherItWaitedOrHeldTheGuard) {
  for (const bool cancel_holder : {false, true}) {
    SCOPED_TRACE(cancel_holder ? "holder cancelled" : "waiter cancelled");
    // Every namespace POST answers 409, so no create here ever cleans up, and each create that
    // finishes sends exactly two requests.
    restart([](const sdk::HttpRequest& r, std::size_t) -> Answer {
      if (r.url == kNamespaces) return respond(409);
      return respond(201, json_text(pool_in("builds")));
    });
    auto gate = std::make_shared<Gate>();
    http->hold_next(gate);  // the holder's namespace request
    auto holder = runner.spawn(client->create_pool(kRequest));
    auto waiter = runner.spawn(client->create_pool(kRequest));
    runner.run_runnable();
    ASSERT_EQ(http->count(), 1u);

    (cancel_holder ? holder : waiter).cancel();
    // Only when the waiter is cancelled does the holder get its answer and finish; a cancelled
    // holder's gate stays shut until the end.
    if (!cancel_holder) gate->open();
    // A create begun after the cancel must also get through.
    auto later = runner.spawn(client->create_pool(kRequest));
    ASSERT_TRUE(runner.run_all());
    EXPECT_TRUE(later.value()) << error_text(later.value());
    // The cancelled holder sent one request; the cancelled waiter none.
    EXPECT_EQ(http->count(), cancel_holder ? 5u : 4u);
    EXPECT_EQ(live_locks(), 0u);
    gate->open();  // the abandoned exchange ends with nobody waiting for it
  }
}

}  // namespace
}  // namespace velmora::testing
