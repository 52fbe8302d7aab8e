// The gateway: routes every request to its handler under one mutex, applies
// injected faults, counts what it sees, and runs the pool operator on a timer.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/call.h"
#include "emulator/clock.h"
#include "emulator/counters.h"
#include "emulator/faults.h"
#include "emulator/gateway_state.h"

namespace velmora::emulator {

struct GatewaySettings {
  GatewayConfig config;
  std::chrono::milliseconds operator_interval{20};
  bool log_requests = false;
};

class Gateway {
 public:
  explicit Gateway(GatewaySettings settings);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // The URLs the gateway hands out (user keys, signed URLs); set once the
  // port is known, before the first request.
  void set_urls(std::string base_url, std::string token_url);
  void add_fault(Fault fault) { faults_.add(std::move(fault)); }
  Counters& counters() { return counters_; }

  void start_operator();
  // Ends the operator and every pending injected delay.
  void stop();

  // The one httplib handler: any method, any path.
  void handle(const httplib::Request& request, httplib::Response& response);

 private:
  Reply answer(const Call& call);
  Reply admin(const Call& call);  // admin_routes.cpp
  Reply add_faults(const Call& call);
  void reset();
  // Sleeps unless the gateway stops first; false when it stopped.
  bool pause(std::chrono::milliseconds duration);
  void run_operator();

  const GatewaySettings settings_;
  RoutePaths paths_;
  EmulatedClock clock_;
  Counters counters_;
  FaultTable faults_;

  std::mutex mutex_;  // guards state_
  GatewayState state_;

  std::mutex stop_mutex_;  // guards stopping_
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::thread operator_;
};

}  // namespace velmora::emulator
