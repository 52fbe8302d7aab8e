// The admin endpoint under "/_emulator/": no token needed, never faulted.
// Counters, fault injection, the emulated clock, sandboxes, and a full reset.
#include <cctype>

#include "emulator/gateway.h"
#include "emulator/pool_operator.h"

namespace velmora::emulator {

namespace {

// Ten years of 366 days is 316,224,000 seconds, the largest single clock advance accepted.
constexpr std::uint64_t kMaxClockAdvanceSeconds = 10ull * 366 * 24 * 3600;

Json clock_json(const EmulatedClock& clock) {
  return Json{{"now", rfc3339(clock.now())}, {"offset_seconds", clock.offset().count()}};
}

}  // namespace

Reply Gateway::add_faults(const Call& call) {
  const std::string& body = call.request.body;
  // As with resource files, a leading brace or bracket selects JSON; any other body is read as
  // text specs.
  const auto first = body.find_first_not_of(" \t\r\n");
  std::vector<Fault> parsed;
  if (first != std::string::npos && (body[first] == '{' || body[first] == '[')) {
    const auto value = parse_json(body);
    if (!value) return bad_request("the body is not JSON");
    // A single object is wrapped in an array so that one fault and a list go through the same
    // loop.
    const Json list = value->is_array() ? *value : Json::array({*value});
    for (const Json& entry : list) {
      auto fault = fault_from_json(entry);
      // An invalid entry rejects the whole request before any fault is stored, so a batch is added
      // entirely or not at all.
      if (!fault) return bad_request(fault.error());
      parsed.push_back(std::move(*fault));
    }
  } else {
    // One text spec per line.
    std::string_view rest = body;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // A last line with no trailing newline is still read.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
      // Blank lines are skipped, so a body of only whitespace gives no faults and the 400 below.
      if (line.empty()) continue;
      auto fault = parse_fault(line);
      if (!fault) return bad_request(fault.error());
      parsed.push_back(std::move(*fault));
    }
  }
  if (parsed.empty()) return bad_request("no fault given");
  Json added = Json::array();
  for (Fault& fault : parsed) {
    // The store hands out the id, which is written back so the reply shows it.
    fault.id = faults_.add(fault);
    added.push_back(fault_to_json(fault));
  }
  return json_reply(201, Json{{"faults", std::move(added)}});
}

Reply Gateway::admin(const Call& call) {
  const auto& s = call.segments;
  const std::string& method = call.method();
  const bool reading = method == "GET" || method == "HEAD";
  const std::string what = s.size() >= 2 ? s[1] : "";
  // Only /_emulator/counters/reset may have three segments; any other deeper path is a 404.
  if (s.size() > 3 || (s.size() == 3 && !(what == "counters" && s[2] == "reset")))
    return not_found("no such admin route");
  // The bare /_emulator path describes the emulator's URLs and lists the admin routes; mutex_
  // guards state_.
  if (what.empty()) {
    if (!reading) return method_not_allowed("GET");
    std::lock_guard lock(mutex_);
    return json_reply(200, Json{{"base_url", state_.config.base_url},
                                {"token_url", state_.config.token_url},
                                {"api_group", state_.config.api_group},
                                {"routes", {"counters", "counters/reset", "faults", "clock", "sandboxes", "reset"}}});
  }
  // POST to counters/reset and DELETE on counters both clear the counters.
  if (what == "counters" && s.size() == 3) {
    if (method != "POST") return method_not_allowed("POST");
    counters_.reset();
    return no_content();
  }
  if (what == "counters") {
    if (reading) return json_reply(200, counters_.snapshot());
    if (method != "DELETE") return method_not_allowed("GET, DELETE");
    counters_.reset();
    return no_content();
  }
  if (what == "faults") {
    if (reading) return json_reply(200, Json{{"faults", faults_.list()}});
    if (method == "POST") return add_faults(call);
    if (method != "DELETE") return method_not_allowed("GET, POST, DELETE");
    faults_.clear();
    return no_content();
  }
  if (what == "clock") {
    if (reading) return json_reply(200, clock_json(clock_));
    if (method != "POST") return method_not_allowed("GET, POST");
    const auto body = parse_json(call.request.body);
    std::optional<std::uint64_t> advance;
    // Only a non-negative integer is taken. A negative number, a float, a string or a missing key
    // leaves advance empty and gives a 400; for example, {"advance_seconds": 3600} moves the clock
    // one hour.
    if (body && body->is_object()) {
      const auto found = body->find("advance_seconds");
      if (found != body->end() && found->is_number_unsigned()) advance = found->get<std::uint64_t>();
    }
    if (!advance || *advance > kMaxClockAdvanceSeconds)
      return bad_request("the body must be {\"advance_seconds\": N} with N from 0 to 10 years");
    // The cast cannot overflow, because the check above bounds the value.
    clock_.advance(std::chrono::seconds(static_cast<std::int64_t>(*advance)));
    return json_reply(200, clock_json(clock_));
  }
  if (what == "sandboxes") {
    if (!reading) return method_not_allowed("GET");
    // The clock is read before mutex_ is taken.
    const TimePoint now = clock_.now();
    std::lock_guard lock(mutex_);
    return json_reply(200, Json{{"sandboxes", sandboxes_json(state_.world, now)}});
  }
  if (what == "reset") {
    if (method != "POST") return method_not_allowed("POST");
    reset();
    return no_content();
  }
  return not_found("no such admin route");
}

}  // namespace velmora::emulator
