// The state behind the gateway's routes and the handlers that serve them.
// Every handler runs with the gateway's mutex held and gets the emulated time
// of the request.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/call.h"
#include "emulator/clock.h"
#include "emulator/pool_operator.h"
#include "emulator/reply.h"
#include "emulator/token_store.h"
#include "emulator/world.h"

namespace velmora::emulator {

inline constexpr std::size_t kMaxUserKeys = 1000;

struct GatewayConfig {
  std::string api_group;
  std::string client_id;
  std::string client_secret;
  std::chrono::seconds token_lifetime{3600};
  OperatorSettings operator_settings;
  std::string base_url;   // "http://127.0.0.1:PORT/"
  std::string token_url;  // base_url + "oauth/token"
};

struct UserKey {
  std::string id;
  std::string client_id;
  std::string client_secret;
  std::string name;
  std::vector<std::string> scope;
  TimePoint created;
  std::uint64_t sequence = 0;
};

struct GatewayState {
  GatewayConfig config;
  World world;
  TokenStore tokens;
  std::map<std::string, UserKey> user_keys;  // by id
  std::uint64_t last_key_sequence = 0;
};

struct TokenAnswer {
  Reply reply;
  bool issued = false;
};

TokenAnswer handle_token(GatewayState& state, const Call& call, TimePoint now);
// A 401 answer when the request carries no bearer token the gateway accepts.
std::optional<Reply> check_bearer(const GatewayState& state, const Call& call, TimePoint now);

Reply handle_namespaces(GatewayState& state, const Call& call, TimePoint now);
Reply handle_resources(GatewayState& state, const Call& call, ResourceKind kind, TimePoint now);
Reply handle_user_keys(GatewayState& state, const Call& call, TimePoint now);
Reply handle_signed_service_urls(GatewayState& state, const Call& call, TimePoint now);
Reply handle_service_proxy(GatewayState& state, const Call& call, TimePoint now);
Reply handle_signed_fetch(GatewayState& state, const Call& call, TimePoint now);

}  // namespace velmora::emulator
