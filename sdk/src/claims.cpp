/*
 * Creates, reads, lists, deletes and renews KavriSandboxClaim resources over HTTP, and waits for a
 * claim to bind to a sandbox. new_claim checks the pool's identity, fills in the template and bind
 * deadline, and picks a name; create_claim then posts the result. get, delete and renew address a
 * claim only by its namespace and name. wait_claim polls through get_claim, classifies each read
 * with claim_progress, and on binding reads the claim's template once to list its service names.
 * Each operation is a coroutine returning an Outcome, exported to bindings by the macros at the
 * end.
 */
#include "sdk/src/claims.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "boundary/async_export.h"
#include "platform/async/timer.h"
#include "platform/json/json.h"
#include "platform/names/names.h"
#include "platform/names/words.h"
#include "platform/text/whitespace.h"
#include "sdk/src/client.h"
#include "sdk/src/requests.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(claims)

namespace {

// The kind written into every claim that new_claim builds.
constexpr std::string_view kClaimKind = "KavriSandboxClaim";
// Generated names are this prefix, an adjective, a hyphen and a noun, as in claim-brave-otter.
constexpr std::string_view kClaimNamePrefix = "claim-";

constexpr std::string_view kPhaseBound = "Bound";
// Phases that end a wait with ClaimFailed. Any other phase except Bound, an unknown one included,
// counts as pending; the comparisons are exact and case-sensitive.
constexpr std::string_view kFailedPhases[] = {"Failed", "Error", "Expired"};

constexpr std::string_view kCreateClaim = "create claim";
constexpr std::string_view kGetClaim = "get claim";
constexpr std::string_view kListClaims = "list claims";
constexpr std::string_view kDeleteClaim = "delete claim";
constexpr std::string_view kRenewClaim = "renew claim";
constexpr std::string_view kGetClaimTemplate = "get claim template";

constexpr std::string_view kPoolIdentityMismatch =
    "pool metadata namespace and name must match for claim lifecycle operations";
constexpr std::string_view kEmptyTemplateName = "sandbox template name must not be empty";
constexpr std::string_view kNoNameWords = "claim name generation returned no words";
constexpr std::string_view kEmptyShutdownTime = "shutdown time must not be empty";
constexpr std::string_view kBoundWithoutSandboxName = "bound claim omitted status.sandbox.name";
constexpr std::string_view kClaimWithoutTemplateName = "claim omitted spec.sandboxTemplateRef.name";

// Generated names are not validated again: the longest one must still be a label.
constexpr std::size_t kDnsLabelLimit = 63;
// The sum is the longest possible generated name; claim-brilliant-kingfisher, for one, is 6 + 9 +
// 1 + 10 = 26 characters, far below 63.
static_assert(kClaimNamePrefix.size() + names::longest_word(names::kAdjectives) + 1 +
                      names::longest_word(names::kNouns) <=
                  kDnsLabelLimit,
              "a generated claim name must be a DNS label");

// Configuration errors blame the caller's input; body errors, below, blame a server response that
// lacks what the code needs.
std::unexpected<SdkError> configuration_error(std::string_view reason) {
  return std::unexpected<SdkError>(sdk_error::Configuration{std::string(reason)});
}
std::unexpected<SdkError> body_error(std::string_view reason) {
  return std::unexpected<SdkError>(sdk_error::Body{std::string(reason)});
}

// A given name must be a DNS label and is kept as given; only an absent name is generated.
std::expected<std::string, SdkError> claim_name(const std::optional<std::string>& given) {
  if (given) {
    if (auto valid = validate_dns_label_for("claim name", *given); !valid) return std::unexpected(valid.error());
    return *given;
  }
  const auto words = names::random_adjective_noun();
  // random_adjective_noun gives nothing only when a list is empty, and the lists in words.h are
  // not empty.
  if (!words) return configuration_error(kNoNameWords);
  std::string name(kClaimNamePrefix);
  name.append(words->adjective).append("-").append(words->noun);
  return name;
}

// The pause between two reads. An interval beyond the clock's range
// saturates, and such a pause never ends by itself.
std::chrono::milliseconds poll_interval(uint64_t milliseconds) {
  // A uint64_t can exceed the signed count: 1500 stays 1500 ms, while anything above the largest
  // count, such as 2^64 - 1, is clamped to it.
  constexpr auto kLongest = std::chrono::milliseconds::max().count();
  return std::chrono::milliseconds(milliseconds > static_cast<uint64_t>(kLongest) ? kLongest
                                                                                  : static_cast<int64_t>(milliseconds));
}

SdkError claim_failed(const Claim& claim) {
  auto status = serialized_status(claim.status);
  // When the status cannot be serialized, that Body error replaces ClaimFailed.
  if (!status) return std::move(status.error());
  // Called only for a failed claim, whose status and phase claim_progress has already found
  // present.
  return sdk_error::ClaimFailed{*claim.status->phase, std::move(*status)};
}

// The sandbox of a bound claim: its name from the claim's status, its
// services from the claim's template (read once, now).
Outcome<Sandbox> bound_sandbox(const VelmoraClient* client, Claim claim) {
  const auto& bound = claim.status->sandbox;
  // A bound claim without a sandbox name is a malformed response, not a reason to keep waiting.
  if (!bound || !bound->name || bound->name->empty()) co_return body_error(kBoundWithoutSandboxName);
  const std::string& template_name = claim.spec.sandbox_template_ref.name;
  if (template_name.empty()) co_return body_error(kClaimWithoutTemplateName);
  // The template is looked up in the claim's own namespace; an error from building its URL is
  // returned before any request.
  auto url = template_item(client->base_url(), claim.metadata.namespace_, template_name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  HttpRequest request = json_request(kResourceHeaders, "GET", url->href());
  auto template_ = co_await client->send_json_crud<Template>(std::move(request), kGetClaimTemplate, {200});
  if (!template_) co_return std::unexpected(std::move(template_.error()));
  // The claim was taken by value, so its names can be moved into the result.
  co_return Sandbox{std::move(claim.metadata.namespace_), std::move(claim.metadata.name), *bound->name,
                    service_names(*template_)};
}

}  // namespace

std::expected<void, SdkError> ensure_claim_pool_identity(const Pool& pool) {
  // Namespace is checked before name, so when both are bad the namespace error is the one
  // returned.
  if (auto valid = validate_dns_label_for("namespace", pool.metadata.namespace_); !valid) return valid;
  if (auto valid = validate_dns_label_for("pool name", pool.metadata.name); !valid) return valid;
  // Claims need the pool's namespace and name to be the same string.
  if (pool.metadata.namespace_ != pool.metadata.name) return configuration_error(kPoolIdentityMismatch);
  return {};
}

std::expected<Claim, SdkError> new_claim(const CreateClaimRequest& request) {
  if (auto same = ensure_claim_pool_identity(request.pool); !same) return std::unexpected(same.error());
  schema::ClaimSpec spec;
  if (request.spec) {
    // A caller's spec replaces the pool's template reference wholesale: if it names no template,
    // creation fails below instead of falling back to the pool's.
    spec = *request.spec;
  } else {
    spec.sandbox_template_ref = request.pool.spec.sandbox_template_ref;
  }
  // Only an absent deadline is filled; the exported description gives the default as 900 seconds.
  if (!spec.bind_deadline) spec.bind_deadline = kDefaultBindDeadline;
  // Checked after the spec is chosen, so it covers both the caller's spec and the pool's
  // reference.
  if (spec.sandbox_template_ref.name.empty()) return configuration_error(kEmptyTemplateName);
  // The name comes last, so a request refused above draws nothing from the shared name generator.
  auto name = claim_name(request.name);
  if (!name) return std::unexpected(std::move(name.error()));
  return Claim{resource_api_version(), std::string(kClaimKind),
               ResourceMetadata{request.pool.metadata.namespace_, std::move(*name), std::nullopt, std::nullopt},
               std::move(spec), std::nullopt};
}

ClaimProgress claim_progress(const Claim& claim) {
  if (!claim.status || !claim.status->phase) return ClaimProgress::pending;
  const std::string& phase = *claim.status->phase;
  if (phase == kPhaseBound) return ClaimProgress::bound;
  if (std::ranges::find(kFailedPhases, phase) != std::end(kFailedPhases)) return ClaimProgress::failed;
  return ClaimProgress::pending;
}

std::expected<std::string, SdkError> serialized_status(const std::optional<schema::KavriSandboxClaimStatus>& status) {
  // A missing status becomes the JSON literal null, so ClaimFailed gets text even then.
  if (!status) return std::string("null");
  auto text = json::write_json(*status);
  if (!text) return body_error(text.error().message);
  return std::move(*text);
}

std::vector<std::string> service_names(const Template& template_) {
  std::vector<std::string> names;
  if (const auto& services = template_.spec.vm_template.services) {
    for (const auto& service : *services) names.push_back(service.name);
  }
  // Sorted, then deduplicated: services web, ssh, web give ssh, web. A template without services
  // gives an empty list.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Outcome<Claim> VelmoraClient::create_claim(CreateClaimRequest request) const {
  auto claim = new_claim(request);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  auto body = to_json(*claim);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // route's result is used without an error check; new_claim has already checked the namespace as
  // a DNS label.
  const std::string url = route(base_url_, claim_collection(claim->metadata.namespace_)).href();
  HttpRequest post = json_request(kResourceHeaders, "POST", url, std::move(*body));
  // 200, 201 and 202 are all taken as success.
  co_return co_await send_json_crud<Claim>(std::move(post), kCreateClaim, {200, 201, 202});
}

Outcome<Claim> VelmoraClient::get_claim(Claim claim) const {
  // Only the namespace and name are read; an error from building the URL is returned before any
  // request.
  auto url = claim_item(base_url_, claim.metadata.namespace_, claim.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  HttpRequest get = json_request(kResourceHeaders, "GET", url->href());
  co_return co_await send_json_crud<Claim>(std::move(get), kGetClaim, {200});
}

Outcome<std::vector<Claim>> VelmoraClient::list_claims(std::string namespace_) const {
  // Checked here because the collection route below is built without an error path.
  if (auto valid = validate_dns_label_for("namespace", namespace_); !valid) co_return std::unexpected(valid.error());
  HttpRequest get = json_request(kResourceHeaders, "GET", route(base_url_, claim_collection(namespace_)).href());
  auto list = co_await send_json_crud<ResourceList<Claim>>(std::move(get), kListClaims, {200});
  if (!list) co_return std::unexpected(std::move(list.error()));
  co_return std::move(list->items);
}

Outcome<void> VelmoraClient::delete_claim(Claim claim) const {
  auto url = claim_item(base_url_, claim.metadata.namespace_, claim.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  HttpRequest remove = json_request(kResourceHeaders, "DELETE", url->href());
  // A claim that is already gone (404) counts as deleted.
  co_return co_await send_unit_crud(std::move(remove), kDeleteClaim, {200, 202, 204, 404});
}

Outcome<Claim> VelmoraClient::renew_claim(Claim claim, std::string shutdown_time) const {
  // Blank means empty or only Unicode white space; the time is not trimmed, and any other text
  // goes to the server unchecked.
  if (text::is_blank(shutdown_time)) co_return configuration_error(kEmptyShutdownTime);
  auto url = claim_item(base_url_, claim.metadata.namespace_, claim.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  // Only the lease's expiry can change, and it is sent exactly as given.
  nlohmann::json patch;
  // operator[] on a null value creates each level, giving
  // {"spec":{"lifecycle":{"shutdownTime":...}}}; as a merge patch it leaves every other field of
  // the claim alone.
  patch["spec"]["lifecycle"]["shutdownTime"] = std::move(shutdown_time);
  auto body = to_json(patch);
  if (!body) co_return std::unexpected(std::move(body.error()));
  HttpRequest request = merge_patch_request(kResourceHeaders, url->href(), std::move(*body));
  co_return co_await send_json_crud<Claim>(std::move(request), kRenewClaim, {200});
}

namespace {

// One read of the claim: its sandbox once bound, nothing while it is pending,
// or the error that ends the wait. Everything read is gone when it returns.
Outcome<std::optional<Sandbox>> read_claim_once(const VelmoraClient* client, std::string namespace_,
                                                std::string name) {
  Claim addressed;
  addressed.metadata.namespace_ = std::move(namespace_);
  addressed.metadata.name = std::move(name);
  // get_claim reads only the two names, so the rest of this default claim does not matter.
  auto read = co_await client->get_claim(std::move(addressed));
  if (!read) co_return std::unexpected(std::move(read.error()));
  switch (claim_progress(*read)) {
    case ClaimProgress::failed:
      // A failed phase ends the wait at once, even if reads remain.
      co_return std::unexpected(claim_failed(*read));
    case ClaimProgress::bound: {
      auto sandbox = co_await bound_sandbox(client, std::move(*read));
      if (!sandbox) co_return std::unexpected(std::move(sandbox.error()));
      co_return std::move(*sandbox);
    }
    case ClaimProgress::pending:
      break;
  }
  co_return std::nullopt;
}

// The wait keeps only the claim's two names: between two reads it holds a
// small frame and a timer entry, and no thread, connection or lock.
Outcome<Sandbox> wait_for_claim(const VelmoraClient* client, std::string namespace_, std::string name) {
  // The URL is built only to fail fast on bad names before any read or pause; get_claim builds it
  // again on each read.
  if (auto url = claim_item(client->base_url(), namespace_, name); !url) co_return std::unexpected(std::move(url.error()));
  // A limit of 0 skips the loop and returns ClaimTimeout without a single read.
  const uint32_t limit = client->claim_poll_limit();
  for (uint32_t attempt = 0; attempt < limit; ++attempt) {
    // No pause comes before the first read, so limit reads take limit - 1 pauses: with a limit of
    // 3 and 1000 ms, reads fall near 0, 1 and 2 seconds. The interval is read from the client
    // again before each pause.
    if (attempt > 0) co_await async::sleep_for(poll_interval(client->claim_poll_interval_ms()));
    auto outcome = co_await read_claim_once(client, namespace_, name);
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    // The outer layer carries the error and the inner one the pending case; a present sandbox ends
    // the wait.
    if (*outcome) co_return std::move(**outcome);
  }
  // Reached after limit reads that all found the claim pending.
  co_return std::unexpected(sdk_error::ClaimTimeout{});
}

}  // namespace

// Not a coroutine: only the claim's namespace and name go into the wait.
Outcome<Sandbox> VelmoraClient::wait_claim(Claim claim) const {
  // The wait keeps this as a raw pointer across its pauses, so the client must stay alive until
  // the returned Outcome completes.
  return wait_for_claim(this, std::move(claim.metadata.namespace_), std::move(claim.metadata.name));
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_claim,
                            "Leases a sandbox of the request's pool by creating a claim. Without a spec the claim "
                            "uses the pool's template; without a bind deadline it gets 900 seconds; without a name "
                            "it gets a random one.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, get_claim,
                            "Reads a claim again; only its namespace and name are used.", "claim")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_claims,
                            "Lists the claims of a namespace.", "namespace")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, delete_claim,
                            "Deletes a claim, which releases its sandbox; a claim already gone counts as deleted.",
                            "claim")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, renew_claim,
                            "Sets the lease's shutdown time, sent exactly as given. It is the only expiry the pool "
                            "operator honours: renew before it passes, or the claim's sandbox is deleted.",
                            "claim", "shutdown_time")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, wait_claim,
                            "Waits until a claim is bound, reading it at most claim_poll_limit times, "
                            "claim_poll_interval_ms apart, and returns its sandbox with the template's service "
                            "names. Fails with ClaimFailed or ClaimTimeout.",
                            "claim")

}  // namespace velmora::sdk
