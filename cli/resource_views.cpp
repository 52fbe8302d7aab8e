/*
 * Turns each library record into an Item: its JSON from the library's writer, the name that -o
 * name prints, and a table row whose cells line up with headers_of for the same type. Templates
 * and claims are named "namespace/name", while pools and namespaces use their bare name. Claim
 * phases and pool status cells carry a colour that Output paints. The explicit instantiations make
 * record_json usable from other files for exactly the seven listed types.
 */
#include "cli/resource_views.h"

#include "cli/exit_status.h"
#include "platform/json/json.h"
#include "sdk/src/claims.h"

namespace velmora::cli {
namespace {

constexpr const char* kGreen = "#2ea043";
constexpr const char* kYellow = "#d29922";
constexpr const char* kRed = "#f85149";

std::string qualified(const sdk::ResourceMetadata& metadata) { return metadata.namespace_ + "/" + metadata.name; }

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  // Joins with commas and no spaces; an empty list gives an empty cell.
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// "-" marks a count the status has not reported.
std::string count(const std::optional<uint32_t>& n) { return n ? std::to_string(*n) : "-"; }

}  // namespace

template <class T>
std::string record_json(const T& record) {
  auto text = json::write_json(record);
  // A writer failure ends the command with ExitStatus::failed.
  if (!text) throw Failure(ExitStatus::failed, "writing JSON: " + text.error().message);
  return std::move(*text);
}
// The template body is only here, so other files can link record_json only for these types.
// NewUserApiKey gets JSON but has no headers_of or item_of here.
template std::string record_json(const sdk::Namespace&);
template std::string record_json(const sdk::Template&);
template std::string record_json(const sdk::Pool&);
template std::string record_json(const sdk::Claim&);
template std::string record_json(const sdk::SignedServiceUrl&);
template std::string record_json(const sdk::UserApiKey&);
template std::string record_json(const sdk::NewUserApiKey&);

template <>
const std::vector<std::string>& headers_of<sdk::Namespace>() {
  static const std::vector<std::string> headers{"NAME", "STATUS", "CREATED"};
  return headers;
}
template <>
const std::vector<std::string>& headers_of<sdk::Template>() {
  static const std::vector<std::string> headers{"TEMPLATE", "IMAGE", "SERVICES"};
  return headers;
}
template <>
const std::vector<std::string>& headers_of<sdk::Pool>() {
  static const std::vector<std::string> headers{"POOL", "TEMPLATE", "REPLICAS", "READY", "STATUS"};
  return headers;
}
template <>
const std::vector<std::string>& headers_of<sdk::Claim>() {
  static const std::vector<std::string> headers{"CLAIM", "TEMPLATE", "PHASE", "SANDBOX", "SHUTDOWN"};
  return headers;
}
template <>
const std::vector<std::string>& headers_of<sdk::SignedServiceUrl>() {
  static const std::vector<std::string> headers{"ID", "SERVICE", "URL", "EXPIRES", "REVOKED"};
  return headers;
}
template <>
const std::vector<std::string>& headers_of<sdk::UserApiKey>() {
  static const std::vector<std::string> headers{"ID", "NAME", "CLIENT ID", "SCOPE"};
  return headers;
}

Cell claim_phase(const sdk::Claim& claim) {
  // A claim with no status, or a status with no phase, is shown as "Pending".
  const std::string phase = claim.status && claim.status->phase ? *claim.status->phase : "Pending";
  // The colour follows claim_progress, not the phase text: bound is green, failed is red, and
  // pending or any other value is yellow.
  switch (sdk::claim_progress(claim)) {
    case sdk::ClaimProgress::bound:
      return {phase, kGreen};
    case sdk::ClaimProgress::failed:
      return {phase, kRed};
    case sdk::ClaimProgress::pending:
      break;
  }
  return {phase, kYellow};
}

// The indicator from pool_display_status is used directly as the cell's colour string.
Cell pool_status_cell(const sdk::PoolDisplayStatus& status) { return {status.label, status.indicator}; }

// A namespace's name serves both as the -o name output and as the first cell.
Item item_of(const sdk::Namespace& ns) { return {record_json(ns), ns.name, {ns.name, ns.status, ns.created_at}}; }

Item item_of(const sdk::Template& t) {
  std::vector<std::string> services;
  // A template with no services list gets an empty SERVICES cell.
  if (t.spec.vm_template.services) {
    for (const auto& service : *t.spec.vm_template.services) services.push_back(service.name);
  }
  return {record_json(t),
          qualified(t.metadata),
          {qualified(t.metadata), t.spec.vm_template.container_disk_image, joined(services)}};
}

Item item_of(const sdk::Pool& pool) {
  const auto& status = pool.status;
  // REPLICAS is the count asked for in the spec. READY shows "-" until the status reports
  // ready_replicas.
  return {record_json(pool),
          pool.metadata.name,
          {pool.metadata.name, pool.spec.sandbox_template_ref.name, std::to_string(pool.spec.replicas),
           count(status ? status->ready_replicas : std::nullopt), pool_status_cell(sdk::pool_display_status(pool))}};
}

Item item_of(const sdk::Claim& claim) {
  std::string sandbox = "-";
  // Each level is optional, so SANDBOX stays "-" until the status names a sandbox.
  if (claim.status && claim.status->sandbox && claim.status->sandbox->name) sandbox = *claim.status->sandbox->name;
  std::string shutdown = "-";
  if (claim.spec.lifecycle && claim.spec.lifecycle->shutdown_time) shutdown = *claim.spec.lifecycle->shutdown_time;
  return {record_json(claim),
          qualified(claim.metadata),
          {qualified(claim.metadata), claim.spec.sandbox_template_ref.name, claim_phase(claim), sandbox, shutdown}};
}

Item item_of(const sdk::SignedServiceUrl& url) {
  // REVOKED shows "-" while the URL has no revocation time.
  return {record_json(url), url.id, {url.id, url.service, url.url, url.expires_at, url.revoked_at.value_or("-")}};
}

Item item_of(const sdk::UserApiKey& key) {
  return {record_json(key), key.id, {key.id, key.name, key.client_id, joined(key.scope)}};
}

}  // namespace velmora::cli
