// The library as a foreign caller uses it against a real gateway: a client on
// the built-in HTTP client, its operations started through the public header
// and their futures driven to the end. Records are encoded by the tests' own
// wire writer, results read back with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foreign_caller.h"
#include "velmora_sdk.h"
#include "wire.h"

namespace velmora::e2e {

using wire::Bytes;

// What an operation gave: its value, or its error as text ("Status ...").
struct Result {
  int8_t code = VELMORA_CALL_SUCCESS;
  Bytes value;
  std::string error;
  bool ok() const { return code == VELMORA_CALL_SUCCESS; }
};

struct ClientSettings {
  std::string base_url;
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  uint64_t claim_poll_interval_ms = 50;
  uint32_t claim_poll_limit = 200;
};

class GatewayClient {
 public:
  // A client with client credentials on the built-in HTTP client.
  explicit GatewayClient(const ClientSettings& settings);
  ~GatewayClient();
  GatewayClient(const GatewayClient&) = delete;
  GatewayClient& operator=(const GatewayClient&) = delete;

  // A new reference to the client, for one operation to consume.
  uint64_t share() const;

  Result create_namespace(std::string_view name) const;
  Result get_namespace(std::string_view name) const;
  Result create_template(std::string_view ns, std::string_view name, const std::vector<std::string>& services) const;
  Result create_pool(std::string_view ns, uint32_t replicas, std::string_view template_name) const;
  Result create_claim(const Bytes& pool) const;
  Result wait_claim(const Bytes& claim) const;
  Result renew_claim(const Bytes& claim, std::string_view shutdown_time) const;
  Result delete_claim(const Bytes& claim) const;
  Result delete_pool(const Bytes& pool) const;
  Result service_request(const Bytes& sandbox, std::string_view service, std::string_view path,
                         const foreign::Request& request) const;
  Result create_signed_service_url(const Bytes& sandbox, std::string_view service, uint32_t expires_in_seconds) const;
  Result list_signed_service_urls(const Bytes& sandbox) const;

 private:
  uint64_t handle_ = 0;
};

// Drives a future of the buffer or void kind to its end.
Result finish_buffer(uint64_t future);
Result finish_void(uint64_t future);

// Reading results.
struct SandboxView {
  std::string namespace_, claim, name;
  std::vector<std::string> services;
};
SandboxView read_sandbox(const Bytes& sandbox);
std::string claim_name(const Bytes& claim);
std::string signed_url_of(const Bytes& signed_service_url);

}  // namespace velmora::e2e
