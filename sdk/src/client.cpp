/*
 * Turns a caller's configuration into a VelmoraClient, and carries the request path every
 * operation shares and the per-namespace lifecycle locking. Each constructor validates its URLs
 * and poll settings, builds a Transport for its kind of credentials, and hands both to assemble.
 * At request time, execute_authenticated forwards to the transport, send_allowed decides which
 * status codes count as success and names failures after the caller's operation, and
 * send_json_crud and send_unit_crud build on it. Namespace locks live in a table of weak
 * references owned by the client; a guard holds one namespace's async mutex and, when destroyed,
 * unlocks it and prunes the table.
 */
#include "sdk/src/client.h"

#include "boundary/async_export.h"
#include "sdk/src/native_http_client.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {
namespace {

// Each fragment follows a field name, so a zero pool_poll_limit reads "pool_poll_limit must be
// greater than zero".
constexpr std::string_view kMustBeValidUrl = " must be a valid URL: ";
constexpr std::string_view kMustBeHttpUrl = " must be an absolute HTTP or HTTPS URL";
constexpr std::string_view kMustBePositive = " must be greater than zero";
constexpr std::string_view kBrowserOnly = "connect_browser_with_access_token is only available for wasm32 targets";

SdkError configuration_error(std::string reason) { return sdk_error::Configuration{std::move(reason)}; }

// The four poll settings, checked in this order; the first that is 0 fails.
std::expected<void, SdkError> check_poll_settings(uint64_t pool_poll_interval_ms, uint32_t pool_poll_limit,
                                                  uint64_t claim_poll_interval_ms, uint32_t claim_poll_limit) {
  // Both intervals come before both limits, so with pool_poll_limit and claim_poll_interval_ms
  // both 0 the error names claim_poll_interval_ms.
  const std::pair<std::string_view, bool> settings[] = {
      {"pool_poll_interval_ms", pool_poll_interval_ms == 0},
      {"claim_poll_interval_ms", claim_poll_interval_ms == 0},
      {"pool_poll_limit", pool_poll_limit == 0},
      {"claim_poll_limit", claim_poll_limit == 0},
  };
  for (const auto& [name, zero] : settings) {
    // Only the first zero setting is reported; the caller sees one error even when several
    // settings are 0.
    if (zero) return std::unexpected(configuration_error(std::string(name) + std::string(kMustBePositive)));
  }
  return {};
}

// A failed transport's error passes through unchanged. Only the claim poll settings reach the
// client; the pool settings are validated but not passed on here.
ClientResult assemble(url::Url base_url, std::expected<Transport, SdkError> transport, uint64_t claim_poll_interval_ms,
                      uint32_t claim_poll_limit) {
  if (!transport) return std::unexpected(std::move(transport.error()));
  return ffi::make_ref<VelmoraClient>(std::move(base_url), std::move(*transport), claim_poll_interval_ms,
                                      claim_poll_limit);
}

// The exported constructors: the clock is always the steady clock.
ClientResult export_connect(VelmoraConfiguration configuration, ffi::Ref<HttpClient> http_client) {
  // The exported signatures have no clock parameter, so the default argument declared with connect
  // supplies it.
  return connect(std::move(configuration), std::move(http_client));
}
ClientResult export_connect_with_access_token(VelmoraTokenProviderConfiguration configuration, std::string access_token,
                                              ffi::Ref<HttpClient> http_client) {
  return connect_with_access_token(std::move(configuration), std::move(access_token), std::move(http_client));
}
ClientResult export_connect_with_access_token_provider(VelmoraTokenProviderConfiguration configuration,
                                                       ffi::Ref<AccessTokenProvider> token_provider,
                                                       ffi::Ref<HttpClient> http_client) {
  return connect_with_access_token_provider(std::move(configuration), std::move(token_provider),
                                            std::move(http_client));
}

// The built-in client is set up before anything is validated.
ClientResult connect_with_native_http_client(VelmoraConfiguration configuration) {
  // A failing NativeHttpClient::create returns its own error, so a bad configuration goes
  // unreported until the built-in client can be created.
  auto native = NativeHttpClient::create();
  if (!native) return std::unexpected(std::move(native.error()));
  return connect(std::move(configuration), std::move(*native));
}
ClientResult connect_with_access_token_and_native_http_client(VelmoraTokenProviderConfiguration configuration,
                                                              std::string access_token) {
  auto native = NativeHttpClient::create();
  if (!native) return std::unexpected(std::move(native.error()));
  return connect_with_access_token(std::move(configuration), std::move(access_token), std::move(*native));
}
ClientResult connect_with_access_token_provider_and_native_http_client(
    VelmoraTokenProviderConfiguration configuration, ffi::Ref<AccessTokenProvider> token_provider) {
  auto native = NativeHttpClient::create();
  if (!native) return std::unexpected(std::move(native.error()));
  return connect_with_access_token_provider(std::move(configuration), std::move(token_provider), std::move(*native));
}

// Serves a browser build; in a shared library it only refuses.
ClientResult connect_browser_with_access_token(VelmoraTokenProviderConfiguration, std::string) {
  // Both parameters are ignored; every call fails with the same Configuration error.
  return std::unexpected(configuration_error(std::string(kBrowserOnly)));
}

}  // namespace

std::expected<url::Url, SdkError> parse_http_url(std::string_view field, std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) {
    return std::unexpected(
        configuration_error(std::string(field) + std::string(kMustBeValidUrl) + std::string(url::message(parsed.error()))));
  }
  if ((parsed->scheme() != "http" && parsed->scheme() != "https") || !parsed->has_host()) {
    return std::unexpected(configuration_error(std::string(field) + std::string(kMustBeHttpUrl)));
  }
  return std::move(*parsed);
}

// The base_url is checked before the poll settings, so an invalid base_url hides any zero poll
// setting. This configuration has no token_url to check.
std::expected<url::Url, SdkError> check_token_provider_configuration(const VelmoraTokenProviderConfiguration& c) {
  auto base_url = parse_http_url("base_url", c.base_url);
  if (!base_url) return base_url;
  if (auto valid = check_poll_settings(c.pool_poll_interval_ms, c.pool_poll_limit, c.claim_poll_interval_ms,
                                       c.claim_poll_limit);
      !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return base_url;
}

// base_url is parsed once, here, and handed down to the transport and the client.
ClientResult connect(VelmoraConfiguration configuration, ffi::Ref<HttpClient> http_client,
                     std::shared_ptr<const MonotonicClock> clock) {
  const auto& c = configuration;
  // The order is token_url, base_url, then poll settings, and the first failure wins. The parsed
  // token_url is discarded; only its validity matters here, and the transport receives the whole
  // configuration.
  if (auto valid = parse_http_url("token_url", c.token_url); !valid) return std::unexpected(valid.error());
  auto base_url = parse_http_url("base_url", c.base_url);
  if (!base_url) return std::unexpected(std::move(base_url.error()));
  if (auto valid = check_poll_settings(c.pool_poll_interval_ms, c.pool_poll_limit, c.claim_poll_interval_ms,
                                       c.claim_poll_limit);
      !valid) {
    return std::unexpected(valid.error());
  }
  // The transport is built from *base_url before assemble moves it into the client, so these two
  // steps must stay in this order.
  auto transport = Transport::with_client_credentials(*base_url, configuration, std::move(http_client), std::move(clock));
  return assemble(std::move(*base_url), std::move(transport), c.claim_poll_interval_ms, c.claim_poll_limit);
}

ClientResult connect_with_access_token(VelmoraTokenProviderConfiguration configuration, std::string access_token,
                                       ffi::Ref<HttpClient> http_client, std::shared_ptr<const MonotonicClock> clock) {
  auto base_url = check_token_provider_configuration(configuration);
  if (!base_url) return std::unexpected(std::move(base_url.error()));
  auto transport = Transport::with_access_token(*base_url, access_token, std::move(http_client), std::move(clock));
  return assemble(std::move(*base_url), std::move(transport), configuration.claim_poll_interval_ms,
                  configuration.claim_poll_limit);
}

ClientResult connect_with_access_token_provider(VelmoraTokenProviderConfiguration configuration,
                                                ffi::Ref<AccessTokenProvider> token_provider,
                                                ffi::Ref<HttpClient> http_client,
                                                std::shared_ptr<const MonotonicClock> clock) {
  auto base_url = check_token_provider_configuration(configuration);
  if (!base_url) return std::unexpected(std::move(base_url.error()));
  auto transport = Transport::with_access_token_provider(*base_url, std::move(token_provider), std::move(http_client),
                                                         std::move(clock));
  return assemble(std::move(*base_url), std::move(transport), configuration.claim_poll_interval_ms,
                  configuration.claim_poll_limit);
}

// The locks_ member is initialised in the header to a fresh table for each client. Two clients
// therefore never share namespace locks, even for the same namespace.
VelmoraClient::VelmoraClient(url::Url base_url, Transport transport, uint64_t claim_poll_interval_ms,
                             uint32_t claim_poll_limit) noexcept
    : base_url_(std::move(base_url)),
      transport_(std::move(transport)),
      claim_poll_interval_ms_(claim_poll_interval_ms),
      claim_poll_limit_(claim_poll_limit) {}

Outcome<HttpResponse> VelmoraClient::execute_authenticated(HttpRequest request) const {
  co_return co_await transport_.execute_authenticated(std::move(request), false);
}

Outcome<HttpResponse> VelmoraClient::send_allowed(HttpRequest request, std::string_view operation,
                                                  Accepted accepted) const {
  // A transport answer that succeeded is still filtered. If accepted holds only 201 and the
  // gateway answers 200, the result is a Status error with the operation name and the bounded
  // body.
  auto answer = co_await execute_authenticated(std::move(request));
  if (answer) {
    if (accepted.contains(answer->status)) co_return std::move(answer);
    co_return std::unexpected(sdk_error::Status{std::string(operation), answer->status, bounded_body(answer->body)});
  }
  // Only the gateway's own answer is judged here: a Status of the token
  // endpoint ("acquire OAuth token") is a failure whatever its code.
  auto* status = std::get_if<sdk_error::Status>(&answer.error());
  // Errors other than Status, and a Status recorded under any other operation name, are returned
  // untouched.
  if (status == nullptr || status->operation != kAuthenticatedRequest) co_return std::move(answer);
  // For example, if accepted contains 404 and the gateway answered 404, the caller gets a
  // successful HttpResponse with status 404 and no headers.
  if (accepted.contains(status->status)) {
    // Only the bounded body survived the transport's status check.
    co_return HttpResponse{status->status, {}, std::vector<uint8_t>(status->body.begin(), status->body.end())};
  }
  // A rejected gateway status keeps its code and bounded body but carries the caller's operation
  // name instead of the generic one.
  status->operation = std::string(operation);
  co_return std::move(answer);
}

Outcome<void> VelmoraClient::send_unit_crud(HttpRequest request, std::string_view operation, Accepted accepted) const {
  // The body of an accepted answer is dropped; only success or the error matters to callers of
  // unit operations.
  auto response = co_await send_allowed(std::move(request), operation, accepted);
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return std::expected<void, SdkError>{};
}

// The namespace lifecycle guard.

std::shared_ptr<async::AsyncMutex> NamespaceLifecycleLocks::lock_for(const std::string& namespace_) {
  // Every call drops expired entries first, so the table holds only namespaces whose lock still
  // has a holder or waiter. The cost is a scan of the whole table under the mutex.
  std::lock_guard lock(mutex_);
  std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
  // operator[] inserts an empty weak_ptr for an unseen namespace. Locking that yields null, so a
  // fresh mutex is made and stored. A live entry is shared instead, which is what serialises
  // callers of the same namespace.
  auto& entry = locks_[namespace_];
  if (auto existing = entry.lock()) return existing;
  auto fresh = std::make_shared<async::AsyncMutex>();
  entry = fresh;
  return fresh;
}

void NamespaceLifecycleLocks::release(const std::string& namespace_, const std::shared_ptr<async::AsyncMutex>& lock) {
  std::lock_guard lock_table(mutex_);
  // Every holder and waiter owns a reference, and new ones come only through
  // this table: with the table locked, a count of one means nobody else.
  if (lock.use_count() != 1) return;
  // The entry is erased only if it still points at this very mutex, so another lock under the same
  // name is never removed.
  auto found = locks_.find(namespace_);
  if (found != locks_.end() && found->second.lock() == lock) locks_.erase(found);
}

std::size_t NamespaceLifecycleLocks::size() const {
  std::lock_guard lock(mutex_);
  return locks_.size();
}

NamespaceLifecycleGuard::NamespaceLifecycleGuard(std::string namespace_, std::shared_ptr<async::AsyncMutex> lock,
                                                 std::shared_ptr<NamespaceLifecycleLocks> locks,
                                                 async::AsyncMutex::Guard held) noexcept
    : namespace_(std::move(namespace_)), lock_(std::move(lock)), locks_(std::move(locks)), held_(std::move(held)) {}

NamespaceLifecycleGuard::~NamespaceLifecycleGuard() {
  // Unlock before consulting the table, so a waiter is handed the mutex. Any remaining waiter
  // still owns a reference, which keeps use_count above one and the entry in place.
  if (!locks_) return;  // moved from
  held_.release();
  locks_->release(namespace_, lock_);
}

async::Task<NamespaceLifecycleGuard> VelmoraClient::namespace_lifecycle_guard(std::string namespace_) const {
  // The guard takes its own reference to the table, so the table stays alive until the last guard
  // is destroyed, even if the client goes first.
  std::shared_ptr<NamespaceLifecycleLocks> locks = locks_;
  std::shared_ptr<async::AsyncMutex> lock = locks->lock_for(namespace_);
  // A task destroyed while it waits here leaves the queue and drops its reference.
  async::AsyncMutex::Guard held = co_await lock->lock();
  // The reference to the mutex moves into the guard, which the locks' release check counts on.
  co_return NamespaceLifecycleGuard(std::move(namespace_), std::move(lock), std::move(locks), std::move(held));
}

// This registers the object and its seven constructors. Three of them go through the export_
// wrappers that drop the clock parameter, and the quoted strings are the exported descriptions.
VELMORA_EXPORT_OBJECT(velmora_sdk, VelmoraClient, velmoraclient)
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect, &export_connect,
                           "Connects with client credentials through the caller's HttpClient.", "configuration",
                           "http_client")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect_with_native_http_client,
                           &connect_with_native_http_client,
                           "Connects with client credentials through the built-in HTTP client.", "configuration")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect_with_access_token,
                           &export_connect_with_access_token,
                           "Connects with a static bearer token through the caller's HttpClient.", "configuration",
                           "access_token", "http_client")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect_with_access_token_and_native_http_client,
                           &connect_with_access_token_and_native_http_client,
                           "Connects with a static bearer token through the built-in HTTP client.", "configuration",
                           "access_token")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect_with_access_token_provider,
                           &export_connect_with_access_token_provider,
                           "Connects with the caller's token provider through the caller's HttpClient.",
                           "configuration", "token_provider", "http_client")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient,
                           connect_with_access_token_provider_and_native_http_client,
                           &connect_with_access_token_provider_and_native_http_client,
                           "Connects with the caller's token provider through the built-in HTTP client.",
                           "configuration", "token_provider")
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk, VelmoraClient, velmoraclient, connect_browser_with_access_token,
                           &connect_browser_with_access_token,
                           "Serves browser builds; in this build it always fails with Configuration.",
                           "configuration", "access_token")

}  // namespace velmora::sdk
