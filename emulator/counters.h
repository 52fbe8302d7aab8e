// What the emulator saw, for tests to assert on through the admin endpoint.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "emulator/call.h"
#include "emulator/json_body.h"

namespace velmora::emulator {

class Counters {
 public:
  void connection_accepted() { ++connections_accepted_; }
  // A connection's first request; admin-only connections are told apart so
  // that reading the counters does not disturb a count of client connections.
  void first_request_on_connection(RouteGroup group);
  void request(RouteGroup group) { ++requests_[index(group)]; }
  void token_issued() { ++tokens_issued_; }
  void token_refused() { ++tokens_refused_; }
  void fault_fired() { ++faults_fired_; }

  Json snapshot() const;
  void reset();

 private:
  static std::size_t index(RouteGroup group) { return static_cast<std::size_t>(group); }

  std::atomic<std::uint64_t> connections_accepted_{0};
  std::atomic<std::uint64_t> gateway_connections_{0};
  std::atomic<std::uint64_t> admin_connections_{0};
  std::atomic<std::uint64_t> tokens_issued_{0};
  std::atomic<std::uint64_t> tokens_refused_{0};
  std::atomic<std::uint64_t> faults_fired_{0};
  std::array<std::atomic<std::uint64_t>, std::size(kAllRouteGroups)> requests_{};
};

}  // namespace velmora::emulator
