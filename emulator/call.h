// One request as the gateway's routes see it: the target split into decoded
// path segments, the route group it belongs to, and the raw head as received.
#pragma once

#include <httplib.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/url_text.h"

namespace velmora::emulator {

// Route groups: what counters count and what fault selectors name.
enum class RouteGroup {
  token,
  namespaces,
  templates,
  pools,
  claims,
  svc,
  signed_service_urls,
  signed_url_fetch,  // fetching a signed URL, without a token ("signed")
  user_keys,
  admin,
  other,
};

inline constexpr RouteGroup kAllRouteGroups[] = {
    RouteGroup::token,     RouteGroup::namespaces,          RouteGroup::templates, RouteGroup::pools,
    RouteGroup::claims,    RouteGroup::svc,                 RouteGroup::signed_service_urls,
    RouteGroup::signed_url_fetch,    RouteGroup::user_keys,           RouteGroup::admin,     RouteGroup::other,
};

std::string_view group_name(RouteGroup group);
std::optional<RouteGroup> group_from_name(std::string_view name);

struct Call {
  const httplib::Request& request;
  std::string_view raw_head;         // request line and header lines, as received
  std::string raw_path;              // the target before "?", not decoded
  std::optional<std::string> raw_query;  // after the first "?", not decoded
  std::vector<std::string> segments;     // the path's segments, each percent-decoded
  FormPairs query;
  RouteGroup group = RouteGroup::other;

  const std::string& method() const { return request.method; }
  std::optional<std::string> query_value(std::string_view key) const;
};

struct RoutePaths {
  std::string api_group;
  std::vector<std::string> token_segments;  // {"oauth", "token"}
};

// Splits and decodes the request target and names its route group; a target
// that does not decode is an error message for a 400.
std::expected<Call, std::string> parse_call(const httplib::Request& request, std::string_view raw_head,
                                            const RoutePaths& paths);

// The custom-resource collection of a path: the group's resource segments
// start after "api/k8s/apis/<group>/v1alpha1/namespaces/<ns>/<plural>".
inline constexpr std::size_t kResourceNamespaceSegment = 6;
inline constexpr std::size_t kResourcePluralSegment = 7;

}  // namespace velmora::emulator
