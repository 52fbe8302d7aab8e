// Faults injected on chosen routes for the next N requests, set from the
// command line (--fault) or the admin endpoint.
//
// Text form:  GROUP[/METHOD][@COUNT]:KIND[=ARG]
//   GROUP   a route group (token, namespaces, templates, pools, claims, svc,
//           signed-service-urls, signed, user-keys) or "any"
//   METHOD  GET, POST, ...; any method when left out
//   COUNT   how many matching requests it hits (default 1); "*" for all until cleared
//   KIND    latency=MS | status=CODE[:BODY] | close-before-head | close-mid-body |
//           oversized=BYTES | malformed-json | bad-header | unavailable
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/call.h"
#include "emulator/json_body.h"

namespace velmora::emulator {

enum class FaultKind {
  latency,            // answers normally after a delay
  status,             // answers with a given status and body
  close_before_head,  // closes the connection before any byte of an answer
  close_mid_body,     // sends the head and half of the body, then closes
  oversized,          // answers 200 with a JSON body of the given size
  malformed_json,     // answers 200 with a body that is not JSON
  bad_header,         // adds a header whose value holds a byte above 127
  unavailable,        // answers 503, the way a gateway without signed URLs does
};

inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kMaxOversizedBytes = 1ull << 30;

struct Fault {
  std::uint64_t id = 0;
  std::optional<RouteGroup> group;    // absent: every gateway route
  std::optional<std::string> method;  // absent: every method
  std::uint64_t remaining = 1;
  FaultKind kind = FaultKind::status;
  std::chrono::milliseconds latency{0};
  int status = 500;
  std::optional<std::string> body;  // status: the body to send instead of the default
  std::uint64_t bytes = 0;          // oversized
};

std::expected<Fault, std::string> parse_fault(std::string_view text);
// {"route","method","count","kind","ms","status","body","bytes"}; "count" may be "*".
std::expected<Fault, std::string> fault_from_json(const Json& value);
Json fault_to_json(const Fault& fault);

class FaultTable {
 public:
  std::uint64_t add(Fault fault);
  // The first fault that matches, with one of its uses spent.
  std::optional<Fault> take(RouteGroup group, std::string_view method);
  Json list() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::uint64_t next_id_ = 1;
};

// Faults that replace the route's answer: status, oversized, malformed-json, unavailable.
bool replaces_answer(FaultKind kind);
void write_replacement(const Fault& fault, httplib::Response& response);
// Faults that change the route's answer: close-mid-body, bad-header.
void alter_answer(const Fault& fault, httplib::Response& response);

}  // namespace velmora::emulator
