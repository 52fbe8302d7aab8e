// Module signed_service_urls (operations of VelmoraClient): create, list and
// revoke signed service URLs. A 503 on these routes means the gateway offers
// no signed URLs, reported as SignedServiceUrlsUnavailable.
#include "sdk/src/signed_service_urls.h"

#include "boundary/async_export.h"
#include "boundary/json_forms_impl.h"
#include "platform/text/whitespace.h"
#include "sdk/src/client.h"
#include "sdk/src/routes.h"
#include "sdk/src/services.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(signed_service_urls)

namespace {

// One operation name is passed with each request to send_json_crud or send_unit_crud.
constexpr std::string_view kCreateOperation = "create signed service URL";
constexpr std::string_view kListOperation = "list signed service URLs";
constexpr std::string_view kRevokeOperation = "revoke signed service URL";

// Each operation accepts a single status: 201 for create, 200 for list and 204 for revoke. 503 is
// used only to recognize that signed URLs are unavailable.
constexpr uint16_t kCreated = 201;
constexpr uint16_t kOk = 200;
constexpr uint16_t kNoContent = 204;
constexpr uint16_t kServiceUnavailable = 503;

// What the gateway is asked to sign: the proxy's name for the service beside
// the name the caller knows it by.
struct CreateSignedServiceUrlBody {
  // service carries the resolved proxy name and logical_service the caller's name. Sandbox "box"
  // with service "web" sends service "box-web" and logicalService "web".
  std::string claim;
  std::string sandbox;
  std::string service;
  std::string logical_service;
  // An absent label is written as JSON null. The expiry is sent as given once it has passed the
  // range check.
  std::optional<std::string> label;
  uint32_t expires_in_seconds = 0;
};
VELMORA_INTERNAL_RECORD(CreateSignedServiceUrlBody, VELMORA_FIELD(claim).json("claim"),
                        VELMORA_FIELD(sandbox).json("sandbox"), VELMORA_FIELD(service).json("service"),
                        VELMORA_FIELD(logical_service).json("logicalService"),
                        VELMORA_FIELD(label).json("label").null_when_absent(),
                        VELMORA_FIELD(expires_in_seconds).json("expiresInSeconds"))

SdkError unavailable_on_503(SdkError error) {
  // Only a Status error with 503 is replaced; every other error, other statuses included, passes
  // through unchanged.
  const auto* status = std::get_if<sdk_error::Status>(&error);
  if (status != nullptr && status->status == kServiceUnavailable) return sdk_error::SignedServiceUrlsUnavailable{};
  return error;
}

}  // namespace
}  // namespace velmora::sdk

VELMORA_JSON_FORMS(velmora::sdk::CreateSignedServiceUrlBody)

namespace velmora::sdk {

std::expected<std::optional<std::string>, SdkError> validate_create_request(
    const CreateSignedServiceUrlRequest& request) {
  // The range is inclusive at both ends. Expiry is checked before the label, so an out-of-range
  // expiry is reported even when the label is also bad.
  const uint32_t expiry = request.expires_in_seconds;
  if (expiry < kMinSignedUrlExpirySeconds || expiry > kMaxSignedUrlExpirySeconds) {
    return std::unexpected(sdk_error::InvalidResourceName{
        "expires_in_seconds", std::to_string(expiry),
        "must be between " + std::to_string(kMinSignedUrlExpirySeconds) + " and " +
            std::to_string(kMaxSignedUrlExpirySeconds) + " seconds"});
  }
  // A missing label and an all-whitespace label both become nothing; otherwise the trimmed label
  // is kept, so " a " is sent as "a".
  if (!request.label) return std::nullopt;
  const std::string_view label = text::trim_whitespace(*request.label);
  if (label.empty()) return std::nullopt;
  // The limit counts bytes of the trimmed text, not characters.
  if (label.size() > kMaxSignedUrlLabelBytes) {
    return std::unexpected(sdk_error::InvalidResourceName{
        "label", std::string(label), "must be at most " + std::to_string(kMaxSignedUrlLabelBytes) + " UTF-8 bytes"});
  }
  return std::string(label);
}

Outcome<SignedServiceUrl> VelmoraClient::create_signed_service_url(CreateSignedServiceUrlRequest request) const {
  const Sandbox& sandbox = request.sandbox;
  // The order decides which error a caller sees: service name, then expiry and label, then claim,
  // then namespace. Nothing is sent until all of them pass.
  auto resolved = resolve_service_name(sandbox, request.service);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto label = validate_create_request(request);
  if (!label) co_return std::unexpected(std::move(label.error()));
  if (auto valid = validate_signed_service_url_claim(sandbox.claim); !valid) co_return std::unexpected(valid.error());
  if (auto valid = validate_dns_label_for("namespace", sandbox.namespace_); !valid) {
    co_return std::unexpected(valid.error());
  }

  // A nullopt label here is written as a JSON null label.
  auto body = to_json(CreateSignedServiceUrlBody{sandbox.claim, sandbox.name, std::move(*resolved), request.service,
                                                 std::move(*label), request.expires_in_seconds});
  if (!body) co_return std::unexpected(std::move(body.error()));
  // The route uses sandbox.namespace_, which was already checked as a DNS label above.
  HttpRequest post = json_request(kSignedServiceUrlHeaders, "POST",
                                  route(base_url(), signed_service_urls_of(sandbox.namespace_)).href(),
                                  std::move(*body));
  // Only 201 counts as success; a 503 is turned into SignedServiceUrlsUnavailable on the next
  // line.
  auto created = co_await send_json_crud<SignedServiceUrl>(std::move(post), kCreateOperation, {kCreated});
  if (!created) co_return std::unexpected(unavailable_on_503(std::move(created.error())));
  co_return std::move(created);
}

Outcome<std::vector<SignedServiceUrl>> VelmoraClient::list_signed_service_urls(Sandbox sandbox) const {
  // Checks the claim and namespace and adds the claim as a query pair, so the listing is scoped to
  // the sandbox's claim.
  auto url = signed_service_url_list(base_url(), sandbox.namespace_, sandbox.claim);
  if (!url) co_return std::unexpected(std::move(url.error()));
  HttpRequest get = json_request(kSignedServiceUrlHeaders, "GET", url->href());
  // Revoked and expired entries are the caller's to judge: all are returned.
  auto listed = co_await send_json_crud<std::vector<SignedServiceUrl>>(std::move(get), kListOperation, {kOk});
  if (!listed) co_return std::unexpected(unavailable_on_503(std::move(listed.error())));
  co_return std::move(listed);
}

Outcome<void> VelmoraClient::revoke_signed_service_url(SignedServiceUrl signed_service_url) const {
  // The route comes from the record's own namespace and id, so a record returned by create or list
  // can be revoked directly; the id must have UUID shape.
  auto url = signed_service_url_item(base_url(), signed_service_url.namespace_, signed_service_url.id);
  if (!url) co_return std::unexpected(std::move(url.error()));
  HttpRequest remove = json_request(kSignedServiceUrlHeaders, "DELETE", url->href());
  auto revoked = co_await send_unit_crud(std::move(remove), kRevokeOperation, {kNoContent});
  if (!revoked) co_return std::unexpected(unavailable_on_503(std::move(revoked.error())));
  // Success carries no value; the unit result of the send is not passed on.
  co_return std::expected<void, SdkError>{};
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_signed_service_url,
                            "Asks the gateway to sign a URL that reaches one service of a bound sandbox for "
                            "expires_in_seconds (60 to 86400) seconds, with an optional label of at most 120 bytes.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_signed_service_urls,
                            "Lists the signed service URLs of a sandbox's claim, revoked and expired ones included.",
                            "sandbox")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, revoke_signed_service_url,
                            "Revokes a signed service URL.", "signed_service_url")

}  // namespace velmora::sdk
