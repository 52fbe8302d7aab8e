/*
 * Turns an httplib request into a Call. It splits the target into path and query, percent-decodes
 * each path segment and query pair, and classifies the segments into a RouteGroup. One table maps
 * groups to names in both directions. A bad target or a bad encoding is returned as an error
 * string through std::expected.
 */
#include "emulator/call.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::emulator {

namespace {

// The same table serves both directions, each by a linear scan.
constexpr std::array<std::pair<RouteGroup, std::string_view>, 11> kGroupNames{{
    {RouteGroup::token, "token"},
    {RouteGroup::namespaces, "namespaces"},
    {RouteGroup::templates, "templates"},
    {RouteGroup::pools, "pools"},
    {RouteGroup::claims, "claims"},
    {RouteGroup::svc, "svc"},
    {RouteGroup::signed_service_urls, "signed-service-urls"},
    {RouteGroup::signed_url_fetch, "signed"},
    {RouteGroup::user_keys, "user-keys"},
    {RouteGroup::admin, "admin"},
    {RouteGroup::other, "other"},
}};

RouteGroup classify(const std::vector<std::string>& s, const RoutePaths& paths) {
  // The token path is matched first, so it wins over every other rule even if its segments start
  // with "api" or "_emulator".
  if (s == paths.token_segments) return RouteGroup::token;
  if (s.empty()) return RouteGroup::other;
  if (s[0] == "_emulator") return RouteGroup::admin;
  if (s[0] == "signed") return RouteGroup::signed_url_fetch;
  if (s[0] != "api" || s.size() < 2) return RouteGroup::other;
  if (s[1] == "namespaces") return RouteGroup::namespaces;
  if (s[1] == "svc") return RouteGroup::svc;
  if (s[1] == "signed-service-urls") return RouteGroup::signed_service_urls;
  if (s[1] == "user-keys") return RouteGroup::user_keys;
  // A path under api/k8s/apis/<api_group>/v1alpha1/namespaces is sorted by its resource plural.
  // Any other plural falls through to other.
  if (s[1] == "k8s" && s.size() > kResourcePluralSegment && s[2] == "apis" && s[3] == paths.api_group &&
      s[4] == "v1alpha1" && s[5] == "namespaces") {
    const std::string& plural = s[kResourcePluralSegment];
    if (plural == "kavrisandboxtemplates") return RouteGroup::templates;
    if (plural == "kavrisandboxwarmpools") return RouteGroup::pools;
    if (plural == "kavrisandboxclaims") return RouteGroup::claims;
  }
  return RouteGroup::other;
}

}  // namespace

std::string_view group_name(RouteGroup group) {
  for (const auto& [g, name] : kGroupNames) {
    if (g == group) return name;
  }
  // Fallback for a group that is not in the table.
  return "other";
}

std::optional<RouteGroup> group_from_name(std::string_view name) {
  for (const auto& [g, n] : kGroupNames) {
    if (n == name) return g;
  }
  return std::nullopt;
}

std::optional<std::string> Call::query_value(std::string_view key) const {
  for (const auto& [name, value] : query) {
    // When a key is repeated, the first pair wins.
    if (name == key) return value;
  }
  return std::nullopt;
}

std::expected<Call, std::string> parse_call(const httplib::Request& request, std::string_view raw_head,
                                            const RoutePaths& paths) {
  Call call{.request = request, .raw_head = raw_head};
  const std::string& target = request.target;
  // A target that does not start with a slash, such as "*" or a full URL, is rejected.
  if (target.empty() || target[0] != '/') return std::unexpected("the request target must be an absolute path");
  const auto question = target.find('?');
  call.raw_path = target.substr(0, question);
  if (question != std::string::npos) {
    call.raw_query = target.substr(question + 1);
    auto pairs = parse_form(*call.raw_query);
    if (!pairs) return std::unexpected("the query does not percent-decode");
    call.query = std::move(*pairs);
  }
  // The leading slash is dropped, so "/" leaves an empty rest that splits into one empty segment,
  // cleared below.
  std::string_view rest = std::string_view(call.raw_path).substr(1);
  while (true) {
    const auto slash = rest.find('/');
    auto segment = percent_decode(rest.substr(0, slash));
    if (!segment) return std::unexpected("the path does not percent-decode");
    call.segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  // "/api/namespaces/" names the same collection as "/api/namespaces".
  if (call.segments.size() > 1 && call.segments.back().empty()) call.segments.pop_back();
  // The bare "/" ends with no segments and, unless the token path is empty, is classified as
  // other.
  if (call.segments.size() == 1 && call.segments[0].empty()) call.segments.clear();
  call.group = classify(call.segments, paths);
  return call;
}

}  // namespace velmora::emulator
