// Module claims: leasing one sandbox of a warm pool (create, read, list,
// delete and renew claims) and waiting for a claim to be bound. The
// operations are members of VelmoraClient; these are the pieces they are
// made of.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

// The seconds a new claim gives the pool operator to bind it, unless the
// caller's spec sets its own.
inline constexpr uint32_t kDefaultBindDeadline = 900;

// A claim is made from a well-formed pool: its namespace and name are DNS
// labels ("namespace", "pool name") and equal.
std::expected<void, SdkError> ensure_claim_pool_identity(const Pool& pool);

// The claim create_claim sends for request: the caller's spec (or the pool's
// template) with a bind deadline, the given name or a generated one, no
// status. Fails before anything is sent.
std::expected<Claim, SdkError> new_claim(const CreateClaimRequest& request);

// Where a claim stands for someone waiting on it, by its phase compared
// exactly; no status or no phase counts as pending.
enum class ClaimProgress : uint8_t { pending, bound, failed };
ClaimProgress claim_progress(const Claim& claim);

// A status as the compact JSON that ClaimFailed carries; "null" without one.
std::expected<std::string, SdkError> serialized_status(const std::optional<schema::KavriSandboxClaimStatus>& status);

// The names of a template's services, sorted byte-wise, each once.
std::vector<std::string> service_names(const Template& template_);

}  // namespace velmora::sdk
