// The sandbox of a bound claim and the URLs of its services' proxy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "sdk/src/types.h"

namespace velmora::cli {

// The sandbox of the claim, which must be bound already (no wait); the
// failure names the claim's phase otherwise.
sdk::Sandbox bound_sandbox(Session& session, const ResourceRef& claim);

// Each service's name and the gateway's proxy URL of it.
std::vector<std::pair<std::string, std::string>> service_urls(Session& session, const sdk::Sandbox& sandbox);

}  // namespace velmora::cli
