/*
 * Parses durations such as 1h30m into milliseconds and turns a duration into a UTC timestamp.
 * parse_duration reads number and unit pairs from left to right. It caps every step at a century,
 * so no arithmetic can overflow.
 */
#include "cli/durations.h"

#include <cstdint>
#include <ctime>
#include <limits>

#include "cli/exit_status.h"

namespace velmora::cli {
namespace {

struct Unit {
  std::string_view suffix;
  int64_t milliseconds;
};
// Longest suffix first, so that "ms" is not read as "m" then "s".
constexpr Unit kUnits[] = {{"ms", 1}, {"d", 86'400'000}, {"h", 3'600'000}, {"m", 60'000}, {"s", 1'000}};
// A century: beyond it an addition could overflow, and no lease lasts that long.
constexpr int64_t kLongestMs = int64_t{100} * 365 * 86'400'000;

}  // namespace

std::chrono::milliseconds parse_duration(std::string_view text, std::string_view option) {
  const auto bad = [&] {
    return usage_error(std::string(option) + ": \"" + std::string(text) +
                       "\" is not a duration (such as 90s, 15m, 2h, 1h30m or 1d)");
  };
  if (text.empty()) throw bad();
  int64_t total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    int64_t number = 0;
    const std::size_t digits_from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      number = number * 10 + (text[at++] - '0');
      // Checked after each digit, so a long run of digits fails before it can overflow.
      if (number > kLongestMs) throw bad();
    }
    if (at == digits_from) throw bad();
    int64_t unit = 0;
    // Only a text made of digits alone counts as seconds: "90" is 90000 ms, but "1h30" fails
    // because the trailing 30 has no unit.
    if (at == text.size() && digits_from == 0) {
      unit = 1000;  // a bare number counts seconds
    } else {
      for (const auto& u : kUnits) {
        if (text.substr(at).starts_with(u.suffix)) {
          unit = u.milliseconds;
          at += u.suffix.size();
          break;
        }
      }
    }
    // number is compared with the limit divided by the unit before multiplying, so the product
    // cannot overflow. "1h30m" adds 3,600,000 and 1,800,000 to give 5,400,000.
    if (unit == 0 || number > kLongestMs / unit) throw bad();
    total += number * unit;
    if (total > kLongestMs) throw bad();
  }
  if (total == 0) throw bad();
  return std::chrono::milliseconds(total);
}

std::string rfc3339_after(std::chrono::milliseconds duration) {
  const auto at = std::chrono::system_clock::now() + duration;
  // Rounded up, so the time written is never before now plus the duration.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::ceil<std::chrono::seconds>(at));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace velmora::cli
