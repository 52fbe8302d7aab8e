// The OAuth 2.0 token endpoint (client-credentials grant, HTTP Basic client
// authentication) and the bearer check of every gateway route.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "emulator/gateway_state.h"

namespace velmora::emulator {

namespace {

// The same realm appears in the Basic challenge of the token endpoint and in the Bearer challenge
// of every other route.
constexpr std::string_view kRealm = "velmora-gateway-emulator";

Reply oauth_error(int status, std::string_view error, std::string_view description) {
  Reply reply = json_reply(status, Json{{"error", error}, {"error_description", description}});
  reply.headers.emplace_back("Cache-Control", "no-store");
  // The Basic challenge is added only to 401 answers, which tell the client to resend with
  // credentials.
  if (status == 401) reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + std::string(kRealm) + "\"");
  return reply;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// Standard Base64 with padding; nothing when the text is not exactly that.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const bool valid = std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=';
  });
  if (!valid) return std::nullopt;
  // Padding only at the end, at most two characters of it.
  if (const auto pad = text.find('='); pad != std::string_view::npos &&
                                       (pad + 2 < text.size() || text.substr(pad).find_first_not_of('=') !=
                                                                     std::string_view::npos))
    return std::nullopt;
  std::string decoded(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock gives 3 bytes for every 4 characters, padding included, so one byte is removed
  // per '='; for example, 8 characters with one '=' give 6 − 1 = 5 bytes.
  decoded.resize(static_cast<std::size_t>(length) - static_cast<std::size_t>(std::ranges::count(text, '=')));
  return decoded;
}

bool same(std::string_view a, std::string_view b) {
  // Different lengths return at once; equal lengths are compared with CRYPTO_memcmp, whose time
  // does not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The client id of the "Basic" credentials when they belong to the gateway's
// own client or to a user API key.
std::optional<std::string> authenticated_client(const GatewayState& state, const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  if (!starts_with_ignoring_case(header, "Basic ")) return std::nullopt;
  std::string_view encoded = std::string_view(header).substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  const auto credentials = base64_decode(encoded);
  if (!credentials) return std::nullopt;
  // The split happens at the first colon, so a secret may contain colons but an id cannot.
  const auto colon = credentials->find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string_view id = std::string_view(*credentials).substr(0, colon);
  const std::string_view secret = std::string_view(*credentials).substr(colon + 1);
  // The gateway's own client is tried first, then each user key; the id that matched is returned.
  if (same(id, state.config.client_id) && same(secret, state.config.client_secret)) return std::string(id);
  for (const auto& [key_id, key] : state.user_keys) {
    if (same(id, key.client_id) && same(secret, key.client_secret)) return std::string(id);
  }
  return std::nullopt;
}

}  // namespace

TokenAnswer handle_token(GatewayState& state, const Call& call, TimePoint now) {
  if (call.method() != "POST") return {method_not_allowed("POST")};
  const auto client = authenticated_client(state, call.request);
  // Credentials are checked before the Content-Type and the body, so an unauthenticated caller
  // learns nothing about its form.
  if (!client) return {oauth_error(401, "invalid_client", "unknown client or wrong secret")};
  const std::string content_type = call.request.get_header_value("Content-Type");
  // This is a prefix match, so a parameter such as "; charset=..." after the media type is
  // accepted.
  if (!starts_with_ignoring_case(content_type, "application/x-www-form-urlencoded"))
    return {oauth_error(400, "invalid_request", "the body must be application/x-www-form-urlencoded")};
  const auto form = parse_form(call.request.body);
  if (!form) return {oauth_error(400, "invalid_request", "the body does not decode")};
  const auto grant = form_values(*form, "grant_type");
  // A grant_type that is missing or repeated is refused rather than taking one of the values.
  if (grant.size() != 1) return {oauth_error(400, "invalid_request", "give grant_type exactly once")};
  if (grant.front() != "client_credentials")
    return {oauth_error(400, "unsupported_grant_type", "only client_credentials is supported")};
  const std::string token = state.tokens.issue(*client, now, now + state.config.token_lifetime);
  Reply reply = json_reply(200, Json{{"access_token", token},
                                     {"token_type", "Bearer"},
                                     {"expires_in", state.config.token_lifetime.count()}});
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("Pragma", "no-cache");
  // The second member is set only on this success path.
  return {std::move(reply), true};
}

std::optional<Reply> check_bearer(const GatewayState& state, const Call& call, TimePoint now) {
  const std::string header = call.request.get_header_value("Authorization");
  const std::string challenge = "Bearer realm=\"" + std::string(kRealm) + "\"";
  if (!starts_with_ignoring_case(header, "Bearer ")) {
    Reply reply = status_error(401, "Unauthorized", "a bearer token is required");
    reply.headers.emplace_back("WWW-Authenticate", challenge);
    return reply;
  }
  std::string_view token = std::string_view(header).substr(7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  // A nullopt result lets the request through; the token has already had the leading spaces after
  // "Bearer" stripped.
  if (state.tokens.accepts(token, now)) return std::nullopt;
  Reply reply = status_error(401, "Unauthorized", "the bearer token is unknown or expired");
  reply.headers.emplace_back("WWW-Authenticate", challenge + ", error=\"invalid_token\"");
  return reply;
}

}  // namespace velmora::emulator
