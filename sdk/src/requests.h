// The request plumbing every gateway operation shares: building JSON requests
// with its module's headers, writing bodies, and reading answers. Modules
// differ only in their header table; sending lives on VelmoraClient
// (send_allowed, send_json_crud, send_unit_crud).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

// Which JSON headers a module's requests carry, in the order "accept", then
// "content-type".
struct HeaderTable {
  enum class ContentType : uint8_t { always, with_body };
  bool accept = true;
  ContentType content_type = ContentType::always;
};
// Namespaces, templates, pools and claims: both headers, always.
inline constexpr HeaderTable kResourceHeaders{true, HeaderTable::ContentType::always};
// Signed service URLs: only the content type, always.
inline constexpr HeaderTable kSignedServiceUrlHeaders{false, HeaderTable::ContentType::always};
// User API keys: accept always, the content type only with a body.
inline constexpr HeaderTable kUserKeyHeaders{true, HeaderTable::ContentType::with_body};

inline constexpr std::string_view kJsonMediaType = "application/json";
inline constexpr std::string_view kMergePatchMediaType = "application/merge-patch+json";

// The statuses an operation treats as success (a few, fixed per operation).
class Accepted {
 public:
  // Not an initializer_list: its backing array would not survive being
  // copied into a coroutine frame with GCC 12.
  template <class... Codes>
    requires(sizeof...(Codes) >= 1 && sizeof...(Codes) <= 4)
  constexpr Accepted(Codes... codes) : codes_{static_cast<uint16_t>(codes)...}, count_(sizeof...(Codes)) {}
  constexpr bool contains(uint16_t status) const {
    return std::find(codes_.begin(), codes_.begin() + count_, status) != codes_.begin() + count_;
  }

 private:
  std::array<uint16_t, 4> codes_{};
  std::size_t count_ = 0;
};

// A request without timeout or response bound (the HttpClient's defaults).
HttpRequest json_request(const HeaderTable& headers, std::string method, std::string url,
                         std::optional<std::vector<uint8_t>> body = std::nullopt);
// A PATCH whose content type is a JSON merge patch.
HttpRequest merge_patch_request(const HeaderTable& headers, std::string url, std::vector<uint8_t> body);

// value as compact JSON; Body with the writer's message when it cannot be written.
template <class T>
std::expected<std::vector<uint8_t>, SdkError> to_json(const T& value) {
  auto text = json::write_json(value);
  if (!text) return std::unexpected(sdk_error::Body{std::move(text.error().message)});
  return std::vector<uint8_t>(text->begin(), text->end());
}
// A value tree as compact JSON, object keys in ascending order.
std::expected<std::vector<uint8_t>, SdkError> to_json(const nlohmann::json& tree);

// The body as one JSON value of type T; Body with the reader's message otherwise.
template <class T>
std::expected<T, SdkError> from_json(const std::vector<uint8_t>& body) {
  auto value = json::read_json<T>(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!value) return std::unexpected(sdk_error::Body{std::move(value.error().message)});
  return std::move(*value);
}

}  // namespace velmora::sdk
