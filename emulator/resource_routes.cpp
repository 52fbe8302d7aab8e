// Namespaces and the three custom resources, with the cluster API's answers:
// 201 on create, 409 when the name is taken, 404 for a missing namespace or
// item, JSON merge patch on PATCH, and the server-side metadata filled in.
#include <algorithm>
#include <cctype>

#include "emulator/gateway_state.h"
#include "emulator/merge_patch.h"
#include "emulator/random_text.h"
#include "emulator/resource_rules.h"

namespace velmora::emulator {

namespace {

// Status comes from the caller: "Active" in general, and "Terminating" in the body returned on
// delete. Labels appear only when they were set.
Json namespace_json(const NamespaceState& space, std::string_view status) {
  Json value{{"name", space.name}, {"status", status}, {"createdAt", rfc3339(space.created)}};
  if (space.labels) value["labels"] = *space.labels;
  return value;
}

Reply namespace_missing(const std::string& name) { return not_found("namespaces \"" + name + "\" not found"); }

Reply create_namespace(GatewayState& state, const Call& call, TimePoint now) {
  const auto body = parse_json(call.request.body);
  if (!body || !body->is_object()) return bad_request("the body must be a JSON object such as {\"name\":\"team-a\"}");
  const auto name = string_member(*body, "name");
  if (!name) return bad_request("\"name\" must be a string");
  if (!is_dns_label(*name)) return invalid("namespace name \"" + *name + "\" is not a DNS label");
  std::optional<Json> labels;
  // A missing or null labels member leaves the namespace without labels.
  if (const auto found = body->find("labels"); found != body->end() && !found->is_null()) {
    if (!is_string_map(*found)) return invalid("\"labels\" must map strings to strings");
    labels = *found;
  }
  // The duplicate check comes before the capacity check, so a taken name gets 409 even at the
  // limit.
  if (state.world.namespaces.contains(*name)) return conflict("namespaces \"" + *name + "\" already exists");
  if (state.world.namespaces.size() >= kMaxNamespaces) return too_many("the emulator holds at most 1000 namespaces");
  // operator[] inserts the namespace; the check above ensures the name is new.
  NamespaceState& space = state.world.namespaces[*name];
  space.name = *name;
  space.created = now;
  space.labels = std::move(labels);
  return json_reply(201, namespace_json(space, "Active"));
}

// A group g gives "g/v1alpha1", which is used both to check bodies and to label lists.
std::string api_version(const GatewayState& state) { return state.config.api_group + "/v1alpha1"; }

// The plural dot group, as the resource's name in messages.
std::string qualified(const GatewayState& state, ResourceKind kind) {
  return std::string(kind_info(kind).plural) + "." + state.config.api_group;
}

// Compares the media type alone: the part after ';' is cut, spaces are removed and letters
// lowered, so "Application/Merge-Patch+JSON; charset=utf-8" matches and a missing header does not.
bool is_merge_patch(const httplib::Request& request) {
  std::string media = request.get_header_value("Content-Type");
  media = media.substr(0, media.find(';'));
  std::erase_if(media, [](unsigned char c) { return std::isspace(c); });
  std::ranges::transform(media, media.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return media == "application/merge-patch+json";
}

// The envelope members a client must get right; a message for a 400 otherwise.
std::optional<std::string> envelope_problem(const GatewayState& state, ResourceKind kind, const Json& object,
                                            const std::string& namespace_name) {
  // A missing or non-string apiVersion compares unequal and is reported.
  if (string_member(object, "apiVersion") != api_version(state))
    return "apiVersion must be \"" + api_version(state) + "\"";
  if (string_member(object, "kind") != std::string(kind_info(kind).kind))
    return "kind must be \"" + std::string(kind_info(kind).kind) + "\"";
  const auto metadata = object.find("metadata");
  if (metadata == object.end() || !metadata->is_object()) return "metadata must be an object";
  // metadata.namespace may be left out, but if present it must be a string equal to the request's
  // namespace.
  if (const auto space = metadata->find("namespace");
      space != metadata->end() && !(space->is_string() && *space == namespace_name))
    return "metadata.namespace does not match the namespace of the request (\"" + namespace_name + "\")";
  return std::nullopt;
}

Reply create_resource(GatewayState& state, NamespaceState& space, const Call& call, ResourceKind kind,
                      TimePoint now) {
  const auto body = parse_json(call.request.body);
  if (!body || !body->is_object()) return bad_request("the body must be a JSON object");
  // Null members carry nothing: storing the body as a patch onto {} drops them.
  Json object = merge_patch(Json::object(), *body);
  // Checks go in order: envelope (400), name (422), spec (422), duplicate (409), capacity (429).
  if (auto problem = envelope_problem(state, kind, object, space.name)) return bad_request(*problem);
  const auto name = string_member(object["metadata"], "name");
  if (!name || !is_dns_label(*name)) return invalid("metadata.name must be a DNS label");
  if (auto problem = spec_problem(kind, object)) return invalid(*problem);
  auto& resources = space.resources(kind);
  if (resources.contains(*name)) return conflict(qualified(state, kind) + " \"" + *name + "\" already exists");
  // The cap counts all three kinds together: 600 templates and 400 pools leave no room for a
  // claim.
  if (space.templates.size() + space.pools.size() + space.claims.size() >= kMaxResourcesPerNamespace)
    return too_many("a namespace holds at most 1000 resources in the emulator");
  // Server-owned metadata overwrites whatever the client sent for these keys.
  Json& metadata = object["metadata"];
  metadata["namespace"] = space.name;
  metadata["uid"] = random_uuid();
  metadata["resourceVersion"] = state.world.next_resource_version();
  metadata["generation"] = 1;
  metadata["creationTimestamp"] = rfc3339(now);
  // Status belongs to the operator; what a client sends for it is ignored.
  object.erase("status");
  // Only claims start with a status; a pool gets its status from the operator's next pass.
  if (kind == ResourceKind::claim) object["status"] = Json{{"phase", "Pending"}};
  Resource& stored = resources[*name];
  // sequence records creation order, which the operator uses to bind pending claims oldest first.
  stored = Resource{.object = std::move(object), .created = now, .sequence = ++state.world.last_sequence};
  return json_reply(201, stored.object);
}

Reply patch_resource(GatewayState& state, Resource& resource, const Call& call, ResourceKind kind) {
  if (!is_merge_patch(call.request)) {
    // Any other Content-Type, including none, is refused, and Accept-Patch names the one type
    // taken.
    Reply reply = status_error(415, "UnsupportedMediaType", "PATCH takes Content-Type: application/merge-patch+json");
    reply.headers.emplace_back("Accept-Patch", "application/merge-patch+json");
    return reply;
  }
  const auto patch = parse_json(call.request.body);
  if (!patch) return bad_request("the body is not JSON");
  // A non-object patch would replace the whole resource, so it is refused.
  if (!patch->is_object()) return invalid("a merge patch of a resource must be a JSON object");
  const Json& before = resource.object;
  // before is copied into merge_patch, so the stored resource is untouched until every check
  // passes.
  Json after = merge_patch(before, *patch);
  // A patch that nulls apiVersion or kind erases it, which compares unequal and is refused.
  if (after["apiVersion"] != before["apiVersion"] || after["kind"] != before["kind"])
    return bad_request("apiVersion and kind cannot change");
  // Metadata nulled or replaced by a non-object becomes an empty object, so the name check below
  // rejects the patch instead of failing on a non-object.
  if (!after["metadata"].is_object()) after["metadata"] = Json::object();
  Json& metadata = after["metadata"];
  const Json& old_metadata = before["metadata"];
  if (metadata.value("name", Json()) != old_metadata["name"] ||
      metadata.value("namespace", Json()) != old_metadata["namespace"])
    return bad_request("metadata.name and metadata.namespace cannot change");
  if (auto problem = spec_problem(kind, after)) return invalid(*problem);
  // Server-owned members keep their values whatever the patch said.
  for (const char* key : {"uid", "creationTimestamp"}) metadata[key] = old_metadata[key];
  // generation rises only when spec changes, so a labels-only patch keeps it, while
  // resourceVersion moves on every accepted patch, even one that changes nothing.
  const bool spec_changed = after["spec"] != before["spec"];
  metadata["generation"] = old_metadata["generation"].get<std::int64_t>() + (spec_changed ? 1 : 0);
  metadata["resourceVersion"] = state.world.next_resource_version();
  // Status sent by the client is dropped; the stored status, or its absence, carries over.
  if (before.contains("status"))
    after["status"] = before["status"];
  else
    after.erase("status");
  resource.object = std::move(after);
  return json_reply(200, resource.object);
}

Reply delete_resource(GatewayState& state, NamespaceState& space, const std::string& name, ResourceKind kind) {
  auto& resources = space.resources(kind);
  const auto found = resources.find(name);
  if (found == resources.end()) return not_found(qualified(state, kind) + " \"" + name + "\" not found");
  // Moved out before the erase so the reply can return the deleted object.
  Json object = std::move(found->second.object);
  resources.erase(found);
  // A deleted claim frees its bound sandbox; a deleted pool takes its warm sandboxes, but
  // sandboxes leased from it stay.
  if (kind == ResourceKind::claim) release_claim_sandbox(space, name);
  if (kind == ResourceKind::warm_pool) remove_warm_sandboxes(space, name);
  return json_reply(200, object);
}

// Items come in the map's order, by name; the list's resourceVersion is the world's latest, as
// text.
Json list_envelope(const GatewayState& state, ResourceKind kind, const std::map<std::string, Resource>& resources) {
  Json items = Json::array();
  for (const auto& [name, resource] : resources) items.push_back(resource.object);
  return Json{{"apiVersion", api_version(state)},
              {"kind", std::string(kind_info(kind).kind) + "List"},
              {"metadata", {{"resourceVersion", std::to_string(state.world.last_resource_version)}}},
              {"items", std::move(items)}};
}

}  // namespace

// The segment count picks the route: two means the collection, three means one namespace; HEAD is
// answered like GET.
Reply handle_namespaces(GatewayState& state, const Call& call, TimePoint now) {
  const auto& s = call.segments;
  const std::string& method = call.method();
  if (s.size() == 2) {
    if (method == "GET" || method == "HEAD") {
      Json list = Json::array();
      for (const auto& [name, space] : state.world.namespaces) list.push_back(namespace_json(space, "Active"));
      return json_reply(200, list);
    }
    if (method == "POST") return create_namespace(state, call, now);
    return method_not_allowed("GET, POST");
  }
  if (s.size() != 3) return not_found("no such route");
  NamespaceState* space = state.world.find_namespace(s[2]);
  if (method == "GET" || method == "HEAD") {
    if (!space) return namespace_missing(s[2]);
    return json_reply(200, namespace_json(*space, "Active"));
  }
  if (method == "DELETE") {
    if (!space) return namespace_missing(s[2]);
    // Everything in it goes at once: resources, sandboxes and signed URLs.
    Json deleted = namespace_json(*space, "Terminating");
    state.world.erase_namespace(s[2]);
    return json_reply(200, deleted);
  }
  return method_not_allowed("GET, DELETE");
}

Reply handle_resources(GatewayState& state, const Call& call, ResourceKind kind, TimePoint now) {
  const auto& s = call.segments;
  // Only the collection and a single item directly under it are routed; the namespace and plural
  // sit at fixed segment positions.
  if (s.size() != kResourcePluralSegment + 1 && s.size() != kResourcePluralSegment + 2)
    return not_found("no such route");
  const std::string& namespace_name = s[kResourceNamespaceSegment];
  const std::string& method = call.method();
  NamespaceState* space = state.world.find_namespace(namespace_name);
  if (s.size() == kResourcePluralSegment + 1) {
    // The method is checked before the namespace, so a bad method on a missing namespace gets 405,
    // not 404.
    if (method != "GET" && method != "HEAD" && method != "POST") return method_not_allowed("GET, POST");
    if (!space) return namespace_missing(namespace_name);
    if (method == "POST") return create_resource(state, *space, call, kind, now);
    return json_reply(200, list_envelope(state, kind, space->resources(kind)));
  }
  if (method != "GET" && method != "HEAD" && method != "PATCH" && method != "DELETE")
    return method_not_allowed("GET, PATCH, DELETE");
  if (!space) return namespace_missing(namespace_name);
  const std::string& name = s.back();
  // DELETE does its own lookup; GET, HEAD and PATCH share the one below.
  if (method == "DELETE") return delete_resource(state, *space, name, kind);
  auto& resources = space->resources(kind);
  const auto found = resources.find(name);
  if (found == resources.end()) return not_found(qualified(state, kind) + " \"" + name + "\" not found");
  if (method == "PATCH") return patch_resource(state, found->second, call, kind);
  return json_reply(200, found->second.object);
}

}  // namespace velmora::emulator
