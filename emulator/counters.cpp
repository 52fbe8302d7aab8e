/*
 * Keeps lock-free atomic tallies that handlers increment, reports them as one JSON object and
 * zeroes them on request. Per-group request counts live in an array indexed by the enum value, and
 * the snapshot names them with group_name.
 */
#include "emulator/counters.h"

namespace velmora::emulator {

void Counters::first_request_on_connection(RouteGroup group) {
  if (group == RouteGroup::admin)
    ++admin_connections_;
  else
    ++gateway_connections_;
}

Json Counters::snapshot() const {
  Json requests = Json::object();
  // Every group appears in the snapshot, including groups whose count is still zero.
  for (RouteGroup group : kAllRouteGroups) requests[std::string(group_name(group))] = requests_[index(group)].load();
  return Json{
      {"connections_accepted", connections_accepted_.load()},
      {"gateway_connections", gateway_connections_.load()},
      {"admin_connections", admin_connections_.load()},
      {"tokens_issued", tokens_issued_.load()},
      {"tokens_refused", tokens_refused_.load()},
      {"faults_fired", faults_fired_.load()},
      {"requests", requests},
  };
}

void Counters::reset() {
  for (auto* counter : {&connections_accepted_, &gateway_connections_, &admin_connections_, &tokens_issued_,
                        &tokens_refused_, &faults_fired_})
    counter->store(0);
  for (auto& counter : requests_) counter.store(0);
}

}  // namespace velmora::emulator
