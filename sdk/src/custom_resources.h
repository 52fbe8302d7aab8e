// What the template and pool operations share: the access-denied mapping of
// their writes, when a reconcile creates instead of updating, and the value
// tree of a merge patch.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.h"
#include "sdk/src/error.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

// A write's outcome, a 403 becoming PoolAccessDenied in namespace_.
template <class T>
std::expected<T, SdkError> denying_pool_access(std::expected<T, SdkError> outcome, std::string_view namespace_) {
  if (!outcome) return std::unexpected(deny_pool_access(std::move(outcome.error()), namespace_));
  return outcome;
}

// Whether a failed read tells reconcile to create the resource: a 404, or a
// 403 (the resource is not visible to the caller). Anything else is a failure.
inline bool read_calls_for_create(const SdkError& failure) {
  const auto* status = std::get_if<sdk_error::Status>(&failure);
  return status != nullptr && (status->status == 403 || status->status == 404);
}

// resource as the value tree of a merge patch: its JSON members, null where
// it writes null, objects in ascending key order. Body when it cannot be written.
template <class Resource>
std::expected<nlohmann::json, SdkError> merge_patch_tree(const Resource& resource) {
  auto tree = json::json_tree(resource);
  if (!tree) return std::unexpected(sdk_error::Body{std::move(tree.error().message)});
  return std::move(*tree);
}

}  // namespace velmora::sdk
