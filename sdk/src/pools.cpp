// Module pools (operations of VelmoraClient): warm pools, each alone in the
// namespace that bears its name. create_pool and delete_pool hold the
// namespace lifecycle guard from their first request until they return, so
// that lifecycle work on one namespace never interleaves within a client.
#include "sdk/src/pools.h"

#include "boundary/async_export.h"
#include "sdk/src/client.h"
#include "sdk/src/custom_resources.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(pools)

namespace {

// Each of these names goes with its request to send_json_crud or send_unit_crud, one per
// operation.
constexpr std::string_view kGetPool = "get pool";
constexpr std::string_view kListPools = "list pools";
constexpr std::string_view kCreatePool = "create pool";
constexpr std::string_view kUpdatePool = "update pool";
constexpr std::string_view kDeletePool = "delete pool";
// The kind written into each pool that create_pool builds.
constexpr std::string_view kPoolKind = "KavriSandboxWarmPool";
// delete_pool fails with this Configuration error before any request when the metadata namespace
// and name differ, since it deletes the namespace named after the pool.
constexpr std::string_view kIdentityMismatch =
    "pool metadata namespace and name must match for namespace lifecycle operations";

// Used by list_pools and create_pool, each of which checks namespace_ as a DNS label before
// calling this.
std::string collection_url(const url::Url& base_url, std::string_view namespace_) {
  return route(base_url, warm_pool_collection(namespace_)).href();
}

}  // namespace

// The patch body for update_pool: the pool's value tree with spec.autoscaling forced to null when
// the pool has none. For example, a pool with no autoscaling yields a tree whose spec carries
// "autoscaling": null, so the server removes its autoscaling.
std::expected<std::vector<uint8_t>, SdkError> pool_merge_patch_json(const Pool& pool) {
  auto tree = merge_patch_tree(pool);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // In a JSON merge patch an absent member leaves the server's value unchanged and only null
  // removes it; operator[] creates "spec" if the tree lacks it.
  if (!pool.spec.autoscaling) (*tree)["spec"]["autoscaling"] = nullptr;
  return to_json(*tree);
}

// A pool lives in the namespace of its own name, so name serves as both route parts; it is checked
// first, so an invalid name fails before anything is sent.
Outcome<Pool> VelmoraClient::get_pool(std::string name) const {
  if (auto valid = validate_dns_label_for("name", name); !valid) co_return std::unexpected(valid.error());
  auto url = pool_item(base_url(), name, name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await send_json_crud<Pool>(json_request(kResourceHeaders, "GET", url->href()), kGetPool, 200);
}

// The server answers with a list envelope; only its items are returned, in the order received.
Outcome<std::vector<Pool>> VelmoraClient::list_pools(std::string namespace_) const {
  if (auto valid = validate_dns_label_for("namespace", namespace_); !valid) co_return std::unexpected(valid.error());
  HttpRequest request = json_request(kResourceHeaders, "GET", collection_url(base_url(), namespace_));
  auto list = co_await send_json_crud<ResourceList<Pool>>(std::move(request), kListPools, 200);
  if (!list) co_return std::unexpected(std::move(list.error()));
  co_return std::move(list->items);
}

// namespace_ is copied out because request.spec is moved into the pool below; the pool's metadata
// namespace and name are both namespace_.
Outcome<Pool> VelmoraClient::create_pool(CreatePoolRequest request) const {
  const std::string namespace_ = request.namespace_;
  if (auto valid = validate_dns_label_for("namespace", namespace_); !valid) co_return std::unexpected(valid.error());
  const Pool pool{resource_api_version(), std::string(kPoolKind),
                  ResourceMetadata{namespace_, namespace_, std::nullopt, std::nullopt}, std::move(request.spec),
                  std::nullopt};
  // Written before anything is sent: a pool that cannot be written must not
  // leave a namespace behind.
  auto body = to_json(pool);
  if (!body) co_return std::unexpected(std::move(body.error()));

  // Held until this coroutine returns, so the namespace creation, the pool POST and any cleanup
  // delete run as one step for this namespace within the client.
  NamespaceLifecycleGuard guard = co_await namespace_lifecycle_guard(namespace_);
  auto created_namespace = co_await create_namespace_if_missing(namespace_);
  // A failure to create the namespace also goes through deny_pool_access, so a 403 there becomes
  // PoolAccessDenied too.
  if (!created_namespace) co_return std::unexpected(deny_pool_access(std::move(created_namespace.error()), namespace_));
  auto created = co_await send_json_crud<Pool>(
      json_request(kResourceHeaders, "POST", collection_url(base_url(), namespace_), std::move(*body)), kCreatePool,
      {200, 201, 202});
  // *created_namespace is true only on 201; after a 409 the namespace existed before this call and
  // is kept.
  if (!created && *created_namespace) {
    // The namespace was made for this pool only. Whether removing it works or
    // not, the caller needs the pool's error.
    (void)co_await delete_namespace(namespace_);
  }
  co_return denying_pool_access(std::move(created), namespace_);
}

Outcome<Pool> VelmoraClient::update_pool(Pool pool) const {
  auto url = pool_item(base_url(), pool.metadata.namespace_, pool.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto patch = pool_merge_patch_json(pool);
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto outcome = co_await send_json_crud<Pool>(merge_patch_request(kResourceHeaders, url->href(), std::move(*patch)),
                                               kUpdatePool, 200);
  co_return denying_pool_access(std::move(outcome), pool.metadata.namespace_);
}

// Reads first, then updates or creates: an existing pool keeps its metadata and status while its
// spec is replaced.
Outcome<Pool> VelmoraClient::reconcile_pool(CreatePoolRequest request) const {
  // A pool is named after its namespace: get_pool checks the name (under the
  // field name "name") before anything is sent.
  auto current = co_await get_pool(request.namespace_);
  if (current) {
    // The server's envelope, metadata and status stay; the desired state is the request's.
    current->spec = std::move(request.spec);
    co_return co_await update_pool(std::move(*current));
  }
  // Only a 404 or 403 leads to creation; for example, a 500 or an invalid name is returned
  // unchanged without any write.
  if (!read_calls_for_create(current.error())) co_return std::move(current);
  co_return co_await create_pool(std::move(request));
}

Outcome<void> VelmoraClient::delete_pool(Pool pool) const {
  const std::string namespace_ = pool.metadata.namespace_;
  // Checked before any request, because the namespace deleted afterwards is chosen by
  // metadata.namespace_ alone.
  if (namespace_ != pool.metadata.name)
    co_return std::unexpected(sdk_error::Configuration{std::string(kIdentityMismatch)});
  auto url = pool_item(base_url(), namespace_, pool.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));

  // Held across both DELETEs so that no create_pool on the same namespace in this client runs
  // between them.
  NamespaceLifecycleGuard guard = co_await namespace_lifecycle_guard(namespace_);
  // Either may already be gone (404): that counts as deleted.
  auto deleted =
      co_await send_unit_crud(json_request(kResourceHeaders, "DELETE", url->href()), kDeletePool, {200, 202, 204, 404});
  // A failed pool delete returns here, so the namespace is not deleted while its pool may remain.
  if (!deleted) co_return std::unexpected(deny_pool_access(std::move(deleted.error()), namespace_));
  // delete_namespace treats 404 as success, so a namespace already gone still ends in success.
  auto namespace_deleted = co_await delete_namespace(namespace_);
  co_return denying_pool_access(std::move(namespace_deleted), namespace_);
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, get_pool,
                            "Reads the warm pool named name, which lives in the namespace of the same name.", "name")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_pools,
                            "Lists the warm pools of a namespace.", "namespace")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_pool,
                            "Creates the request's namespace unless it exists, then the warm pool of the same name in "
                            "it; returns once the gateway accepts the pool. When the pool cannot be created, a "
                            "namespace made by this call is deleted again. A 403 fails with PoolAccessDenied.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, update_pool,
                            "Updates a warm pool with a merge patch of the whole record; absent labels and absent "
                            "autoscaling are removed on the server. A 403 fails with PoolAccessDenied.",
                            "pool")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, reconcile_pool,
                            "Gives an existing warm pool the request's spec, keeping its metadata, or creates "
                            "namespace and pool when reading the pool answers 404 or 403.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, delete_pool,
                            "Deletes a warm pool, then its namespace; either one already gone counts as deleted. The "
                            "pool's metadata namespace and name must be equal. A 403 fails with PoolAccessDenied.",
                            "pool")

}  // namespace velmora::sdk
