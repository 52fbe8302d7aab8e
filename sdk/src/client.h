// Module client: VelmoraClient, its seven constructors, the request plumbing
// every operation sends through, and the namespace lifecycle guard. The
// operations themselves are defined in their modules (namespaces, templates,
// pools, claims, services, signed_service_urls, user_keys).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boundary/object.h"
#include "platform/async/async_mutex.h"
#include "platform/async/task.h"
#include "platform/url/url.h"
#include "sdk/src/access_token_provider.h"
#include "sdk/src/error.h"
#include "sdk/src/http_client.h"
#include "sdk/src/requests.h"
#include "sdk/src/transport.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

template <class T>
using Outcome = async::Task<std::expected<T, SdkError>>;

// The client's table of per-namespace locks: each namespace's FIFO lock lives
// only while some guard holds or waits for it.
class NamespaceLifecycleLocks {
 public:
  // The namespace's lock, made when nobody holds or waits for one; prunes
  // entries whose lock is gone.
  std::shared_ptr<async::AsyncMutex> lock_for(const std::string& namespace_);
  // Forgets the namespace's entry when it still names lock and the caller's
  // reference is the last one.
  void release(const std::string& namespace_, const std::shared_ptr<async::AsyncMutex>& lock);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // held only for a lookup, an insert or a removal; never across a wait
  std::unordered_map<std::string, std::weak_ptr<async::AsyncMutex>> locks_;
};

// Holds the lifecycle lock of one namespace; dropping it releases the lock to
// the next waiter and prunes the table.
class NamespaceLifecycleGuard {
 public:
  NamespaceLifecycleGuard(std::string namespace_, std::shared_ptr<async::AsyncMutex> lock,
                          std::shared_ptr<NamespaceLifecycleLocks> locks, async::AsyncMutex::Guard held) noexcept;
  NamespaceLifecycleGuard(NamespaceLifecycleGuard&&) noexcept = default;
  NamespaceLifecycleGuard& operator=(NamespaceLifecycleGuard&&) = delete;
  ~NamespaceLifecycleGuard();

 private:
  std::string namespace_;
  std::shared_ptr<async::AsyncMutex> lock_;
  std::shared_ptr<NamespaceLifecycleLocks> locks_;
  async::AsyncMutex::Guard held_;
};

class VelmoraClient final : public ffi::Object {
 public:
  VelmoraClient(url::Url base_url, Transport transport, uint64_t claim_poll_interval_ms,
                uint32_t claim_poll_limit) noexcept;

  const url::Url& base_url() const noexcept { return base_url_; }
  const Transport& transport() const noexcept { return transport_; }
  uint64_t claim_poll_interval_ms() const noexcept { return claim_poll_interval_ms_; }
  uint32_t claim_poll_limit() const noexcept { return claim_poll_limit_; }
  const std::shared_ptr<NamespaceLifecycleLocks>& namespace_lifecycle_locks() const noexcept { return locks_; }

  // The request plumbing. Every final status outside 200 to 299 comes back
  // from execute_authenticated as Status "authenticated request";
  // send_allowed relabels it with the operation's name and lets through
  // exactly the accepted statuses (an accepted non-2xx answer carries the
  // bounded body only).
  Outcome<HttpResponse> execute_authenticated(HttpRequest request) const;
  Outcome<HttpResponse> send_allowed(HttpRequest request, std::string_view operation, Accepted accepted) const;
  template <class T>
  Outcome<T> send_json_crud(HttpRequest request, std::string_view operation, Accepted accepted) const {
    auto response = co_await send_allowed(std::move(request), operation, accepted);
    if (!response) co_return std::unexpected(std::move(response.error()));
    co_return from_json<T>(response->body);
  }
  Outcome<void> send_unit_crud(HttpRequest request, std::string_view operation, Accepted accepted) const;

  // The namespace lifecycle guard: granted in the order asked for; never fails.
  async::Task<NamespaceLifecycleGuard> namespace_lifecycle_guard(std::string namespace_) const;
  // Creates the namespace unless it exists (409); true when this call made it.
  Outcome<bool> create_namespace_if_missing(std::string namespace_) const;

  // Module namespaces.
  Outcome<std::vector<Namespace>> list_namespaces() const;
  Outcome<Namespace> get_namespace(std::string name) const;
  Outcome<Namespace> create_namespace(std::string name) const;
  Outcome<void> delete_namespace(std::string name) const;

  // Module templates.
  Outcome<Template> get_template(std::string namespace_, std::string name) const;
  Outcome<std::vector<Template>> list_templates(std::string namespace_) const;
  Outcome<Template> create_template(CreateTemplateRequest request) const;
  Outcome<Template> update_template(Template template_) const;
  Outcome<Template> reconcile_template(CreateTemplateRequest request) const;
  Outcome<void> delete_template(Template template_) const;

  // Module pools.
  Outcome<Pool> get_pool(std::string name) const;
  Outcome<std::vector<Pool>> list_pools(std::string namespace_) const;
  Outcome<Pool> create_pool(CreatePoolRequest request) const;
  Outcome<Pool> update_pool(Pool pool) const;
  Outcome<Pool> reconcile_pool(CreatePoolRequest request) const;
  Outcome<void> delete_pool(Pool pool) const;

  // Module claims.
  Outcome<Claim> create_claim(CreateClaimRequest request) const;
  Outcome<Claim> get_claim(Claim claim) const;
  Outcome<std::vector<Claim>> list_claims(std::string namespace_) const;
  Outcome<void> delete_claim(Claim claim) const;
  Outcome<Claim> renew_claim(Claim claim, std::string shutdown_time) const;
  Outcome<Sandbox> wait_claim(Claim claim) const;

  // Module services.
  Outcome<HttpResponse> service_request(Sandbox sandbox, std::string service, std::string path,
                                        HttpRequest request) const;

  // Module signed_service_urls.
  Outcome<SignedServiceUrl> create_signed_service_url(CreateSignedServiceUrlRequest request) const;
  Outcome<std::vector<SignedServiceUrl>> list_signed_service_urls(Sandbox sandbox) const;
  Outcome<void> revoke_signed_service_url(SignedServiceUrl signed_service_url) const;

  // Module user_keys.
  Outcome<std::vector<UserApiKey>> list_user_api_keys() const;
  Outcome<NewUserApiKey> create_user_api_key(CreateUserApiKeyRequest request) const;
  Outcome<void> delete_user_api_key(std::string id) const;

 private:
  url::Url base_url_;
  Transport transport_;
  std::shared_ptr<NamespaceLifecycleLocks> locks_ = std::make_shared<NamespaceLifecycleLocks>();
  uint64_t claim_poll_interval_ms_;
  uint32_t claim_poll_limit_;
};
VELMORA_OBJECT(velmora_sdk, client, VelmoraClient, "A client of one gateway; every operation is asynchronous.")

// The constructors. Each validates its configuration before anything is
// built and sends nothing; the clock is the transport's (tests move it).
using ClientResult = std::expected<ffi::Ref<VelmoraClient>, SdkError>;
ClientResult connect(VelmoraConfiguration configuration, ffi::Ref<HttpClient> http_client,
                     std::shared_ptr<const MonotonicClock> clock = MonotonicClock::steady());
ClientResult connect_with_access_token(VelmoraTokenProviderConfiguration configuration, std::string access_token,
                                       ffi::Ref<HttpClient> http_client,
                                       std::shared_ptr<const MonotonicClock> clock = MonotonicClock::steady());
ClientResult connect_with_access_token_provider(VelmoraTokenProviderConfiguration configuration,
                                                ffi::Ref<AccessTokenProvider> token_provider,
                                                ffi::Ref<HttpClient> http_client,
                                                std::shared_ptr<const MonotonicClock> clock = MonotonicClock::steady());

// Validation shared by the constructors: an absolute http or https URL with a
// host, parsed; the token-provider configuration's base_url and poll settings.
std::expected<url::Url, SdkError> parse_http_url(std::string_view field, std::string_view url);
std::expected<url::Url, SdkError> check_token_provider_configuration(
    const VelmoraTokenProviderConfiguration& configuration);

}  // namespace velmora::sdk
