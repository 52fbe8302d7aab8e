/*
 * Builds the JSON requests the gateway modules send and turns value trees into request bodies.
 * json_request adds the headers a HeaderTable asks for. merge_patch_request builds on json_request
 * and then rewrites the content type; because it always passes a body, a content-type header is
 * always there to rewrite.
 */
#include "sdk/src/requests.h"

namespace velmora::sdk {

HttpRequest json_request(const HeaderTable& table, std::string method, std::string url,
                         std::optional<std::vector<uint8_t>> body) {
  std::vector<HttpHeader> headers;
  headers.reserve(3);  // room for the authorization the transport adds
  if (table.accept) headers.push_back({"accept", std::string(kJsonMediaType)});
  // With with_body, the header depends only on whether the optional holds a value, so an empty
  // body vector still gets a content type.
  if (table.content_type == HeaderTable::ContentType::always || body) {
    headers.push_back({"content-type", std::string(kJsonMediaType)});
  }
  return HttpRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

HttpRequest merge_patch_request(const HeaderTable& table, std::string url, std::vector<uint8_t> body) {
  HttpRequest request = json_request(table, "PATCH", std::move(url), std::move(body));
  for (auto& header : request.headers) {
    if (header.name == "content-type") header.value = std::string(kMergePatchMediaType);
  }
  return request;
}

std::expected<std::vector<uint8_t>, SdkError> to_json(const nlohmann::json& tree) {
  try {
    // dump() throws on strings that are not valid UTF-8; the catch below returns that failure as a
    // Body error instead of letting it escape.
    const std::string text = tree.dump();
    return std::vector<uint8_t>(text.begin(), text.end());
  } catch (const nlohmann::json::exception& failure) {
    return std::unexpected(sdk_error::Body{failure.what()});
  }
}

}  // namespace velmora::sdk
