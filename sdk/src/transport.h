// Module transport: authenticated exchanges with the gateway. The transport
// owns the HttpClient, the gateway's origin and one token source (client
// credentials with a cached token, a static token, or the caller's provider);
// it attaches a bearer token to requests for the gateway's origin only, and
// repeats such a request once with a fresh token after a 401.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "boundary/object.h"
#include "platform/async/async_mutex.h"
#include "platform/async/task.h"
#include "platform/url/url.h"
#include "sdk/src/access_token_provider.h"
#include "sdk/src/error.h"
#include "sdk/src/http_client.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

using Instant = std::chrono::steady_clock::time_point;

// Where the transport reads the time. Token expiry is judged against it, so
// tests give the transport a clock they move by hand.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual Instant now() const noexcept = 0;
  // The process's steady clock.
  static std::shared_ptr<const MonotonicClock> steady();
};

// The scheme, host and port of a URL, for telling whether a request goes to
// the gateway.
struct Origin {
  std::string scheme;  // ASCII lower case
  std::string host;    // ASCII lower case, as the URL parser writes it
  uint16_t port = 0;   // the explicit port, else the scheme's default

  static std::expected<Origin, SdkError> from_url(std::string_view url);
  static std::expected<Origin, SdkError> of(const url::Url& url);
  bool operator==(const Origin&) const = default;
};

// An identity: every token obtained gets a new one, and copies of a token share it.
struct TokenGeneration {};

struct AccessToken {
  std::string value;
  std::optional<Instant> expires_at;  // absent: never expires
  std::shared_ptr<const TokenGeneration> generation;

  // Usable until 30 seconds before it expires.
  bool is_valid(Instant now) const noexcept;
};

inline constexpr std::chrono::seconds kTokenExpiryMargin{30};

// The operation a Status error of the gateway's answer carries until the
// request plumbing names it after the operation that sent it.
inline constexpr std::string_view kAuthenticatedRequest = "authenticated request";

class Transport {
 public:
  // Each takes the client's base_url as the constructor parsed it.
  // Client credentials fetched from token_url and cached.
  static std::expected<Transport, SdkError> with_client_credentials(const url::Url& base_url,
                                                                    const VelmoraConfiguration& configuration,
                                                                    ffi::Ref<HttpClient> http_client,
                                                                    std::shared_ptr<const MonotonicClock> clock);
  // A static token, trimmed; the emptiness check comes first.
  static std::expected<Transport, SdkError> with_access_token(const url::Url& base_url, std::string_view access_token,
                                                              ffi::Ref<HttpClient> http_client,
                                                              std::shared_ptr<const MonotonicClock> clock);
  // The caller's provider, asked on every request.
  static std::expected<Transport, SdkError> with_access_token_provider(const url::Url& base_url,
                                                                       ffi::Ref<AccessTokenProvider> provider,
                                                                       ffi::Ref<HttpClient> http_client,
                                                                       std::shared_ptr<const MonotonicClock> clock);

  // The one entry the rest of the library uses. Without passthrough, an
  // answer outside 200 to 299 is a Status error for "authenticated request";
  // with passthrough every answer is returned and a 401 is not retried.
  async::Task<std::expected<HttpResponse, SdkError>> execute_authenticated(HttpRequest request,
                                                                           bool passthrough) const;
  // The same, without the final status check.
  async::Task<std::expected<HttpResponse, SdkError>> execute_authenticated_response(HttpRequest request,
                                                                                    bool passthrough) const;

  async::Task<std::expected<AccessToken, SdkError>> access_token() const;
  async::Task<std::expected<AccessToken, SdkError>> provider_token(bool force_refresh) const;
  async::Task<std::expected<AccessToken, SdkError>> acquire_client_credentials_token() const;
  async::Task<std::expected<AccessToken, SdkError>> refresh_after_unauthorized(AccessToken rejected) const;
  // Hands the request to the HttpClient as it is.
  async::Task<std::expected<HttpResponse, SdkError>> execute_unchecked(HttpRequest request) const;

  bool is_same_origin(std::string_view url) const;
  static HttpRequest with_bearer(HttpRequest request, std::string_view token);
  static std::expected<HttpResponse, SdkError> finish_response(HttpResponse response);

  const Origin& origin() const noexcept { return origin_; }

 private:
  // The client-credentials cache: the lock is held across a token request,
  // so that concurrent callers share one.
  struct TokenCache {
    async::AsyncMutex lock;
    std::optional<AccessToken> token;
  };
  struct ClientCredentials {
    std::string token_url;
    std::string client_id;
    std::string client_secret;
    std::unique_ptr<TokenCache> cache;
  };
  struct StaticToken {
    std::string token;
  };
  struct Provider {
    ffi::Ref<AccessTokenProvider> provider;
  };
  using TokenSource = std::variant<ClientCredentials, StaticToken, Provider>;

  static std::expected<Transport, SdkError> make(const url::Url& base_url, TokenSource source,
                                                 ffi::Ref<HttpClient> http_client,
                                                 std::shared_ptr<const MonotonicClock> clock);
  Transport(Origin origin, std::string origin_prefix, TokenSource source, ffi::Ref<HttpClient> http_client,
            std::shared_ptr<const MonotonicClock> clock);

  Origin origin_;
  // How base_url's serialization begins up to its path ("https://host:port/"):
  // every URL formed under base_url begins so, which answers is_same_origin
  // without parsing it. Empty when no such shortcut applies.
  std::string origin_prefix_;
  TokenSource source_;
  ffi::Ref<HttpClient> http_client_;
  std::shared_ptr<const MonotonicClock> clock_;
};

}  // namespace velmora::sdk
