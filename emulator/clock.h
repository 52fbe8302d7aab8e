// The emulator's notion of time: the system clock plus an offset that the
// admin endpoint can move forward, so that tests expire tokens, leases and
// signed URLs without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::emulator {

using TimePoint = std::chrono::system_clock::time_point;

class EmulatedClock {
 public:
  TimePoint now() const;
  // Moves every later reading forward; never backward.
  void advance(std::chrono::seconds by);
  void reset();
  std::chrono::seconds offset() const;

 private:
  std::atomic<std::int64_t> offset_seconds_{0};
};

// "2024-05-01T12:00:00Z": whole seconds, UTC.
std::string rfc3339(TimePoint time);

// Reads an RFC 3339 date-time ("2024-05-01T12:00:00Z", with optional fraction
// and a "Z" or "+hh:mm" offset); nothing when the text is anything else.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace velmora::emulator
