// Reaching a bound sandbox's services: the authenticated proxy under
// "api/svc/", signed service URLs (issued, listed and revoked under
// "api/signed-service-urls/"), and the token-free fetch of a signed URL.
#include <algorithm>

#include "emulator/echo_service.h"
#include "emulator/gateway_state.h"
#include "emulator/random_text.h"
#include "emulator/resource_rules.h"

namespace velmora::emulator {

namespace {

// These bounds apply to expiresInSeconds in create_signed_url: from one minute to one day, both
// ends included.
constexpr std::uint64_t kMinExpirySeconds = 60;
constexpr std::uint64_t kMaxExpirySeconds = 86400;
constexpr std::size_t kMaxLabelBytes = 120;

// The sandbox that is bound to `claim` in the namespace, if any.
const Sandbox* bound_sandbox(const NamespaceState& space, const std::string& claim, const std::string& sandbox) {
  const auto found = space.sandboxes.find(sandbox);
  // A sandbox that exists but whose claim does not equal the given claim counts as not bound, just
  // like a sandbox name that is absent.
  if (found == space.sandboxes.end() || found->second.claim != claim) return nullptr;
  return &found->second;
}

Json signed_url_json(const GatewayState& state, const std::string& namespace_name, const SignedUrl& url) {
  // The token never appears as a field of its own; it appears only inside "url" under base_url
  // plus "signed/".
  Json value{{"id", url.id},
             {"namespace", namespace_name},
             {"claim", url.claim},
             {"sandbox", url.sandbox},
             {"service", url.service},
             {"logicalService", url.logical_service},
             {"url", state.config.base_url + "signed/" + url.token + "/"},
             {"createdAt", rfc3339(url.created)},
             {"expiresAt", rfc3339(url.expires)}};
  // The label and revokedAt keys appear only when they are set, so clients must treat both as
  // optional.
  if (url.label) value["label"] = *url.label;
  if (url.revoked) value["revokedAt"] = rfc3339(*url.revoked);
  return value;
}

Reply create_signed_url(GatewayState& state, NamespaceState& space, const Call& call, TimePoint now) {
  const auto body = parse_json(call.request.body);
  if (!body || !body->is_object()) return bad_request("the body must be a JSON object");
  const auto claim = string_member(*body, "claim");
  const auto sandbox = string_member(*body, "sandbox");
  const auto service = string_member(*body, "service");
  const auto logical = string_member(*body, "logicalService");
  // All four strings are required together; any missing or non-string member gets the same
  // message.
  if (!claim || !sandbox || !service || !logical)
    return invalid("\"claim\", \"sandbox\", \"service\" and \"logicalService\" must be strings");
  std::optional<std::string> label;
  // A label that is null or absent means no label; any other non-string value is rejected.
  if (const auto found = body->find("label"); found != body->end() && !found->is_null()) {
    if (!found->is_string()) return invalid("\"label\" must be a string or null");
    label = found->get<std::string>();
    if (label->size() > kMaxLabelBytes) return invalid("\"label\" must be at most 120 bytes");
  }
  const auto expires = body->find("expiresInSeconds");
  if (expires == body->end() || !expires->is_number_unsigned() || expires->get<std::uint64_t>() < kMinExpirySeconds ||
      expires->get<std::uint64_t>() > kMaxExpirySeconds)
    return invalid("\"expiresInSeconds\" must be an integer from 60 to 86400");
  // Checks run from cheap to costly: field shapes first, then the claim's existence (404), then
  // the binding (409), then the service names.
  if (!space.claims.contains(*claim))
    return not_found("kavrisandboxclaims." + state.config.api_group + " \"" + *claim + "\" not found");
  const Sandbox* bound = bound_sandbox(space, *claim, *sandbox);
  if (!bound) return conflict("claim \"" + *claim + "\" is not bound to sandbox \"" + *sandbox + "\"");
  if (std::ranges::find(bound->services, *logical) == bound->services.end())
    return invalid("sandbox \"" + *sandbox + "\" has no service \"" + *logical + "\"");
  // The service must be the sandbox name, a hyphen and the logical name; for example, sandbox
  // "box" with logical "web" must give "box-web".
  if (*service != *sandbox + "-" + *logical)
    return invalid("\"service\" must be \"" + *sandbox + "-" + *logical + "\"");
  // The count includes revoked and expired entries, which this file never removes.
  if (space.signed_urls.size() >= kMaxSignedUrlsPerNamespace)
    return too_many("a namespace holds at most 1000 signed service URLs in the emulator");
  SignedUrl& url = space.signed_urls.emplace_back(SignedUrl{.id = random_uuid(),
                                                            .token = random_hex(32),
                                                            .claim = *claim,
                                                            .sandbox = *sandbox,
                                                            .service = *service,
                                                            .logical_service = *logical,
                                                            .label = std::move(label),
                                                            .created = now,
                                                            .expires = now + std::chrono::seconds(*expires)});
  // Indexes the token to (namespace, id) so that handle_signed_fetch can find the URL without a
  // namespace in the path.
  state.world.signed_url_tokens[url.token] = {space.name, url.id};
  return json_reply(201, signed_url_json(state, space.name, url));
}

}  // namespace

Reply handle_service_proxy(GatewayState& state, const Call& call, TimePoint) {
  const auto& s = call.segments;
  // Segments 0 and 1 are "api" and "svc", 2 is the namespace and 3 is "<sandbox>-<service>";
  // everything after segment 4 is forwarded to the echo.
  if (s.size() < 4) return not_found("the proxy route is api/svc/<namespace>/<sandbox>-<service>/<path>");
  const NamespaceState* space = state.world.find_namespace(s[2]);
  if (!space) return not_found("namespaces \"" + s[2] + "\" not found");
  const std::string& target = s[3];
  for (const auto& [name, sandbox] : space->sandboxes) {
    // Only sandboxes with a claim are considered; the text after "<name>-" is the logical service.
    if (!sandbox.claim || !target.starts_with(name + "-")) continue;
    const std::string logical = target.substr(name.size() + 1);
    // A sandbox whose name is a prefix of the target but lacks that service is skipped, so the
    // loop continues to other candidates.
    if (std::ranges::find(sandbox.services, logical) == sandbox.services.end()) continue;
    return echo(call, EchoTarget{space->name, name, target, logical}, path_after_segments(call.raw_path, 4));
  }
  return not_found("no bound sandbox in namespace \"" + s[2] + "\" serves \"" + target + "\"");
}

Reply handle_signed_service_urls(GatewayState& state, const Call& call, TimePoint now) {
  const auto& s = call.segments;
  const std::string& method = call.method();
  // Three segments address the namespace's collection and four address one URL by its id.
  if (s.size() != 3 && s.size() != 4) return not_found("no such route");
  NamespaceState* space = state.world.find_namespace(s[2]);
  if (s.size() == 3) {
    // The method is checked before the namespace, so a wrong method gets 405 even for an unknown
    // namespace.
    if (method != "GET" && method != "HEAD" && method != "POST") return method_not_allowed("GET, POST");
    if (!space) return not_found("namespaces \"" + s[2] + "\" not found");
    if (method == "POST") return create_signed_url(state, *space, call, now);
    // Revoked and expired entries are listed too; without ?claim= all of the namespace's are.
    const auto claim = call.query_value("claim");
    Json list = Json::array();
    for (const SignedUrl& url : space->signed_urls) {
      if (!claim || url.claim == *claim) list.push_back(signed_url_json(state, space->name, url));
    }
    return json_reply(200, list);
  }
  if (method != "DELETE") return method_not_allowed("DELETE");
  if (!space) return not_found("namespaces \"" + s[2] + "\" not found");
  const auto found = std::ranges::find(space->signed_urls, s[3], &SignedUrl::id);
  if (found == space->signed_urls.end()) return not_found("signed service URL \"" + s[3] + "\" not found");
  // Repeated DELETEs keep the first revocation time and still answer 204; the entry stays in the
  // list.
  if (!found->revoked) found->revoked = now;
  return no_content();
}

Reply handle_signed_fetch(GatewayState& state, const Call& call, TimePoint now) {
  const auto& s = call.segments;
  // Segment 1 is the token; a path with fewer than two segments is handled like an unknown token.
  const auto index = s.size() >= 2 ? state.world.signed_url_tokens.find(s[1]) : state.world.signed_url_tokens.end();
  if (index == state.world.signed_url_tokens.end()) return not_found("unknown signed service URL");
  const auto& [namespace_name, id] = index->second;
  const NamespaceState* space = state.world.find_namespace(namespace_name);
  if (!space) return not_found("unknown signed service URL");
  const auto url = std::ranges::find(space->signed_urls, id, &SignedUrl::id);
  if (url == space->signed_urls.end()) return not_found("unknown signed service URL");
  // Revocation is checked before expiry, so a URL that is both revoked and expired answers 410,
  // not 403.
  if (url->revoked) return status_error(410, "Gone", "the signed service URL was revoked");
  // The expiry instant itself already counts as expired.
  if (now >= url->expires) return status_error(403, "Forbidden", "the signed service URL has expired");
  // The binding is checked again at fetch time, because the claim may have released the sandbox
  // since the URL was issued.
  if (!bound_sandbox(*space, url->claim, url->sandbox))
    return status_error(410, "Gone", "the sandbox behind the signed service URL is no longer leased");
  return echo(call, EchoTarget{namespace_name, url->sandbox, url->service, url->logical_service},
              path_after_segments(call.raw_path, 2));
}

}  // namespace velmora::emulator
