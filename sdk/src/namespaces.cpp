// Module namespaces (operations of VelmoraClient): the gateway's namespaces.
// None of these takes the namespace lifecycle guard; the pool operations
// serialise among themselves only.
#include "boundary/async_export.h"
#include "sdk/src/client.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(namespaces)

namespace {

constexpr std::string_view kListNamespaces = "list namespaces";
constexpr std::string_view kGetNamespace = "get namespace";
constexpr std::string_view kCreateNamespace = "create namespace";
constexpr std::string_view kDeleteNamespace = "delete namespace";

constexpr uint16_t kCreated = 201;

// The POST that creates namespace name: the body {"name": name}, nothing else.
std::expected<HttpRequest, SdkError> create_request(const url::Url& base_url, std::string_view name) {
  auto body = to_json(nlohmann::json{{"name", name}});
  if (!body) return std::unexpected(std::move(body.error()));
  return json_request(kResourceHeaders, "POST", route(base_url, kNamespaceCollection).href(), std::move(*body));
}

// The route of one namespace, its name checked first.
std::expected<url::Url, SdkError> namespace_url(const url::Url& base_url, std::string_view name) {
  if (auto valid = validate_dns_label_for("namespace", name); !valid) return std::unexpected(valid.error());
  return route(base_url, namespace_item(name));
}

}  // namespace

Outcome<std::vector<Namespace>> VelmoraClient::list_namespaces() const {
  HttpRequest request = json_request(kResourceHeaders, "GET", route(base_url(), kNamespaceCollection).href());
  co_return co_await send_json_crud<std::vector<Namespace>>(std::move(request), kListNamespaces, 200);
}

Outcome<Namespace> VelmoraClient::get_namespace(std::string name) const {
  auto url = namespace_url(base_url(), name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await send_json_crud<Namespace>(json_request(kResourceHeaders, "GET", url->href()), kGetNamespace, 200);
}

Outcome<Namespace> VelmoraClient::create_namespace(std::string name) const {
  if (auto url = namespace_url(base_url(), name); !url) co_return std::unexpected(std::move(url.error()));
  auto request = create_request(base_url(), name);
  if (!request) co_return std::unexpected(std::move(request.error()));
  // Only a namespace made by this call counts: an existing one (409) is an error here.
  co_return co_await send_json_crud<Namespace>(std::move(*request), kCreateNamespace, kCreated);
}

Outcome<bool> VelmoraClient::create_namespace_if_missing(std::string namespace_) const {
  auto request = create_request(base_url(), namespace_);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto response = co_await send_allowed(std::move(*request), kCreateNamespace, {kCreated, 409});
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return response->status == kCreated;  // 409: it existed already
}

Outcome<void> VelmoraClient::delete_namespace(std::string name) const {
  auto url = namespace_url(base_url(), name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  // A namespace already gone (404) counts as deleted.
  co_return co_await send_unit_crud(json_request(kResourceHeaders, "DELETE", url->href()), kDeleteNamespace,
                                    {200, 202, 204, 404});
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_namespaces,
                            "Lists the gateway's namespaces in the order the gateway sends them.")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, get_namespace, "Reads one namespace.", "name")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_namespace,
                            "Creates a namespace; fails with Status 409 when it exists already.", "name")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, delete_namespace,
                            "Deletes a namespace; one that is already gone counts as deleted.", "name")

}  // namespace velmora::sdk
