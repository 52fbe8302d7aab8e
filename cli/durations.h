// Durations as people write them on a command line, and the times they lead to.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::cli {

// "90s", "15m", "2h", "1h30m", "1d", "250ms" or a bare number of seconds.
// Usage error naming option otherwise, or for zero.
std::chrono::milliseconds parse_duration(std::string_view text, std::string_view option);

// now + duration as an RFC 3339 UTC time with whole seconds ("2026-12-13T05:00:00Z").
std::string rfc3339_after(std::chrono::milliseconds duration);

}  // namespace velmora::cli
