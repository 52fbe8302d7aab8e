/*
 * Offsets the system clock by a shared atomic count of seconds, so every reader sees one emulated
 * time without a lock, and converts between time points and RFC 3339 text. Formatting drops
 * sub-second parts and always writes UTC with "Z". Parsing is strict: it walks the text once with
 * a cursor, and each helper moves that cursor only when it succeeds.
 */
#include "emulator/clock.h"

#include <cstdint>
#include <cstdio>

namespace velmora::emulator {

namespace chrono = std::chrono;

TimePoint EmulatedClock::now() const { return chrono::system_clock::now() + offset(); }

void EmulatedClock::advance(chrono::seconds by) {
  // Zero and negative amounts are ignored, which is what keeps readings from ever going backward;
  // fetch_add keeps concurrent advances from losing each other.
  if (by.count() > 0) offset_seconds_.fetch_add(by.count());
}

void EmulatedClock::reset() { offset_seconds_.store(0); }

chrono::seconds EmulatedClock::offset() const { return chrono::seconds(offset_seconds_.load()); }

std::string rfc3339(TimePoint time) {
  // Flooring rather than truncating keeps a time before the epoch on the earlier second and day,
  // so the day split below never yields a negative time of day.
  const auto seconds = chrono::floor<chrono::seconds>(time);
  const auto day = chrono::floor<chrono::days>(seconds);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss clock{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

namespace {

// Reads exactly `width` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
  // With too few characters left, or any non-digit, this fails and leaves `at` where it was.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += width;
  return value;
}

bool expect(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, "-")) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !expect(text, at, "-")) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || !expect(text, at, "Tt")) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ":")) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !expect(text, at, ":")) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second) return std::nullopt;
  // Each digit adds its value at a shrinking scale: ".25" adds 2×100000000 and then 5×10000000 ns,
  // which is 250 ms. Past the ninth digit the scale is 0, so later digits are read but add
  // nothing.
  chrono::nanoseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t scale = 100'000'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += chrono::nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    // A dot with no digits after it is rejected.
    if (at == start) return std::nullopt;
  }
  chrono::minutes offset{0};
  // "Z" or "z" means no offset and leaves it at zero.
  if (expect(text, at, "Zz")) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto offset_hours = digits(text, at, 2);
    if (!offset_hours || !expect(text, at, ":")) return std::nullopt;
    const auto offset_minutes = digits(text, at, 2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    // "T14:30:00+02:00" gives +120 minutes, and subtracting them below turns 14:30 local into
    // 12:30 UTC; "-05:00" gives -300, so five hours are added instead.
    offset = chrono::minutes(sign * (*offset_hours * 60 + *offset_minutes));
  } else {
    return std::nullopt;
  }
  // Any character left after the offset makes the whole text invalid.
  if (at != text.size()) return std::nullopt;
  const chrono::year_month_day date{chrono::year(*year), chrono::month(static_cast<unsigned>(*month)),
                                    chrono::day(static_cast<unsigned>(*day))};
  // A leap second (60) is accepted as RFC 3339 allows and lands on the next second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const auto local = chrono::sys_days(date) + chrono::hours(*hour) + chrono::minutes(*minute) +
                     chrono::seconds(*second);
  return chrono::time_point_cast<chrono::system_clock::duration>(local - offset + fraction);
}

}  // namespace velmora::emulator
