// The template operations against the scripted gateway: requests, merge-patch
// bodies, accepted statuses, the access-denied mapping of writes, reconcile.

#include "resource_fixture.h"

namespace velmora::testing {
namespace {

using sdk::Template;

// Only the container disk image is set; the other VmTemplate fields stay unset.
schema::KavriSandboxTemplateSpec spec_of(std::string image) {
  return schema::KavriSandboxTemplateSpec{schema::VmTemplate{.container_disk_image = std::move(image)}};
}

// A template as the gateway keeps it: labels, a creation time and a pull secret.
Template stored_template() {
  Template stored{std::string(kApiVersion), "KavriSandboxTemplate",
                  sdk::ResourceMetadata{"builds", "ubuntu", sdk::StringMap{{"team", "ci"}}, "2026-12-01T10:00:00Z"},
                  spec_of("old")};
  // The pull secret lets later tests see it either kept or cleared by a patch.
  stored.spec.vm_template.image_pull_secret = "pull";
  return stored;
}
// A template with nothing optional set.
Template bare_template() {
  return Template{std::string(kApiVersion), "KavriSandboxTemplate",
                  sdk::ResourceMetadata{"builds", "ubuntu", std::nullopt, std::nullopt}, spec_of("img")};
}
// Namespace, name and spec of the template to create; the reconcile tests reuse this request.
const sdk::CreateTemplateRequest kRequest{"builds", "ubuntu", spec_of("img")};

const std::string kCollection = resource_url("builds/kavrisandboxtemplates");
const std::string kItem = resource_url("builds/kavrisandboxtemplates/ubuntu");

struct TemplatesTest : ResourceFixture {
  // Each named call runs to completion and its outcome becomes text through shown, for the
  // fixture's table-driven checks. update and delete act on bare_template.
  Operations operations() {
    return {
        {"get", [this] { return shown(run(client->get_template("builds", "ubuntu"))); }},
        {"list", [this] { return shown(run(client->list_templates("builds"))); }},
        {"create", [this] { return shown(run(client->create_template(kRequest))); }},
        {"update", [this] { return shown(run(client->update_template(bare_template()))); }},
        {"delete", [this] { return shown(run(client->delete_template(bare_template()))); }},
    };
  }
};

TEST_F(TemplatesTest, EachOperationSendsItsMethodUrlHeadersAndBody) {
  // Create sends "labels":null, with its metadata members in namespace, name, labels order. Update
  // is a merge patch with its own headers: keys are sorted, and absent optional fields such as the
  // pull secret are written as null so that the merge clears them.
  expect_requests(operations(),
                  {
                      {"get", {{"GET", kItem, kJsonHeaders, "<none>"}}},
                      {"list", {{"GET", kCollection, kJsonHeaders, "<none>"}}},
                      {"create",
                       {{"POST", kCollection, kJsonHeaders,
                         R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
                         R"("metadata":{"namespace":"builds","name":"ubuntu","labels":null},)"
                         R"("spec":{"vmTemplate":{"containerDiskImage":"img"}}})"}}},
                      {"update",
                       {{"PATCH", kItem, kMergePatchHeaders,
                         R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
                         R"("metadata":{"labels":null,"name":"ubuntu","namespace":"builds"},)"
                         R"("spec":{"vmTemplate":{"containerDiskImage":"img","imagePullSecret":null}}})"}}},
                      {"delete", {{"DELETE", kItem, kJsonHeaders, "<none>"}}},
                  });
}

TEST_F(TemplatesTest, TheMergePatchHasSortedKeysAndNullsForWhatIsAbsent) {
  // full sets a command and a CPU count on top of the stored labels, creation time and pull
  // secret. no_secret drops the pull secret and the labels.
  Template full = stored_template();
  full.spec.vm_template.command = std::vector<std::string>{"/sbin/init"};
  full.spec.vm_template.cpu_cores = 2;
  Template no_secret = full;
  no_secret.spec.vm_template.image_pull_secret.reset();
  no_secret.metadata.labels.reset();
  answer_all(200, json_text(stored_template()));
  // update sends the whole template as the patch. Set fields are written, creationTimestamp
  // included, and labels or a pull secret that are absent become null.
  expect_patches<Template>(
      &sdk::VelmoraClient::update_template,
      {
          {"everything set", full,
           R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
           R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":{"team":"ci"},)"
           R"("name":"ubuntu","namespace":"builds"},)"
           R"("spec":{"vmTemplate":{"command":["/sbin/init"],"containerDiskImage":"old","cpuCores":2,)"
           R"("imagePullSecret":"pull"}}})"},
          {"no labels and no pull secret", no_secret,
           R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
           R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":null,)"
           R"("name":"ubuntu","namespace":"builds"},)"
           R"("spec":{"vmTemplate":{"command":["/sbin/init"],"containerDiskImage":"old","cpuCores":2,)"
           R"("imagePullSecret":null}}})"},
      });
}

TEST_F(TemplatesTest, EachOperationAcceptsOnlyItsStatusesAndWritesMap403ToPoolAccessDenied) {
  const std::string one = json_text(stored_template());
  // Accepted: get 200; list 200 with an "items" member (a bare array fails); create 200, 201 or
  // 202 with a readable body; update only 200; delete 200, 202, 204 and also 404. A 403 on create,
  // update or delete becomes PoolAccessDenied with the namespace, while reads keep a plain Status
  // error. Long bodies appear cut to kBoundedBody.
  expect_outcomes(
      operations(),
      {
          {"get", respond(200, one), "<success>"},
          {"get", respond(200, R"({"apiVersion":"v"})"), "Body"},
          {"get", respond(403, "denied"), "Status get template 403 denied"},
          {"get", respond(404, kLongBody), "Status get template 404 " + kBoundedBody},
          {"list", respond(200, R"({"items":[]})"), "<success>"},
          {"list", respond(200, R"({"kind":"List"})"), "Body"},
          {"list", respond(200, "[" + one + "]"), "Body"},
          {"list", respond(403, "denied"), "Status list templates 403 denied"},
          {"create", respond(200, one), "<success>"},
          {"create", respond(201, one), "<success>"},
          {"create", respond(202, one), "<success>"},
          {"create", respond(204), "Status create template 204 "},
          {"create", respond(201, "created"), "Body"},
          {"create", respond(403, kLongBody), "PoolAccessDenied create template builds 403 " + kBoundedBody},
          {"create", respond(409, "exists"), "Status create template 409 exists"},
          {"update", respond(200, one), "<success>"},
          {"update", respond(201, one), "Status update template 201 " + one},
          {"update", respond(403, "denied"), "PoolAccessDenied update template builds 403 denied"},
          {"update", respond(404, "gone"), "Status update template 404 gone"},
          {"delete", respond(200), "<success>"},
          {"delete", respond(202, "accepted"), "<success>"},
          {"delete", respond(204), "<success>"},
          {"delete", respond(404, "gone"), "<success>"},
          {"delete", respond(403, "denied"), "PoolAccessDenied delete template builds 403 denied"},
          {"delete", respond(500, kLongBody), "Status delete template 500 " + kBoundedBody},
          {"delete", transport_failure("timed out"), "Transport timed out"},
      });
}

TEST_F(TemplatesTest, ListReturnsTheItemsInOrderIgnoringOtherMembers) {
  Template second = bare_template();
  second.metadata.name = "debian";
  // Members other than items, such as kind and metadata.continue, are ignored.
  answer_all(200, R"({"kind":"List","items":[)" + json_text(stored_template()) + "," + json_text(second) +
                      R"(],"metadata":{"continue":""}})");
  auto listed = run(client->list_templates("builds"));
  ASSERT_TRUE(listed) << error_text(listed);
  EXPECT_EQ(*listed, (std::vector<Template>{stored_template(), second}));
}

TEST_F(TemplatesTest, ReconcileUpdatesWhatExistsAndCreatesWhatTheReadCannotFind) {
  // When the read succeeds, a PATCH follows. When it fails with 404 or 403, a POST follows. Any
  // other failure ends the call after the GET and is returned as the read's error.
  expect_reconciles(
      [this] { return client->reconcile_template(kRequest); }, bare_template(),
      {
          {"exists", respond(200, json_text(stored_template())), {"GET " + kItem, "PATCH " + kItem}, "<success>"},
          {"404", respond(404, "gone"), {"GET " + kItem, "POST " + kCollection}, "<success>"},
          {"403", respond(403, "hidden"), {"GET " + kItem, "POST " + kCollection}, "<success>"},
          {"500", respond(500, "down"), {"GET " + kItem}, "Status get template 500 down"},
          {"unreadable", respond(200, "{}"), {"GET " + kItem}, "Body"},
          {"transport", transport_failure("refused"), {"GET " + kItem}, "Transport refused"},
      });
}

TEST_F(TemplatesTest, ReconcilePatchesTheServersMetadataWithTheRequestsSpec) {
  // The first answer serves the GET, the second the PATCH.
  answer_in_order({respond(200, json_text(stored_template())), respond(200, json_text(stored_template()))});
  ASSERT_TRUE(run(client->reconcile_template(kRequest)));
  // The patch keeps the server's metadata, labels and creationTimestamp included, but takes the
  // spec from the request. The stored image "old" becomes "img" and the pull secret becomes null.
  EXPECT_EQ(last_body(), R"({"apiVersion":")" VELMORA_API_GROUP R"(/v1alpha1","kind":"KavriSandboxTemplate",)"
                         R"("metadata":{"creationTimestamp":"2026-12-01T10:00:00Z","labels":{"team":"ci"},)"
                         R"("name":"ubuntu","namespace":"builds"},)"
                         R"("spec":{"vmTemplate":{"containerDiskImage":"img","imagePullSecret":null}}})");
}

TEST_F(TemplatesTest, AFailedCreateInReconcileIsMappedLikeAnyCreate) {
  // A 404 on the read leads to a create, and that create's 403 is mapped to PoolAccessDenied as
  // any create's would be.
  answer_in_order({respond(404, "gone"), respond(403, "denied")});
  EXPECT_EQ(error_text(run(client->reconcile_template(kRequest))),
            "PoolAccessDenied create template builds 403 denied");
}

TEST_F(TemplatesTest, AnInvalidNameFailsBeforeAnyRequest) {
  Template bad_name = bare_template();
  bad_name.metadata.name = "Ubuntu";
  Template no_namespace = bare_template();
  no_namespace.metadata.namespace_ = "";
  const std::string capital =
      "InvalidResourceName name Ubuntu: must contain only lowercase ASCII letters, digits, and hyphens";
  const std::string empty = "InvalidResourceName namespace : must not be empty";
  struct Case {
    std::string name;
    std::function<std::string()> call;
    std::string outcome;
  };
  // Each case is refused before any request. In "create namespace" both the namespace and the name
  // are bad, yet the empty-namespace error is reported, so create checks the namespace before the
  // name.
  const std::vector<Case> cases = {
      {"get name", [&] { return error_text(run(client->get_template("builds", "Ubuntu"))); }, capital},
      {"get namespace", [&] { return error_text(run(client->get_template("", "ubuntu"))); }, empty},
      {"list", [&] { return error_text(run(client->list_templates(""))); }, empty},
      {"create name",
       [&] {
         return error_text(run(client->create_template({"builds", "Ubuntu", kRequest.spec})));
       },
       capital},
      {"create namespace",
       [&] {
         return error_text(run(client->create_template({"", "Ubuntu", kRequest.spec})));
       },
       empty},
      {"update", [&] { return error_text(run(client->update_template(bad_name))); }, capital},
      {"reconcile",
       [&] {
         return error_text(run(client->reconcile_template({"builds", "Ubuntu", kRequest.spec})));
       },
       capital},
      {"delete", [&] { return error_text(run(client->delete_template(no_namespace))); }, empty},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.outcome) << c.name;
  EXPECT_EQ(http->count(), 0u);
}

}  // namespace
}  // namespace velmora::testing
