// The simulated pool operator: keeps each warm pool's ready sandboxes, binds
// pending claims to them, fails claims it cannot serve, and reaps leases whose
// shutdown time has passed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "emulator/world.h"

namespace velmora::emulator {

struct OperatorSettings {
  std::string api_group;
  std::chrono::milliseconds sandbox_ready_delay{200};
};

// One pass over every namespace; called on a timer with the gateway's lock held.
void reconcile(World& world, TimePoint now, const OperatorSettings& settings);

// The sandbox bound to the claim goes away with its lease.
void release_claim_sandbox(NamespaceState& space, std::string_view claim);

// A deleted pool takes its warm sandboxes along; leased ones stay with their claims.
void remove_warm_sandboxes(NamespaceState& space, std::string_view pool);

// The sandboxes as the admin endpoint shows them.
Json sandboxes_json(const World& world, TimePoint now);

}  // namespace velmora::emulator
