// Module user_keys (operations of VelmoraClient): the calling user's API keys,
// client-credential pairs issued by the gateway. Only creating one returns its
// secret.
#include "boundary/async_export.h"
#include "sdk/src/client.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(user_keys)

namespace {

constexpr std::string_view kListOperation = "list user API keys";
constexpr std::string_view kCreateOperation = "create user API key";
constexpr std::string_view kDeleteOperation = "delete user API key";
constexpr std::string_view kEmptyId = "user API key id must not be empty";

constexpr uint16_t kOk = 200;
constexpr uint16_t kCreated = 201;
constexpr uint16_t kNoContent = 204;

}  // namespace

Outcome<std::vector<UserApiKey>> VelmoraClient::list_user_api_keys() const {
  HttpRequest get = json_request(kUserKeyHeaders, "GET", route(base_url(), kUserKeyCollection).href());
  auto listed = co_await send_json_crud<ListUserApiKeysResponse>(std::move(get), kListOperation, {kOk});
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  co_return std::move(listed->keys);
}

Outcome<NewUserApiKey> VelmoraClient::create_user_api_key(CreateUserApiKeyRequest request) const {
  // Name and scope are the gateway's to judge.
  auto body = to_json(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  HttpRequest post =
      json_request(kUserKeyHeaders, "POST", route(base_url(), kUserKeyCollection).href(), std::move(*body));
  co_return co_await send_json_crud<NewUserApiKey>(std::move(post), kCreateOperation, {kCreated});
}

Outcome<void> VelmoraClient::delete_user_api_key(std::string id) const {
  // An empty id would address the collection itself; an id of blanks is a
  // real (if odd) id and is sent.
  if (id.empty()) co_return std::unexpected(sdk_error::Configuration{std::string(kEmptyId)});
  auto url = user_key_item(base_url(), id);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await send_unit_crud(json_request(kUserKeyHeaders, "DELETE", url->href()), kDeleteOperation,
                                    {kNoContent});
}

VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_user_api_keys,
                            "Lists the calling user's API keys, without their secrets.")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_user_api_key,
                            "Creates a user API key; the result holds its secret, which no other call returns.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, delete_user_api_key,
                            "Deletes the user API key with this id.", "id")

}  // namespace velmora::sdk
