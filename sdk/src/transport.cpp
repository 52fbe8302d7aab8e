/*
 * Carries out authenticated exchanges: make turns base_url into an Origin and a prefix string, and
 * execute_authenticated sends each request, adding a bearer token only when the URL has the
 * gateway's origin. The token comes from access_token according to the source variant: a static
 * token as it is, the provider's token on every call, or a client-credentials token fetched by a
 * form POST and cached under an async lock. A 401 leads to refresh_after_unauthorized, which uses
 * the token's generation to tell whether the cache still holds the rejected token, and then to one
 * repeat of the request. The clock given at construction decides token expiry.
 */
#include "sdk/src/transport.h"

#include <openssl/evp.h>

#include "boundary/json_forms_impl.h"
#include "platform/text/ascii.h"
#include "platform/text/whitespace.h"
#include "platform/url/url.h"

namespace velmora::sdk {

// The token endpoint's answer: {"access_token": ..., "expires_in": ...}, other
// members ignored, or the two values as an array in that order.
struct TokenResponse {
  std::string access_token;
  uint64_t expires_in = 0;
};
// Binds each member to its key for the object shape.
VELMORA_INTERNAL_RECORD(TokenResponse, VELMORA_FIELD(access_token).json("access_token"),
                        VELMORA_FIELD(expires_in).json("expires_in"))

// The same two members, accepted in either shape.
struct TokenResponseText {
  // The wrapper gives JsonForm a type of its own to specialize below, so the array shape is read
  // there while the object shape is left to TokenResponse's form.
  TokenResponse value;
};

}  // namespace velmora::sdk

namespace velmora::json {

// Anything but an array goes to TokenResponse's form. An array is read by position: the token,
// then expires_in. For example, ["abc"] fails at its end with "invalid length 1, expected struct
// TokenResponse with 2 elements", and ["abc", 60, 0] fails at its third element with "invalid
// length 3, expected 2 elements".
template <>
struct JsonForm<sdk::TokenResponseText> {
  template <class Node>
  static sdk::TokenResponseText read(const Node& node) {
    if (node.kind() != JsonKind::array) return {JsonForm<sdk::TokenResponse>::read(node)};
    sdk::TokenResponseText out;
    std::size_t count = 0;
    node.for_each_element([&](const Node& element) {
      if (count == 0) out.value.access_token = JsonForm<std::string>::read(element);
      if (count == 1) out.value.expires_in = JsonForm<uint64_t>::read(element);
      if (count >= 2) element.fail("invalid length " + std::to_string(count + 1) + ", expected 2 elements");
      ++count;
    });
    if (count < 2) {
      node.fail_at_end("invalid length " + std::to_string(count) + ", expected struct TokenResponse with 2 elements");
    }
    return out;
  }
};

// Explicit instantiations, so read_json for this type is compiled here, where the specialization
// above is visible.
template std::expected<sdk::TokenResponseText, JsonError> read_json<sdk::TokenResponseText>(std::string_view);
template std::expected<sdk::TokenResponseText, JsonError> read_json_located<sdk::TokenResponseText>(
    std::string_view);

}  // namespace velmora::json

namespace velmora::sdk {
namespace {

constexpr uint16_t kUnauthorized = 401;
constexpr std::string_view kAcquireToken = "acquire OAuth token";
constexpr std::string_view kGrantBody = "grant_type=client_credentials";

constexpr std::string_view kInvalidOriginUrl = "URL must be valid for origin comparison: ";
constexpr std::string_view kOriginWithoutHost = "URL must include a host for origin comparison";
constexpr std::string_view kOriginWithoutPort = "URL must have an effective port for origin comparison";
constexpr std::string_view kEmptyStaticToken = "access token must not be empty";
constexpr std::string_view kProviderFailed = "access token unavailable: ";
constexpr std::string_view kEmptyProviderToken = "access-token provider returned an empty token";
constexpr std::string_view kEmptyOAuthToken = "OAuth response access_token must not be empty";
constexpr std::string_view kStaticTokenRejected =
    "static access token was rejected; create a new client with a fresh token";

class SteadyClock final : public MonotonicClock {
 public:
  Instant now() const noexcept override { return std::chrono::steady_clock::now(); }
};

SdkError token_error(std::string_view reason) { return sdk_error::Token{std::string(reason)}; }

// EVP_EncodeBlock writes four characters for each started group of three bytes, padded, plus a
// terminating NUL, and returns the count without the NUL. For the 9 bytes of "id:secret" the
// buffer is 4 * 3 + 1 = 13 and is cut to 12.
std::string base64(std::string_view text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The start of an http(s) URL's serialization up to its path: scheme, "//",
// user information, host and port, then "/". Such a prefix fixes the origin.
std::string serialized_origin_prefix(const url::Url& url) {
  // Other schemes get no prefix, so is_same_origin always parses their URLs.
  if (url.scheme() != "http" && url.scheme() != "https") return {};
  std::string prefix = url.protocol() + "//";
  // User information is part of the serialization, so the prefix must carry it to match URLs built
  // from base_url.
  if (!url.username().empty() || !url.password().empty()) {
    prefix += url.username();
    if (!url.password().empty()) prefix += ":" + std::string(url.password());
    prefix += "@";
  }
  return prefix + url.host() + "/";
}

// A new object each time; its address is the generation that refresh_after_unauthorized compares.
std::shared_ptr<const TokenGeneration> new_generation() { return std::make_shared<const TokenGeneration>(); }

// now + seconds, or now itself when the sum cannot be represented.
Instant expiry_after(Instant now, uint64_t seconds) {
  // Seconds left before the clock's largest value. When expires_in does not fit, the token expires
  // at once, so the next access_token call fetches another instead of keeping this one forever.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - now).count();
  if (room < 0 || seconds > static_cast<uint64_t>(room)) return now;
  return now + std::chrono::seconds(static_cast<int64_t>(seconds));
}

}  // namespace

std::shared_ptr<const MonotonicClock> MonotonicClock::steady() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

std::expected<Origin, SdkError> Origin::from_url(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) {
    return std::unexpected(sdk_error::Configuration{std::string(kInvalidOriginUrl) + std::string(url::message(parsed.error()))});
  }
  return of(*parsed);
}

std::expected<Origin, SdkError> Origin::of(const url::Url& url) {
  // A URL without a host, or with an empty one, has no origin to compare.
  if (!url.has_host() || url.host_kind() == url::HostKind::empty) {
    return std::unexpected(sdk_error::Configuration{std::string(kOriginWithoutHost)});
  }
  const std::optional<uint16_t> port = url.port_or_default();
  if (!port) return std::unexpected(sdk_error::Configuration{std::string(kOriginWithoutPort)});
  return Origin{text::lower_ascii(url.scheme()), text::lower_ascii(url.hostname()), *port};
}

bool AccessToken::is_valid(Instant now) const noexcept {
  if (!expires_at) return true;
  // Subtracting the margin from an expiry within 30 seconds of the clock's lowest value would
  // underflow, so such a token is treated as expired.
  if (*expires_at < Instant::min() + kTokenExpiryMargin) return false;
  // For example, a token expiring at t = 100 s is valid until now reaches 70 s.
  return now < *expires_at - kTokenExpiryMargin;
}

Transport::Transport(Origin origin, std::string origin_prefix, TokenSource source, ffi::Ref<HttpClient> http_client,
                     std::shared_ptr<const MonotonicClock> clock)
    : origin_(std::move(origin)),
      origin_prefix_(std::move(origin_prefix)),
      source_(std::move(source)),
      http_client_(std::move(http_client)),
      clock_(std::move(clock)) {}

std::expected<Transport, SdkError> Transport::make(const url::Url& base_url, TokenSource source,
                                                   ffi::Ref<HttpClient> http_client,
                                                   std::shared_ptr<const MonotonicClock> clock) {
  auto origin = Origin::of(base_url);
  if (!origin) return std::unexpected(std::move(origin.error()));
  return Transport(std::move(*origin), serialized_origin_prefix(base_url), std::move(source), std::move(http_client),
                   std::move(clock));
}

std::expected<Transport, SdkError> Transport::with_client_credentials(const url::Url& base_url,
                                                                      const VelmoraConfiguration& configuration,
                                                                      ffi::Ref<HttpClient> http_client,
                                                                      std::shared_ptr<const MonotonicClock> clock) {
  // The cache sits behind a unique_ptr, so its lock and token keep their address when the
  // Transport moves.
  ClientCredentials source{configuration.token_url, configuration.credentials->client_id(),
                           configuration.credentials->client_secret(), std::make_unique<TokenCache>()};
  return make(base_url, std::move(source), std::move(http_client), std::move(clock));
}

std::expected<Transport, SdkError> Transport::with_access_token(const url::Url& base_url,
                                                                std::string_view access_token,
                                                                ffi::Ref<HttpClient> http_client,
                                                                std::shared_ptr<const MonotonicClock> clock) {
  // Trimmed first, so a token of only white space fails as empty.
  const std::string_view token = text::trim_whitespace(access_token);
  if (token.empty()) return std::unexpected(token_error(kEmptyStaticToken));
  return make(base_url, StaticToken{std::string(token)}, std::move(http_client), std::move(clock));
}

std::expected<Transport, SdkError> Transport::with_access_token_provider(const url::Url& base_url,
                                                                         ffi::Ref<AccessTokenProvider> provider,
                                                                         ffi::Ref<HttpClient> http_client,
                                                                         std::shared_ptr<const MonotonicClock> clock) {
  // The provider's tokens are checked on each call, in provider_token, not here.
  return make(base_url, Provider{std::move(provider)}, std::move(http_client), std::move(clock));
}

bool Transport::is_same_origin(std::string_view url) const {
  // Fast path: a URL that starts with the prefix shares the origin. Otherwise the URL is parsed,
  // and one that fails to parse counts as another origin and so gets no token.
  if (!origin_prefix_.empty() && url.starts_with(origin_prefix_)) return true;
  auto origin = Origin::from_url(url);
  return origin && *origin == origin_;
}

HttpRequest Transport::with_bearer(HttpRequest request, std::string_view token) {
  // Any authorization header, in any letter case, is dropped first, so the request carries exactly
  // one.
  std::erase_if(request.headers, [](const HttpHeader& h) { return text::equals_ignoring_ascii_case(h.name, "authorization"); });
  request.headers.push_back(HttpHeader{"authorization", "Bearer " + std::string(token)});
  return request;
}

std::expected<HttpResponse, SdkError> Transport::finish_response(HttpResponse response) {
  if (response.status >= 200 && response.status <= 299) return response;
  // A non-2xx answer becomes a Status error with a bounded copy of the body.
  return std::unexpected(sdk_error::Status{std::string(kAuthenticatedRequest), response.status, bounded_body(response.body)});
}

async::Task<std::expected<HttpResponse, SdkError>> Transport::execute_unchecked(HttpRequest request) const {
  auto answer = co_await http_client_->execute(std::move(request));
  if (!answer) co_return std::unexpected(sdk_error::Transport{std::get<http_error::Transport>(answer.error()).reason});
  co_return std::move(*answer);
}

async::Task<std::expected<AccessToken, SdkError>> Transport::acquire_client_credentials_token() const {
  const auto& credentials = std::get<ClientCredentials>(source_);
  // A client-credentials grant with a form body and Basic authentication of
  // "client_id:client_secret". It goes through execute_unchecked, so it carries no bearer and a
  // 401 is not retried.
  HttpRequest request{
      .method = "POST",
      .url = credentials.token_url,
      .headers = {{"accept", "application/json"},
                  {"content-type", "application/x-www-form-urlencoded"},
                  {"authorization", "Basic " + base64(credentials.client_id + ":" + credentials.client_secret)}},
      .body = std::vector<uint8_t>(kGrantBody.begin(), kGrantBody.end()),
  };
  auto answer = co_await execute_unchecked(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(sdk_error::Status{std::string(kAcquireToken), answer->status, bounded_body(answer->body)});
  }
  const std::string_view text(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
  auto parsed = json::read_json<TokenResponseText>(text);
  // A body in neither shape becomes a Token error with the parser's message.
  if (!parsed) co_return std::unexpected(token_error(parsed.error().message));
  TokenResponse& token = parsed->value;
  if (token.access_token.empty()) co_return std::unexpected(token_error(kEmptyOAuthToken));
  const Instant now = clock_->now();
  // Expiry counts from the clock after the answer arrives: an expires_in of 3600 leaves the token
  // usable for 3570 s.
  co_return AccessToken{std::move(token.access_token), expiry_after(now, token.expires_in), new_generation()};
}

async::Task<std::expected<AccessToken, SdkError>> Transport::provider_token(bool force_refresh) const {
  const auto& provider = std::get<Provider>(source_).provider;
  // force_refresh is passed to the provider unchanged: false from access_token, true after a 401.
  auto supplied = co_await provider->get_access_token(force_refresh);
  if (!supplied) {
    co_return std::unexpected(token_error(std::string(kProviderFailed) +
                                          std::get<access_token_provider_error::Failed>(supplied.error()).reason));
  }
  const std::string_view token = text::trim_whitespace(*supplied);
  if (token.empty()) co_return std::unexpected(token_error(kEmptyProviderToken));
  // Expiring at once: a provider's token is never served from a cache here.
  co_return AccessToken{std::string(token), clock_->now(), new_generation()};
}

async::Task<std::expected<AccessToken, SdkError>> Transport::access_token() const {
  if (const auto* source = std::get_if<StaticToken>(&source_)) {
    // A static token has no expiry and gets a new generation on each call.
    co_return AccessToken{source->token, std::nullopt, new_generation()};
  }
  if (std::holds_alternative<Provider>(source_)) co_return co_await provider_token(false);

  TokenCache& cache = *std::get<ClientCredentials>(source_).cache;
  // Held until the fetch completes, so callers that arrive meanwhile wait and then find the fresh
  // token in the cache.
  auto held = co_await cache.lock.lock();
  if (cache.token && cache.token->is_valid(clock_->now())) co_return *cache.token;
  auto fresh = co_await acquire_client_credentials_token();
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  // Only a successful fetch is cached; a failure leaves the old entry in place.
  cache.token = *fresh;
  co_return std::move(*fresh);
}

async::Task<std::expected<AccessToken, SdkError>> Transport::refresh_after_unauthorized(AccessToken rejected) const {
  // A static token cannot be replaced, so a 401 for it ends in a Token error.
  if (std::holds_alternative<StaticToken>(source_)) co_return std::unexpected(token_error(kStaticTokenRejected));
  if (std::holds_alternative<Provider>(source_)) co_return co_await provider_token(true);

  TokenCache& cache = *std::get<ClientCredentials>(source_).cache;
  auto held = co_await cache.lock.lock();
  // If the cache still holds the rejected token, it is dropped and a new one fetched. A different
  // token that is still valid is returned without a fetch. An empty cache or an expired token also
  // leads to a fetch.
  if (cache.token && cache.token->generation == rejected.generation) {
    cache.token.reset();
  } else if (cache.token && cache.token->is_valid(clock_->now())) {
    co_return *cache.token;  // another request refreshed it already
  }
  auto fresh = co_await acquire_client_credentials_token();
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  cache.token = *fresh;
  co_return std::move(*fresh);
}

async::Task<std::expected<HttpResponse, SdkError>> Transport::execute_authenticated_response(HttpRequest request,
                                                                                             bool passthrough) const {
  // Requests to any other origin go out unchanged, with no token and no retry.
  if (!is_same_origin(request.url)) co_return co_await execute_unchecked(std::move(request));
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(std::move(token.error()));
  // Passthrough sends once and returns any answer, a 401 included.
  if (passthrough) co_return co_await execute_unchecked(with_bearer(std::move(request), token->value));

  // The request is kept for the one repetition a 401 may call for.
  auto answer = co_await execute_unchecked(with_bearer(request, token->value));
  // Only a 401 answer leads on; a transport error or any other status is returned as it is. The
  // repeat's answer is returned whatever its status, so there is at most one retry.
  if (!answer || answer->status != kUnauthorized) co_return std::move(answer);
  auto replacement = co_await refresh_after_unauthorized(std::move(*token));
  if (!replacement) co_return std::unexpected(std::move(replacement.error()));
  co_return co_await execute_unchecked(with_bearer(std::move(request), replacement->value));
}

async::Task<std::expected<HttpResponse, SdkError>> Transport::execute_authenticated(HttpRequest request,
                                                                                    bool passthrough) const {
  auto answer = co_await execute_authenticated_response(std::move(request), passthrough);
  // Errors and passthrough answers are returned without the status check.
  if (!answer || passthrough) co_return std::move(answer);
  co_return finish_response(std::move(*answer));
}

}  // namespace velmora::sdk
