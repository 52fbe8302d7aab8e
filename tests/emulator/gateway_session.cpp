/*
 * Wraps a running emulator for tests. The constructor reads the client credentials and API group
 * from the emulator's ready JSON and trades the credentials for a bearer token at the token
 * endpoint. It then sets that token on a kept client, so every later get, post, patch and del call
 * is authenticated. create_pool and create_claim post manifests to URLs built by resource_path and
 * throw on any answer other than 201. wait_for_phase polls a claim through the same client, and
 * body_json turns an answer into JSON, giving null for a failed request or a body that does not
 * parse.
 */
#include "tests/emulator/gateway_session.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace velmora::emulator::testing {

// A new client is made for each call, so this basic auth never reaches the session's bearer
// client. The answer is returned unchecked, and callers read its status.
httplib::Result request_token(const EmulatorProcess& emulator, const std::string& id, const std::string& secret,
                              const std::string& body) {
  httplib::Client client = emulator.client();
  client.set_basic_auth(id, secret);
  return client.Post("/oauth/token", body, "application/x-www-form-urlencoded");
}

Json body_json(const httplib::Result& result) {
  // A failed request has no response to read, so JSON null is returned before the Result is
  // dereferenced.
  if (!result) return nullptr;
  // Exceptions are off here, so a malformed body gives a discarded value instead of throwing, and
  // the next line maps it to null.
  Json value = Json::parse(result->body, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

Session::Session(const EmulatorProcess& emulator)
    : http_(emulator.client()), api_group_(emulator.ready().at("api_group").get<std::string>()) {
  const auto answer = request_token(emulator, emulator.ready().at("client_id").get<std::string>(),
                                    emulator.ready().at("client_secret").get<std::string>());
  // A transport failure or any status other than 200 ends construction, so no session exists
  // without a token.
  if (!answer || answer->status != 200) throw std::runtime_error("no token from the emulator");
  // This parse keeps exceptions on, unlike body_json, so a 200 answer without a JSON access_token
  // also throws.
  token_ = Json::parse(answer->body).at("access_token").get<std::string>();
  // Every request through http_ from here on carries this token.
  http_.set_bearer_token_auth(token_);
}

httplib::Result Session::get(const std::string& path) { return http_.Get(path); }

httplib::Result Session::post(const std::string& path, const Json& body) {
  return http_.Post(path, body.dump(), "application/json");
}

httplib::Result Session::patch(const std::string& path, const Json& patch, const std::string& content_type) {
  return http_.Patch(path, patch.dump(), content_type);
}

httplib::Result Session::del(const std::string& path) { return http_.Delete(path); }

// Example: space "team", plural "kavrisandboxwarmpools", name "team" and group G give
// /api/k8s/apis/G/v1alpha1/namespaces/team/kavrisandboxwarmpools/team. An empty name gives the
// collection path. Nothing is escaped.
std::string Session::resource_path(std::string_view space, std::string_view plural, std::string_view name) const {
  std::string path = "/api/k8s/apis/" + api_group_ + "/v1alpha1/namespaces/" + std::string(space) + "/" +
                     std::string(plural);
  if (!name.empty()) path += "/" + std::string(name);
  return path;
}

// Namespace and name are both `name`, so create_pool can pair this template with a pool of the
// same name. It offers one service, "web", on target port 8080.
Json Session::template_body(const std::string& name) const {
  return Json{{"apiVersion", api_group_ + "/v1alpha1"},
              {"kind", "KavriSandboxTemplate"},
              {"metadata", {{"namespace", name}, {"name", name}, {"labels", nullptr}}},
              {"spec",
               {{"vmTemplate",
                 {{"containerDiskImage", "registry.example/vm:1"},
                  {"services", Json::array({{{"name", "web"}, {"targetPort", 8080}}})}}}}}};
}

Json Session::pool_body(const std::string& name, int replicas) const {
  // sandboxTemplateRef names the template of the same name, which is the one template_body(name)
  // creates.
  return Json{{"apiVersion", api_group_ + "/v1alpha1"},
              {"kind", "KavriSandboxWarmPool"},
              {"metadata", {{"namespace", name}, {"name", name}, {"labels", nullptr}}},
              {"spec", {{"replicas", replicas}, {"sandboxTemplateRef", {{"name", name}}}}},
              {"status", nullptr}};
}

void Session::create_pool(const std::string& name, int replicas) {
  // The order matters: namespace, then the template, then the pool that refers to it. All three
  // posts are sent before any status is checked, and the error names only the pool.
  const auto space = post("/api/namespaces", Json{{"name", name}});
  const auto sandbox_template = post(resource_path(name, "kavrisandboxtemplates"), template_body(name));
  const auto pool = post(resource_path(name, "kavrisandboxwarmpools"), pool_body(name, replicas));
  if (!space || space->status != 201 || !sandbox_template || sandbox_template->status != 201 || !pool ||
      pool->status != 201)
    throw std::runtime_error("could not create pool " + name);
}

Json Session::create_claim(const std::string& space, const std::string& name, const Json& extra_spec,
                           const std::string& template_name) {
  // With no template name, the claim refers to the template named after its namespace, which is
  // how create_pool names it. bindDeadline defaults to 900.
  Json spec{{"sandboxTemplateRef", {{"name", template_name.empty() ? space : template_name}}}, {"bindDeadline", 900}};
  // update() replaces whole top-level keys. For example, {"bindDeadline":30} overrides 900, and
  // {"lifecycle":{...}} is added beside sandboxTemplateRef.
  spec.update(extra_spec);
  const auto created = post(resource_path(space, "kavrisandboxclaims"),
                            Json{{"apiVersion", api_group_ + "/v1alpha1"},
                                 {"kind", "KavriSandboxClaim"},
                                 {"metadata", {{"namespace", space}, {"name", name}, {"labels", nullptr}}},
                                 {"spec", spec},
                                 {"status", nullptr}});
  if (!created || created->status != 201) throw std::runtime_error("could not create claim " + name);
  // Returns the created claim as the server sent it back, which tests use to check its initial
  // status.
  return body_json(created);
}

Json Session::wait_for_phase(const std::string& space, const std::string& claim, const std::string& phase) {
  Json last;
  // Polls for about 2 s by the steady clock, reading every 10 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    last = body_json(get(resource_path(space, "kavrisandboxclaims", claim)));
    // A failed read is null, not an object, so it is skipped. value() yields "" when status has no
    // phase, which never matches a real phase.
    if (last.is_object() && last.contains("status") && last["status"].value("phase", "") == phase) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Returns the last read even on timeout, so callers assert on its phase themselves.
  return last;
}

}  // namespace velmora::emulator::testing
