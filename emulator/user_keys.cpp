// User API keys: client-credential pairs issued through the API, usable at
// the token endpoint until deleted.
#include <algorithm>
#include <vector>

#include "emulator/gateway_state.h"
#include "emulator/random_text.h"

namespace velmora::emulator {

namespace {

Reply list_keys(const GatewayState& state) {
  std::vector<const UserKey*> keys;
  for (const auto& [id, key] : state.user_keys) keys.push_back(&key);
  // The map is ordered by id, so keys are sorted by their creation sequence to list them oldest
  // first.
  std::ranges::sort(keys, {}, &UserKey::sequence);
  Json list = Json::array();
  // The listing leaves out client_secret, which only the creating response carries.
  for (const UserKey* key : keys) {
    list.push_back(Json{{"id", key->id},
                        {"client_id", key->client_id},
                        {"name", key->name},
                        {"scope", key->scope},
                        {"createdAt", rfc3339(key->created)}});
  }
  return json_reply(200, Json{{"keys", std::move(list)}});
}

Reply create_key(GatewayState& state, const Call& call, TimePoint now) {
  const auto body = parse_json(call.request.body);
  if (!body || !body->is_object()) return bad_request("the body must be a JSON object with \"name\" and \"scope\"");
  const auto name = string_member(*body, "name");
  // The name must hold 1 to 253 bytes; a scope that is absent or null becomes an empty list.
  if (!name || name->empty() || name->size() > 253) return invalid("\"name\" must be a string of 1 to 253 bytes");
  std::vector<std::string> scope;
  if (const auto found = body->find("scope"); found != body->end() && !found->is_null()) {
    if (!found->is_array() || !std::ranges::all_of(*found, [](const Json& entry) { return entry.is_string(); }))
      return invalid("\"scope\" must be an array of strings");
    scope = found->get<std::vector<std::string>>();
  }
  // The cap is checked only after the body is valid, so bad input gets a validation error even
  // when the store is full.
  if (state.user_keys.size() >= kMaxUserKeys) return too_many("the emulator holds at most 1000 user API keys");
  UserKey key{.id = random_uuid(),
              .client_id = "uk-" + random_hex(8),
              .client_secret = random_hex(24),
              .name = *name,
              .scope = std::move(scope),
              .created = now,
              .sequence = ++state.last_key_sequence};
  // The response is built before the key is moved into the map, because the move empties key's
  // fields.
  Json created{{"id", key.id},
               {"client_id", key.client_id},
               {"client_secret", key.client_secret},
               {"token_url", state.config.token_url},
               {"name", key.name},
               {"scope", key.scope}};
  state.user_keys.emplace(key.id, std::move(key));
  return json_reply(201, created);
}

}  // namespace

Reply handle_user_keys(GatewayState& state, const Call& call, TimePoint now) {
  const auto& s = call.segments;
  const std::string& method = call.method();
  if (s.size() == 2) {
    if (method == "GET" || method == "HEAD") return list_keys(state);
    if (method == "POST") return create_key(state, call, now);
    return method_not_allowed("GET, POST");
  }
  // The id is one percent-decoded segment, so an id holding "/" arrives as %2F.
  if (s.size() != 3) return not_found("no such route");
  if (method != "DELETE") return method_not_allowed("DELETE");
  const auto found = state.user_keys.find(s[2]);
  if (found == state.user_keys.end()) return not_found("user API key \"" + s[2] + "\" not found");
  // The key's tokens are revoked before it is erased, because found no longer refers to a valid
  // entry after erase.
  state.tokens.revoke_client(found->second.client_id);
  state.user_keys.erase(found);
  return no_content();
}

}  // namespace velmora::emulator
