// Module signed_service_urls: time-limited URLs, issued and signed by the
// gateway, that reach one service of a bound sandbox without the caller's
// token. The gateway keeps them per namespace and claim and can revoke them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

inline constexpr uint32_t kMinSignedUrlExpirySeconds = 60;
inline constexpr uint32_t kMaxSignedUrlExpirySeconds = 86400;
inline constexpr std::size_t kMaxSignedUrlLabelBytes = 120;

// Checks the expiry and the label of a create request; the label comes back
// trimmed of white space, or absent when nothing but white space was given.
std::expected<std::optional<std::string>, SdkError> validate_create_request(
    const CreateSignedServiceUrlRequest& request);

}  // namespace velmora::sdk
