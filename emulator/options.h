// The emulator's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "emulator/faults.h"

namespace velmora::emulator {

// Settings for one run: the initializers are the defaults for any option left out, and
// parse_options overwrites only the ones named.
struct Options {
  int port = 0;
  std::string api_group = VELMORA_EMULATOR_API_GROUP;
  std::string client_id = "velmora-emulator";
  std::string client_secret = "velmora-emulator-secret";
  std::chrono::seconds token_lifetime{3600};
  std::chrono::milliseconds sandbox_ready{200};
  std::chrono::milliseconds operator_interval{20};
  // Set together with tls_key or not at all, as parse_options enforces.
  std::optional<std::string> tls_cert;
  std::optional<std::string> tls_key;
  std::vector<Fault> faults;
  // Empty means no timed exit.
  std::optional<std::chrono::seconds> exit_after;
  bool exit_with_parent = false;
  // 1 MiB.
  std::size_t max_body_bytes = 1024 * 1024;
  std::chrono::seconds keep_alive{15};
  bool log_requests = false;
  bool help = false;
};

// The options, or a message naming what is wrong.
std::expected<Options, std::string> parse_options(int argc, const char* const* argv);

std::string usage();

}  // namespace velmora::emulator
