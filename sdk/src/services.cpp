// Module services (operations of VelmoraClient): service_request, and the
// service-name resolution and header filtering it shares with signed URLs.
#include "sdk/src/services.h"

#include <algorithm>
#include <array>
#include <set>

#include "boundary/async_export.h"
#include "platform/text/ascii.h"
#include "platform/text/whitespace.h"
#include "sdk/src/client.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(services)

namespace {

// Hop-by-hop and proxy headers, the caller's own credentials (the transport
// sends the bearer) and the claim header the gateway sets itself.
constexpr std::array<std::string_view, 12> kBlockedHeaders = {
    "connection",          "host",    "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection",
    "te",                  "trailer", "transfer-encoding", "upgrade",     "authorization",       "x-oru-tessel-claim",
};
constexpr std::string_view kConnection = "connection";

// Every name listed in the value of a "connection" header, lower-cased.
void add_connection_tokens(std::string_view value, std::set<std::string, std::less<>>& blocked) {
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view piece = text::trim_whitespace(value.substr(0, comma));
    if (!piece.empty()) blocked.insert(text::lower_ascii(piece));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::expected<std::string, SdkError> resolve_service_name(const Sandbox& sandbox, std::string_view service) {
  if (std::find(sandbox.services.begin(), sandbox.services.end(), service) == sandbox.services.end()) {
    std::vector<std::string> available = sandbox.services;
    std::sort(available.begin(), available.end());
    available.erase(std::unique(available.begin(), available.end()), available.end());
    return std::unexpected(sdk_error::UnknownService{std::string(service), std::move(available)});
  }
  if (auto valid = validate_dns_label_for("sandbox", sandbox.name); !valid) return std::unexpected(valid.error());
  if (auto valid = validate_dns_label_for("service", service); !valid) return std::unexpected(valid.error());
  std::string resolved = sandbox.name + "-" + std::string(service);
  if (auto valid = validate_dns_label_for("service", resolved); !valid) return std::unexpected(valid.error());
  return resolved;
}

std::vector<HttpHeader> filtered_headers(const std::vector<HttpHeader>& headers) {
  std::set<std::string, std::less<>> blocked(kBlockedHeaders.begin(), kBlockedHeaders.end());
  for (const auto& header : headers) {
    if (text::equals_ignoring_ascii_case(header.name, kConnection)) add_connection_tokens(header.value, blocked);
  }
  std::vector<HttpHeader> kept;
  kept.reserve(headers.size());
  for (const auto& header : headers) {
    if (!blocked.contains(text::lower_ascii(header.name))) kept.push_back(header);
  }
  return kept;
}

Outcome<HttpResponse> VelmoraClient::service_request(Sandbox sandbox, std::string service, std::string path,
                                                     HttpRequest request) const {
  auto resolved = resolve_service_name(sandbox, service);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto url = service_url(base_url(), sandbox.namespace_, *resolved, path);
  if (!url) co_return std::unexpected(std::move(url.error()));

  // Method, body, timeout and response bound are the caller's; where the
  // request goes is not.
  request.url = url->href();
  request.headers = filtered_headers(request.headers);
  // Passthrough: the service's answer is the result whatever its status, and
  // a 401 (the service's or the gateway's) is handed back, not retried.
  co_return co_await transport().execute_authenticated(std::move(request), /*passthrough=*/true);
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, service_request,
                            "Sends a request to one service of a bound sandbox through the gateway and returns the "
                            "service's response whatever its status. The request's url is ignored; authorization, "
                            "hop-by-hop and proxy headers are not sent.",
                            "sandbox", "service", "path", "request")

}  // namespace velmora::sdk
