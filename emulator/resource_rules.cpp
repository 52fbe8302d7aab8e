/*
 * Checks the JSON bodies of templates, warm pools and claims, and reads single fields back out of
 * stored objects. spec_problem checks metadata.labels and requires an object spec, then passes the
 * spec to one checker per kind; each checker returns the first problem it meets as a message, or
 * nothing. The readers below walk the same paths but never fail: a missing or mistyped field gives
 * an empty string, zero, an empty list, "Pending" or nothing.
 */
#include "emulator/resource_rules.h"

#include <set>

namespace velmora::emulator {

namespace {

// Gives null for a non-object as well as for a missing key, so lookups can be chained without
// checking types first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Follows the keys one level at a time and returns null at the first missing step; an empty key
// list returns the object itself.
const Json* path(const Json& object, std::initializer_list<std::string_view> keys) {
  const Json* at = &object;
  for (std::string_view key : keys) {
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

std::optional<std::string> template_ref_problem(const Json& spec) {
  const Json* name = path(spec, {"sandboxTemplateRef", "name"});
  // A string of length zero is refused in the same way as a missing or non-string name.
  if (!name || !name->is_string() || name->get<std::string>().empty())
    return "spec.sandboxTemplateRef.name must be a non-empty string";
  return std::nullopt;
}

std::optional<std::string> template_problem(const Json& spec) {
  const Json* vm = member(spec, "vmTemplate");
  if (!vm || !vm->is_object()) return "spec.vmTemplate must be an object";
  const Json* image = member(*vm, "containerDiskImage");
  if (!image || !image->is_string() || image->get<std::string>().empty())
    return "spec.vmTemplate.containerDiskImage must be a non-empty string";
  const Json* services = member(*vm, "services");
  // The services member is optional, but when it is present it must be an array, and every entry
  // must pass the checks in the loop.
  if (!services) return std::nullopt;
  if (!services->is_array()) return "spec.vmTemplate.services must be an array";
  std::set<std::string> names;
  for (const Json& service : *services) {
    const auto name = string_member(service, "name");
    if (!name || !is_dns_label(*name)) return "every service needs a \"name\" that is a DNS label";
    // The set holds the names seen so far, so the second entry that reuses a name, such as a
    // second "web", is rejected.
    if (!names.insert(*name).second) return "service \"" + *name + "\" is listed twice";
    const Json* port = member(service, "targetPort");
    // Only unsigned JSON integers pass, and 0 is excluded explicitly, so the accepted range is 1
    // to 65535 inclusive.
    if (!port || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 || port->get<std::uint64_t>() > 65535)
      return "service \"" + *name + "\" needs a targetPort from 1 to 65535";
    // The protocol may be left out; when it is given, it must be exactly "TCP" or "UDP", including
    // case.
    if (const Json* protocol = member(service, "protocol");
        protocol && !(protocol->is_string() && (*protocol == "TCP" || *protocol == "UDP")))
      return "service \"" + *name + "\" has a protocol other than TCP or UDP";
  }
  return std::nullopt;
}

std::optional<std::string> pool_problem(const Json& spec) {
  const Json* replicas = member(spec, "replicas");
  if (!replicas || !replicas->is_number_unsigned()) return "spec.replicas must be a non-negative integer";
  // The type is checked before the cap, so the cap is only compared against a real unsigned value;
  // the template reference is checked only after both pass.
  if (replicas->get<std::uint64_t>() > kMaxPoolReplicas)
    return "spec.replicas must be at most " + std::to_string(kMaxPoolReplicas) + " in the emulator";
  return template_ref_problem(spec);
}

std::optional<std::string> claim_problem(const Json& spec) {
  if (auto problem = template_ref_problem(spec)) return problem;
  if (const Json* pool = member(spec, "warmpool"); pool && !pool->is_string())
    return "spec.warmpool must be a string";
  if (const Json* deadline = member(spec, "bindDeadline"); deadline && !deadline->is_number_unsigned())
    return "spec.bindDeadline must be a non-negative integer";
  const Json* lifecycle = member(spec, "lifecycle");
  if (!lifecycle) return std::nullopt;
  if (!lifecycle->is_object()) return "spec.lifecycle must be an object";
  // A shutdownTime string that parse_rfc3339 cannot parse counts as a problem, the same as a
  // non-string value.
  if (const Json* shutdown = member(*lifecycle, "shutdownTime");
      shutdown && !(shutdown->is_string() && parse_rfc3339(shutdown->get<std::string>())))
    return "spec.lifecycle.shutdownTime must be an RFC 3339 date-time";
  if (const Json* renew = member(*lifecycle, "autoRenew"); renew && !renew->is_boolean())
    return "spec.lifecycle.autoRenew must be true or false";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> spec_problem(ResourceKind kind, const Json& object) {
  // Labels are checked before the spec, so a bad label is reported even when the spec is missing
  // too.
  if (const Json* labels = path(object, {"metadata", "labels"}); labels && !is_string_map(*labels))
    return "metadata.labels must map strings to strings";
  const Json* spec = member(object, "spec");
  if (!spec || !spec->is_object()) return "spec must be an object";
  switch (kind) {
    case ResourceKind::sandbox_template:
      return template_problem(*spec);
    case ResourceKind::warm_pool:
      return pool_problem(*spec);
    case ResourceKind::claim:
      // Claims leave the switch and are checked after it, as is any kind value the cases do not
      // name.
      break;
  }
  return claim_problem(*spec);
}

std::string template_ref(const Json& object) {
  const Json* name = path(object, {"spec", "sandboxTemplateRef", "name"});
  return name && name->is_string() ? name->get<std::string>() : std::string();
}

std::optional<std::string> claim_warmpool(const Json& claim) {
  const Json* pool = path(claim, {"spec", "warmpool"});
  if (!pool || !pool->is_string()) return std::nullopt;
  return pool->get<std::string>();
}

std::optional<TimePoint> claim_shutdown_time(const Json& claim) {
  const Json* shutdown = path(claim, {"spec", "lifecycle", "shutdownTime"});
  if (!shutdown || !shutdown->is_string()) return std::nullopt;
  return parse_rfc3339(shutdown->get<std::string>());
}

std::optional<std::uint64_t> claim_bind_deadline(const Json& claim) {
  const Json* deadline = path(claim, {"spec", "bindDeadline"});
  if (!deadline || !deadline->is_number_unsigned()) return std::nullopt;
  return deadline->get<std::uint64_t>();
}

std::uint64_t pool_replicas(const Json& pool) {
  const Json* replicas = path(pool, {"spec", "replicas"});
  // A replicas value that is missing or not unsigned reads as zero.
  return replicas && replicas->is_number_unsigned() ? replicas->get<std::uint64_t>() : 0;
}

std::vector<std::string> template_services(const Json& sandbox_template) {
  std::vector<std::string> names;
  const Json* services = path(sandbox_template, {"spec", "vmTemplate", "services"});
  if (!services || !services->is_array()) return names;
  for (const Json& service : *services) {
    // Entries without a string name are skipped here rather than reported.
    if (auto name = string_member(service, "name")) names.push_back(std::move(*name));
  }
  return names;
}

std::string claim_phase(const Json& claim) {
  const Json* phase = path(claim, {"status", "phase"});
  return phase && phase->is_string() ? phase->get<std::string>() : "Pending";
}

}  // namespace velmora::emulator
