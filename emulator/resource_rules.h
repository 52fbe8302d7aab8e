// What the gateway accepts as a template, warm pool or claim: enough checks
// that nonsense is answered with 400 or 422 and never reaches the operator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "emulator/json_body.h"
#include "emulator/world.h"

namespace velmora::emulator {

// Why the object's spec (and labels) cannot be stored, or nothing when it can.
std::optional<std::string> spec_problem(ResourceKind kind, const Json& object);

// Members the operator reads; each assumes spec_problem found nothing.
std::string template_ref(const Json& object);  // spec.sandboxTemplateRef.name
std::optional<std::string> claim_warmpool(const Json& claim);
std::optional<TimePoint> claim_shutdown_time(const Json& claim);
std::optional<std::uint64_t> claim_bind_deadline(const Json& claim);
std::uint64_t pool_replicas(const Json& pool);
std::vector<std::string> template_services(const Json& sandbox_template);
std::string claim_phase(const Json& claim);  // "Pending" when there is no status yet

}  // namespace velmora::emulator
