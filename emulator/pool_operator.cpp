/*
 * Simulates the operator behind warm pools and claims. Each reconcile pass walks every namespace:
 * it expires claims past their shutdown time, binds pending claims oldest first to the
 * longest-ready free sandbox of a matching pool, then tops up or trims each pool's unclaimed
 * sandboxes. A sandbox with no claim is warm, and a bound one is erased when its claim ends. Every
 * status write goes through set_status, which takes a new resourceVersion only when the status
 * differs.
 */
#include "emulator/pool_operator.h"

#include <algorithm>
#include <vector>

#include "emulator/random_text.h"
#include "emulator/resource_rules.h"

namespace velmora::emulator {

namespace {

Json condition(bool ready, std::string_view reason, std::string_view message, TimePoint now) {
  return Json{{"type", "Ready"},
              {"status", ready ? "True" : "False"},
              {"reason", reason},
              {"message", message},
              {"lastTransitionTime", rfc3339(now)}};
}

// Replaces a resource's status, and its resourceVersion when that changes it.
void set_status(World& world, Resource& resource, Json status) {
  // An equal status means no write and no new version; operator[] runs only after contains, so the
  // check never adds a status member.
  if (resource.object.contains("status") && resource.object["status"] == status) return;
  resource.object["status"] = std::move(status);
  resource.object["metadata"]["resourceVersion"] = world.next_resource_version();
}

void end_claim(World& world, NamespaceState& space, const std::string& name, Resource& claim, std::string_view phase,
               std::string_view reason, const std::string& message, TimePoint now) {
  release_claim_sandbox(space, name);
  set_status(world, claim, Json{{"phase", phase}, {"conditions", Json::array({condition(false, reason, message, now)})}});
}

void expire_leases(World& world, NamespaceState& space, TimePoint now) {
  for (auto& [name, claim] : space.claims) {
    const std::string phase = claim_phase(claim.object);
    // Terminal claims are skipped, so a lease ends once and keeps its first message.
    if (phase == "Expired" || phase == "Failed") continue;
    const auto shutdown = claim_shutdown_time(claim.object);
    // A claim without a shutdown time never expires here; the check is inclusive, so a lease
    // ending exactly at now expires on this pass.
    if (shutdown && now >= *shutdown)
      end_claim(world, space, name, claim, "Expired", "ShutdownTimeReached",
                "the lease ended at " + rfc3339(*shutdown), now);
  }
}

// The pool and the claim must name the same template, and the claim may pin one pool by name or
// leave it open.
bool pool_serves(const Resource& pool, const std::string& pool_name, const Json& claim) {
  if (template_ref(pool.object) != template_ref(claim)) return false;
  const auto wanted = claim_warmpool(claim);
  return !wanted || *wanted == pool_name;
}

// The ready warm sandbox that has waited longest among the pools serving the claim.
Sandbox* ready_sandbox_for(NamespaceState& space, const Json& claim, TimePoint now) {
  Sandbox* best = nullptr;
  for (auto& [name, sandbox] : space.sandboxes) {
    if (sandbox.claim || sandbox.ready_at > now) continue;
    const auto pool = space.pools.find(sandbox.pool);
    if (pool == space.pools.end() || !pool_serves(pool->second, pool->first, claim)) continue;
    // The earliest ready_at wins, so the sandbox that has waited longest is used first.
    if (!best || sandbox.ready_at < best->ready_at) best = &sandbox;
  }
  return best;
}

// Pending claims are collected and sorted by sequence, so the oldest bind first when sandboxes run
// short. The pointers into space.claims stay valid because nothing in the loop adds or erases
// claims.
void bind_pending_claims(World& world, NamespaceState& space, TimePoint now) {
  std::vector<std::pair<const std::string*, Resource*>> pending;
  for (auto& [name, claim] : space.claims) {
    if (claim_phase(claim.object) == "Pending") pending.emplace_back(&name, &claim);
  }
  std::ranges::sort(pending, {}, [](const auto& entry) { return entry.second->sequence; });
  for (auto [name, claim] : pending) {
    const std::string wanted = template_ref(claim->object);
    // A missing template fails the claim for good instead of leaving it pending.
    if (!space.templates.contains(wanted)) {
      end_claim(world, space, *name, *claim, "Failed", "TemplateNotFound",
                "template \"" + wanted + "\" does not exist in namespace \"" + space.name + "\"", now);
      continue;
    }
    // The comparison is strict: with a deadline of 30, a claim created at t is still pending at
    // exactly t + 30 s and fails on the first pass after.
    if (const auto deadline = claim_bind_deadline(claim->object);
        deadline && now > claim->created + std::chrono::seconds(*deadline)) {
      end_claim(world, space, *name, *claim, "Failed", "BindDeadlineExceeded",
                "no sandbox became ready within " + std::to_string(*deadline) + " seconds", now);
      continue;
    }
    Sandbox* sandbox = ready_sandbox_for(space, claim->object, now);
    // With no ready sandbox, the claim stays Pending and is retried next pass.
    if (!sandbox) continue;
    // Once marked, the sandbox counts as leased for later claims in this loop and for
    // keep_replicas.
    sandbox->claim = *name;
    set_status(world, *claim,
               Json{{"phase", "Bound"},
                    {"sandbox", {{"name", sandbox->name}}},
                    {"conditions", Json::array({condition(true, "SandboxBound", "bound to " + sandbox->name, now)})}});
  }
}

// Cutting to 30 characters and trimming trailing hyphens avoids a double hyphen: pool "web-" gives
// "web-" plus five random characters. Drawing again until the name is unused keeps names unique in
// the namespace.
std::string sandbox_name(const NamespaceState& space, std::string_view pool) {
  // Short enough that "<sandbox>-<service>" stays a DNS label for short service names.
  std::string prefix(pool.substr(0, 30));
  while (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
  std::string name;
  do {
    name = prefix + "-" + random_name_suffix(5);
  } while (space.sandboxes.contains(name));
  return name;
}

void keep_replicas(World& world, NamespaceState& space, const std::string& pool_name, Resource& pool, TimePoint now,
                   const OperatorSettings& settings) {
  const std::string template_name = template_ref(pool.object);
  // If the template is missing, no sandboxes are created, but surplus ones can still be removed.
  const auto found_template = space.templates.find(template_name);
  // Warm sandboxes of an older template are replaced; leased ones are left alone.
  std::vector<Sandbox*> warm;
  for (auto it = space.sandboxes.begin(); it != space.sandboxes.end();) {
    Sandbox& sandbox = it->second;
    if (sandbox.pool == pool_name && !sandbox.claim && sandbox.template_name != template_name) {
      it = space.sandboxes.erase(it);
      continue;
    }
    if (sandbox.pool == pool_name && !sandbox.claim) warm.push_back(&sandbox);
    ++it;
  }
  const std::uint64_t wanted = pool_replicas(pool.object);
  // With 5 warm sandboxes and 3 wanted, the sort by ready_at descending erases the 2 that become
  // ready last.
  if (warm.size() > wanted) {
    // Scale down from the sandboxes that are furthest from ready.
    std::ranges::sort(warm, std::greater{}, &Sandbox::ready_at);
    // Names are copied out first because erasing a sandbox invalidates the pointer held in warm.
    std::vector<std::string> surplus;
    for (std::size_t i = 0; i < warm.size() - wanted; ++i) surplus.push_back(warm[i]->name);
    for (const auto& name : surplus) space.sandboxes.erase(name);
  } else if (found_template != space.templates.end()) {
    // Only the shortfall is created; each new sandbox becomes ready sandbox_ready_delay after now,
    // with the template's services copied at creation.
    for (std::size_t i = warm.size(); i < wanted; ++i) {
      Sandbox sandbox{.name = sandbox_name(space, pool_name),
                      .pool = pool_name,
                      .template_name = template_name,
                      .services = template_services(found_template->second.object),
                      .ready_at = now + settings.sandbox_ready_delay};
      space.sandboxes.emplace(sandbox.name, std::move(sandbox));
    }
  }
  // Counted after scaling and over unclaimed sandboxes only, so leased ones appear in neither
  // replicas nor readyReplicas.
  std::uint64_t replicas = 0;
  std::uint64_t ready = 0;
  for (const auto& [name, sandbox] : space.sandboxes) {
    if (sandbox.pool != pool_name || sandbox.claim) continue;
    ++replicas;
    if (sandbox.ready_at <= now) ++ready;
  }
  set_status(world, pool,
             Json{{"replicas", replicas},
                  {"readyReplicas", ready},
                  {"selector", settings.api_group + "/warmpool=" + pool_name}});
}

}  // namespace

// Binding runs before keep_replicas, so sandboxes leased in this pass are no longer counted as
// warm and the pool is refilled in the same pass.
void reconcile(World& world, TimePoint now, const OperatorSettings& settings) {
  for (auto& [name, space] : world.namespaces) {
    expire_leases(world, space, now);
    bind_pending_claims(world, space, now);
    for (auto& [pool_name, pool] : space.pools) keep_replicas(world, space, pool_name, pool, now, settings);
  }
}

void release_claim_sandbox(NamespaceState& space, std::string_view claim) {
  std::erase_if(space.sandboxes, [claim](const auto& entry) { return entry.second.claim == claim; });
}

// Leased sandboxes of the pool are kept and still carry its name.
void remove_warm_sandboxes(NamespaceState& space, std::string_view pool) {
  std::erase_if(space.sandboxes,
                [pool](const auto& entry) { return entry.second.pool == pool && !entry.second.claim; });
}

Json sandboxes_json(const World& world, TimePoint now) {
  Json list = Json::array();
  for (const auto& [namespace_name, space] : world.namespaces) {
    for (const auto& [name, sandbox] : space.sandboxes) {
      list.push_back(Json{{"namespace", namespace_name},
                          {"name", name},
                          {"pool", sandbox.pool},
                          {"template", sandbox.template_name},
                          {"services", sandbox.services},
                          {"ready", sandbox.ready_at <= now},
                          {"claim", sandbox.claim ? Json(*sandbox.claim) : Json()}});
    }
  }
  return list;
}

}  // namespace velmora::emulator
