// Namespaces and the custom resources: status codes of every route, the
// server-side metadata, validation, and JSON merge patch on PATCH.
#include <gtest/gtest.h>

#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"

namespace velmora::emulator::testing {
namespace {

class Resources : public ::testing::Test {
 protected:
  // Pools are never given replicas here, so no operator work interferes.
  EmulatorProcess emulator_;
  Session session_{emulator_};

  Json claim_body(const std::string& name) {
    return Json{{"apiVersion", session_.api_group() + "/v1alpha1"},
                {"kind", "KavriSandboxClaim"},
                {"metadata", {{"namespace", "team"}, {"name", name}, {"labels", nullptr}}},
                {"spec", {{"sandboxTemplateRef", {{"name", "team"}}}, {"bindDeadline", 900}}},
                {"status", nullptr}};
  }
};

TEST_F(Resources, NamespaceRoutes) {
  struct Step {
    const char* method;
    std::string path;
    Json body;
    int status;
  };
  const Step steps[] = {
      {"POST", "/api/namespaces", Json{{"name", "team"}, {"labels", {{"tier", "dev"}}}}, 201},
      {"POST", "/api/namespaces", Json{{"name", "team"}}, 409},
      {"POST", "/api/namespaces", Json{{"name", "Team"}}, 422},
      {"POST", "/api/namespaces", Json{{"name", "-team"}}, 422},
      {"POST", "/api/namespaces", Json{{"name", 7}}, 400},
      {"POST", "/api/namespaces", Json{{"name", "x"}, {"labels", {{"a", 1}}}}, 422},
      {"POST", "/api/namespaces", Json::array(), 400},
      {"GET", "/api/namespaces/team", nullptr, 200},
      {"GET", "/api/namespaces/other", nullptr, 404},
      {"PUT", "/api/namespaces/team", nullptr, 405},
      {"DELETE", "/api/namespaces/other", nullptr, 404},
  };
  for (const Step& step : steps) {
    httplib::Result answer = std::string(step.method) == "POST"  ? session_.post(step.path, step.body)
                             : std::string(step.method) == "GET" ? session_.get(step.path)
                             : std::string(step.method) == "PUT" ? session_.http().Put(step.path, "", "application/json")
                                                                 : session_.del(step.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, step.status) << step.method << " " << step.path << " " << step.body;
  }
  const Json team = body_json(session_.get("/api/namespaces/team"));
  EXPECT_EQ(team["name"], "team");
  EXPECT_EQ(team["status"], "Active");
  EXPECT_EQ(team["labels"], Json({{"tier", "dev"}}));
  EXPECT_TRUE(team["createdAt"].is_string());
  EXPECT_EQ(body_json(session_.get("/api/namespaces")), Json::array({team}));
  EXPECT_EQ(session_.del("/api/namespaces/team")->status, 200);
  EXPECT_EQ(session_.get("/api/namespaces/team")->status, 404);
  EXPECT_EQ(body_json(session_.get("/api/namespaces")), Json::array());
}

TEST_F(Resources, DeletingANamespaceDeletesWhatIsInIt) {
  session_.create_pool("team", 0);
  ASSERT_EQ(session_.del("/api/namespaces/team")->status, 200);
  ASSERT_EQ(session_.post("/api/namespaces", Json{{"name", "team"}})->status, 201);
  EXPECT_EQ(session_.get(session_.resource_path("team", "kavrisandboxtemplates", "team"))->status, 404);
  EXPECT_EQ(body_json(session_.get(session_.resource_path("team", "kavrisandboxwarmpools")))["items"], Json::array());
}

TEST_F(Resources, EachKindAnswersLikeTheClusterApi) {
  ASSERT_EQ(session_.post("/api/namespaces", Json{{"name", "team"}})->status, 201);
  struct Kind {
    const char* plural;
    const char* kind;
    Json body;
  };
  const Kind kinds[] = {
      {"kavrisandboxtemplates", "KavriSandboxTemplate", session_.template_body("team")},
      {"kavrisandboxwarmpools", "KavriSandboxWarmPool", session_.pool_body("team", 0)},
      {"kavrisandboxclaims", "KavriSandboxClaim", claim_body("team")},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.plural);
    const std::string collection = session_.resource_path("team", kind.plural);
    const std::string item = session_.resource_path("team", kind.plural, "team");
    const auto created = session_.post(collection, kind.body);
    ASSERT_EQ(created->status, 201) << created->body;
    const Json object = body_json(created);
    EXPECT_EQ(object["kind"], kind.kind);
    EXPECT_EQ(object["metadata"]["namespace"], "team");
    for (const char* key : {"uid", "resourceVersion", "creationTimestamp"})
      EXPECT_TRUE(object["metadata"][key].is_string()) << key;
    EXPECT_EQ(object["metadata"]["generation"], 1);
    EXPECT_FALSE(object["metadata"].contains("labels")) << "a null member is not stored";
    EXPECT_EQ(object["spec"], kind.body["spec"]);

    EXPECT_EQ(session_.post(collection, kind.body)->status, 409);
    EXPECT_EQ(session_.get(item)->status, 200);
    const Json list = body_json(session_.get(collection));
    EXPECT_EQ(list["kind"], std::string(kind.kind) + "List");
    EXPECT_EQ(list["apiVersion"], session_.api_group() + "/v1alpha1");
    ASSERT_EQ(list["items"].size(), 1u);
    EXPECT_EQ(list["items"][0]["metadata"]["uid"], object["metadata"]["uid"]);

    EXPECT_EQ(session_.post(session_.resource_path("absent", kind.plural), kind.body)->status, 404);
    EXPECT_EQ(session_.get(session_.resource_path("absent", kind.plural))->status, 404);
    EXPECT_EQ(session_.get(session_.resource_path("team", kind.plural, "absent"))->status, 404);
    EXPECT_EQ(session_.http().Put(item, "{}", "application/json")->status, 405);
    EXPECT_EQ(session_.del(item)->status, 200);
    EXPECT_EQ(session_.del(item)->status, 404);
  }
}

TEST_F(Resources, RefusesBodiesThatAreNotResources) {
  ASSERT_EQ(session_.post("/api/namespaces", Json{{"name", "team"}})->status, 201);
  const Json good_pool = session_.pool_body("team", 1);
  auto changed = [&good_pool](const Json& patch) {
    Json body = good_pool;
    body.merge_patch(patch);
    return body;
  };
  const std::pair<Json, int> cases[] = {
      {Json::array(), 400},
      {Json("text"), 400},
      {changed({{"apiVersion", "v1"}}), 400},
      {changed({{"kind", "KavriSandboxClaim"}}), 400},
      {changed({{"metadata", {{"namespace", "elsewhere"}}}}), 400},
      {changed({{"metadata", "flat"}}), 400},
      {changed({{"metadata", {{"name", "Not_A_Label"}}}}), 422},
      {changed({{"metadata", {{"labels", {{"a", 1}}}}}}), 422},
      {changed({{"spec", nullptr}}), 422},
      {changed({{"spec", {{"replicas", -1}}}}), 422},
      {changed({{"spec", {{"replicas", 1.5}}}}), 422},
      {changed({{"spec", {{"replicas", 101}}}}), 422},
      {changed({{"spec", {{"sandboxTemplateRef", {{"name", ""}}}}}}), 422},
  };
  for (const auto& [body, status] : cases)
    EXPECT_EQ(session_.post(session_.resource_path("team", "kavrisandboxwarmpools"), body)->status, status) << body;

  Json bad_template = session_.template_body("team");
  const std::pair<Json, int> templates[] = {
      {{{"containerDiskImage", ""}}, 422},
      {{{"services", {{{"name", "web"}, {"targetPort", 0}}}}}, 422},
      {{{"services", {{{"name", "web"}, {"targetPort", 65536}}}}}, 422},
      {{{"services", {{{"name", "web"}, {"targetPort", 80}}, {{"name", "web"}, {"targetPort", 81}}}}}, 422},
      {{{"services", {{{"name", "web"}, {"targetPort", 80}, {"protocol", "tcp"}}}}}, 422},
  };
  for (const auto& [vm_patch, status] : templates) {
    Json body = bad_template;
    body["spec"]["vmTemplate"].merge_patch(vm_patch);
    EXPECT_EQ(session_.post(session_.resource_path("team", "kavrisandboxtemplates"), body)->status, status) << vm_patch;
  }
  Json claim = claim_body("c");
  claim["spec"]["lifecycle"] = {{"shutdownTime", "tomorrow"}};
  EXPECT_EQ(session_.post(session_.resource_path("team", "kavrisandboxclaims"), claim)->status, 422);
  // Bodies that are not JSON at all, or nest without end.
  httplib::Client& http = session_.http();
  const std::string collection = session_.resource_path("team", "kavrisandboxclaims");
  EXPECT_EQ(http.Post(collection, "{\"apiVersion\":", "application/json")->status, 400);
  EXPECT_EQ(http.Post(collection, std::string(5000, '[') + std::string(5000, ']'), "application/json")->status, 400);
}

TEST_F(Resources, PatchIsAJsonMergePatch) {
  ASSERT_EQ(session_.post("/api/namespaces", Json{{"name", "team"}})->status, 201);
  Json body = session_.template_body("team");
  body["metadata"]["labels"] = {{"keep", "1"}, {"drop", "2"}};
  body["spec"]["vmTemplate"]["imagePullSecret"] = "pull";
  body["spec"]["vmTemplate"]["nodeSelector"] = {{"zone", "a"}};
  const std::string item = session_.resource_path("team", "kavrisandboxtemplates", "team");
  const Json created = body_json(session_.post(session_.resource_path("team", "kavrisandboxtemplates"), body));

  const Json patch = {
      {"metadata", {{"labels", {{"drop", nullptr}, {"new", "3"}}}, {"uid", "forged"}}},
      {"spec",
       {{"vmTemplate",
         {{"imagePullSecret", nullptr},
          {"nodeSelector", {{"zone", "b"}, {"disk", "ssd"}}},
          {"services", {{{"name", "ssh"}, {"targetPort", 22}}}}}}}},
      {"status", {{"phase", "Forged"}}},
  };
  const auto patched = session_.patch(item, patch);
  ASSERT_EQ(patched->status, 200) << patched->body;
  const Json after = body_json(patched);
  EXPECT_EQ(after["metadata"]["labels"], Json({{"keep", "1"}, {"new", "3"}}));
  const Json& vm = after["spec"]["vmTemplate"];
  EXPECT_FALSE(vm.contains("imagePullSecret"));
  EXPECT_EQ(vm["containerDiskImage"], "registry.example/vm:1");
  EXPECT_EQ(vm["nodeSelector"], Json({{"zone", "b"}, {"disk", "ssd"}}));
  EXPECT_EQ(vm["services"], Json::parse(R"([{"name":"ssh","targetPort":22}])")) << "arrays are replaced";
  EXPECT_EQ(after["metadata"]["uid"], created["metadata"]["uid"]) << "server-owned members stay";
  EXPECT_EQ(after["metadata"]["creationTimestamp"], created["metadata"]["creationTimestamp"]);
  EXPECT_EQ(after["metadata"]["generation"], 2);
  EXPECT_NE(after["metadata"]["resourceVersion"], created["metadata"]["resourceVersion"]);
  EXPECT_FALSE(after.contains("status")) << "status belongs to the operator";
  EXPECT_EQ(body_json(session_.get(item)), after);

  // A labels-only change leaves the generation alone.
  EXPECT_EQ(body_json(session_.patch(item, {{"metadata", {{"labels", nullptr}}}}))["metadata"]["generation"], 2);

  const std::pair<Json, int> refused[] = {
      {{{"spec", {{"vmTemplate", {{"containerDiskImage", nullptr}}}}}}, 422},
      {{{"metadata", {{"name", "renamed"}}}}, 400},
      {{{"kind", "Other"}}, 400},
      {Json::array(), 422},
  };
  for (const auto& [bad, status] : refused) EXPECT_EQ(session_.patch(item, bad)->status, status) << bad;
  EXPECT_EQ(session_.patch(item, patch, "application/json")->status, 415);
  EXPECT_EQ(session_.patch(item, patch, "application/json-patch+json")->status, 415);
  EXPECT_EQ(session_.patch(item, {{"metadata", {{"labels", {{"x", "1"}}}}}}, "application/merge-patch+json; charset=utf-8")
                ->status,
            200);
  EXPECT_EQ(session_.patch(session_.resource_path("team", "kavrisandboxtemplates", "absent"), patch)->status, 404);
  // Refused patches changed nothing.
  EXPECT_EQ(body_json(session_.get(item))["spec"], after["spec"]);
}

}  // namespace
}  // namespace velmora::emulator::testing
