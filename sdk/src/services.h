// Module services: a caller's own HTTP request, sent to one service of a bound
// sandbox through the gateway's service proxy and answered as it came back.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

// The name the proxy knows the sandbox's service by: sandbox name + "-" +
// service. service must be one of sandbox.services exactly (UnknownService
// lists them otherwise, sorted and unique); the sandbox name, the service
// and the joined name must each be a DNS label.
std::expected<std::string, SdkError> resolve_service_name(const Sandbox& sandbox, std::string_view service);

// headers without the hop-by-hop, proxy, credential and claim headers, nor
// any header a "connection" header names; names compare ASCII
// case-insensitively. The kept headers keep their order, values and repeats.
std::vector<HttpHeader> filtered_headers(const std::vector<HttpHeader>& headers);

}  // namespace velmora::sdk
