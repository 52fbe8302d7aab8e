/*
 * Parses fault rules from the text form GROUP[/METHOD][@COUNT]:KIND[=ARG] or from JSON, keeps them
 * in a mutex-guarded table and turns a matching rule into a changed answer. Both parsers fill a
 * Fault through the same helpers and finish with checked, so the range rules live in one place.
 * take hands out the first rule that matches a request's group and method. The kinds named by
 * replaces_answer are written whole by write_replacement, while alter_answer edits an answer that
 * is already built.
 */
#include "emulator/faults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <utility>

namespace velmora::emulator {

namespace {

// One table serves both directions, so each kind is parsed and listed under the same name.
constexpr std::array<std::pair<FaultKind, std::string_view>, 8> kKindNames{{
    {FaultKind::latency, "latency"},
    {FaultKind::status, "status"},
    {FaultKind::close_before_head, "close-before-head"},
    {FaultKind::close_mid_body, "close-mid-body"},
    {FaultKind::oversized, "oversized"},
    {FaultKind::malformed_json, "malformed-json"},
    {FaultKind::bad_header, "bad-header"},
    {FaultKind::unavailable, "unavailable"},
}};

constexpr std::chrono::milliseconds kMaxLatency{600'000};

std::optional<FaultKind> kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : kKindNames) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string_view kind_name(FaultKind kind) {
  for (const auto& [k, text] : kKindNames) {
    if (k == kind) return text;
  }
  return "status";
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Signs, spaces, empty text and trailing characters are all rejected, and values too large for
  // 64 bits fail inside from_chars.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::expected<void, std::string> set_group(Fault& fault, std::string_view name) {
  // "any" leaves group empty, which take treats as matching every group; admin and other are
  // refused as targets, and take never matches admin either.
  if (name == "any") return {};
  const auto group = group_from_name(name);
  if (!group || *group == RouteGroup::admin || *group == RouteGroup::other)
    return std::unexpected("unknown route group \"" + std::string(name) + "\"");
  fault.group = group;
  return {};
}

std::expected<void, std::string> set_count(Fault& fault, std::string_view text) {
  if (text == "*") {
    fault.remaining = kUnlimited;
    return {};
  }
  const auto count = number(text);
  // Zero is refused, as is anything that is not a plain number.
  if (!count || *count == 0) return std::unexpected("the count must be a positive number or \"*\"");
  fault.remaining = *count;
  return {};
}

// Checks the kind's argument once it is in the fault.
std::expected<Fault, std::string> checked(Fault fault) {
  switch (fault.kind) {
    case FaultKind::latency:
      if (fault.latency.count() <= 0 || fault.latency > kMaxLatency)
        return std::unexpected("latency takes milliseconds from 1 to 600000");
      break;
    case FaultKind::status:
      if (fault.status < 200 || fault.status > 599) return std::unexpected("status takes a code from 200 to 599");
      break;
    case FaultKind::oversized:
      if (fault.bytes == 0 || fault.bytes > kMaxOversizedBytes)
        return std::unexpected("oversized takes a size from 1 to 1073741824 bytes");
      break;
    default:
      break;
  }
  return fault;
}

std::expected<void, std::string> set_argument(Fault& fault, std::string_view argument, bool given) {
  // Only latency, status and oversized take an argument; giving one to another kind, or leaving it
  // out for these three, is an error.
  const bool takes_argument = fault.kind == FaultKind::latency || fault.kind == FaultKind::status ||
                              fault.kind == FaultKind::oversized;
  if (takes_argument != given)
    return std::unexpected(std::string(kind_name(fault.kind)) +
                           (takes_argument ? " needs an argument after \"=\"" : " takes no argument"));
  if (fault.kind == FaultKind::status) {
    const auto colon = argument.find(':');
    // The code ends at the first colon and everything after it is the body, colons included:
    // "503:busy:retry" gives status 503 with body "busy:retry".
    const auto code = number(argument.substr(0, colon));
    // Codes above 999 stop here so the cast to int is exact; the 200 to 599 range is enforced
    // later by checked.
    if (!code || *code > 999) return std::unexpected("status takes a code from 200 to 599");
    fault.status = static_cast<int>(*code);
    if (colon != std::string_view::npos) fault.body = std::string(argument.substr(colon + 1));
  } else if (given) {
    const auto value = number(argument);
    if (!value) return std::unexpected(std::string(kind_name(fault.kind)) + " takes a number");
    if (fault.kind == FaultKind::latency)
      fault.latency = std::chrono::milliseconds(std::min<std::uint64_t>(*value, kMaxLatency.count() + 1));
    else
      fault.bytes = *value;
  }
  return {};
}

}  // namespace

std::expected<Fault, std::string> parse_fault(std::string_view text) {
  // Only the first colon separates selector from action, so a status body may contain colons.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::unexpected("a fault reads GROUP[/METHOD][@COUNT]:KIND[=ARG]");
  std::string_view selector = text.substr(0, colon);
  const std::string_view action = text.substr(colon + 1);
  Fault fault;
  // The count is cut off first and the method next, so "claims/post@2:status=503" gives group
  // claims, method POST and two firings. A count written before the method, as in "claims@2/post",
  // fails as a number.
  if (const auto at = selector.find('@'); at != std::string_view::npos) {
    if (auto set = set_count(fault, selector.substr(at + 1)); !set) return std::unexpected(set.error());
    selector = selector.substr(0, at);
  }
  if (const auto slash = selector.find('/'); slash != std::string_view::npos) {
    const std::string_view method = selector.substr(slash + 1);
    if (method.empty()) return std::unexpected("the method after \"/\" is empty");
    // The stored method is upper-cased, and take compares it exactly with the request's method
    // string.
    fault.method = upper(std::string(method));
    selector = selector.substr(0, slash);
  }
  if (auto set = set_group(fault, selector); !set) return std::unexpected(set.error());
  const auto equals = action.find('=');
  const auto kind = kind_from_name(action.substr(0, equals));
  if (!kind) return std::unexpected("unknown fault kind \"" + std::string(action.substr(0, equals)) + "\"");
  fault.kind = *kind;
  const bool given = equals != std::string_view::npos;
  if (auto set = set_argument(fault, given ? action.substr(equals + 1) : std::string_view{}, given); !set)
    return std::unexpected(set.error());
  return checked(std::move(fault));
}

std::expected<Fault, std::string> fault_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("a fault is a JSON object");
  Fault fault;
  const auto route = string_member(value, "route");
  if (!route) return std::unexpected("a fault needs \"route\": a route group or \"any\"");
  if (auto set = set_group(fault, *route); !set) return std::unexpected(set.error());
  if (value.contains("method")) {
    const auto method = string_member(value, "method");
    if (!method || method->empty()) return std::unexpected("\"method\" must be a method name");
    fault.method = upper(*method);
  }
  if (const auto count = value.find("count"); count != value.end()) {
    if (const auto number = unsigned_value(*count))
      fault.remaining = *number;
    else if (!(count->is_string() && count->get<std::string>() == "*"))
      return std::unexpected("\"count\" must be a positive number or \"*\"");
    else
      fault.remaining = kUnlimited;
    if (fault.remaining == 0) return std::unexpected("\"count\" must be a positive number or \"*\"");
  }
  const auto kind_text = string_member(value, "kind");
  const auto kind = kind_text ? kind_from_name(*kind_text) : std::nullopt;
  if (!kind) return std::unexpected("\"kind\" must name a fault kind");
  fault.kind = *kind;
  const auto unsigned_member = [&value](std::string_view key) -> std::optional<std::uint64_t> {
    const auto found = value.find(key);
    if (found == value.end()) return std::nullopt;
    return unsigned_value(*found);
  };
  switch (fault.kind) {
    case FaultKind::latency: {
      const auto ms = unsigned_member("ms");
      if (!ms) return std::unexpected("latency needs \"ms\"");
      // This is the same clamp as in the text form, so an oversized value is rejected by checked
      // rather than overflowing.
      fault.latency = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, kMaxLatency.count() + 1));
      break;
    }
    case FaultKind::status: {
      const auto status = unsigned_member("status");
      if (!status || *status > 999) return std::unexpected("status needs \"status\" from 200 to 599");
      fault.status = static_cast<int>(*status);
      if (value.contains("body")) {
        const auto body = string_member(value, "body");
        if (!body) return std::unexpected("\"body\" must be a string");
        fault.body = *body;
      }
      break;
    }
    case FaultKind::oversized: {
      const auto bytes = unsigned_member("bytes");
      if (!bytes) return std::unexpected("oversized needs \"bytes\"");
      fault.bytes = *bytes;
      break;
    }
    default:
      break;
  }
  return checked(std::move(fault));
}

Json fault_to_json(const Fault& fault) {
  Json value{{"id", fault.id},
             {"route", fault.group ? group_name(*fault.group) : "any"},
             {"kind", kind_name(fault.kind)},
             {"count", fault.remaining == kUnlimited ? Json("*") : Json(fault.remaining)}};
  if (fault.method) value["method"] = *fault.method;
  switch (fault.kind) {
    case FaultKind::latency:
      value["ms"] = fault.latency.count();
      break;
    case FaultKind::status:
      value["status"] = fault.status;
      if (fault.body) value["body"] = *fault.body;
      break;
    case FaultKind::oversized:
      value["bytes"] = fault.bytes;
      break;
    default:
      break;
  }
  return value;
}

std::uint64_t FaultTable::add(Fault fault) {
  std::lock_guard lock(mutex_);
  // Ids come from next_id_ and rise with each add; clear does not reset the counter, so ids are
  // not reused.
  fault.id = next_id_++;
  faults_.push_back(std::move(fault));
  return faults_.back().id;
}

std::optional<Fault> FaultTable::take(RouteGroup group, std::string_view method) {
  if (group == RouteGroup::admin) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Faults are tried in the order they were added and the first match wins, so an earlier rule
  // hides a later one with the same selector until its count runs out.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->group && *it->group != group) continue;
    if (it->method && *it->method != method) continue;
    // A copy is returned because the entry may be erased below, and an unlimited fault is never
    // counted down.
    Fault taken = *it;
    if (it->remaining != kUnlimited && --it->remaining == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

Json FaultTable::list() const {
  std::lock_guard lock(mutex_);
  Json faults = Json::array();
  for (const Fault& fault : faults_) faults.push_back(fault_to_json(fault));
  return faults;
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

bool replaces_answer(FaultKind kind) {
  // These four kinds produce a whole answer of their own through write_replacement; the other
  // kinds are not written by it.
  return kind == FaultKind::status || kind == FaultKind::oversized || kind == FaultKind::malformed_json ||
         kind == FaultKind::unavailable;
}

namespace {

// {"padding":"xxx...x"} of exactly `bytes` bytes (plain x's when too short
// for the wrapper), streamed so that a large size costs no memory.
void write_oversized(std::uint64_t bytes, httplib::Response& response) {
  static constexpr std::string_view kOpen = "{\"padding\":\"";
  static constexpr std::string_view kClose = "\"}";
  // Below 14 bytes the wrapper does not fit and the body is all x's. 20 bytes give {"padding":"
  // followed by six x's and "}, while 10 bytes give ten x's.
  const bool wrapped = bytes >= kOpen.size() + kClose.size();
  response.status = 200;
  response.set_content_provider(
      bytes, "application/json", [bytes, wrapped](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Each call fills a chunk of at most 64 KiB with x's, then overwrites whichever wrapper
        // characters fall inside [offset, offset + chunk size).
        std::string chunk(std::min<std::size_t>(length, 64 * 1024), 'x');
        if (wrapped) {
          for (std::size_t at = offset; at < kOpen.size() && at - offset < chunk.size(); ++at)
            chunk[at - offset] = kOpen[at];
          const std::size_t close_start = bytes - kClose.size();
          for (std::size_t at = std::max(offset, close_start); at - offset < chunk.size() && at < bytes; ++at)
            chunk[at - offset] = kClose[at - close_start];
        }
        return sink.write(chunk.data(), chunk.size());
      });
}

}  // namespace

void write_replacement(const Fault& fault, httplib::Response& response) {
  switch (fault.kind) {
    case FaultKind::status: {
      response.status = fault.status;
      // A body given with the fault is sent exactly as written, even when it is not JSON, under
      // the application/json type.
      const std::string body =
          fault.body.value_or(dump_json(Json{{"code", fault.status},
                                             {"reason", "InjectedFault"},
                                             {"message", "answer injected by the gateway emulator"}}));
      response.set_content(body, "application/json");
      break;
    }
    case FaultKind::unavailable:
      response.status = 503;
      response.set_content(dump_json(Json{{"code", 503},
                                          {"reason", "ServiceUnavailable"},
                                          {"message", "signed service URLs are not available"}}),
                           "application/json");
      break;
    case FaultKind::malformed_json:
      response.status = 200;
      // A 200 whose JSON text stops in the middle of a string, so any parse of it fails.
      response.set_content("{\"items\": [{\"apiVersion\": \"", "application/json");
      break;
    case FaultKind::oversized:
      write_oversized(fault.bytes, response);
      break;
    default:
      break;
  }
}

void alter_answer(const Fault& fault, httplib::Response& response) {
  if (fault.kind == FaultKind::bad_header) {
    // The header value carries a non-ASCII byte.
    response.set_header("X-Emulator-Fault", std::string("caf\xE9"));
    return;
  }
  if (fault.kind != FaultKind::close_mid_body) return;
  // The head promises the whole body; half of it is written, then the
  // provider gives up and httplib drops the connection. An empty answer
  // (such as 204) becomes a 200 with a small JSON body so that there is a
  // middle to cut at.
  auto body = std::make_shared<std::string>(std::move(response.body));
  // Below two bytes, half the body would be nothing, so such answers get a fixed JSON body
  // instead.
  if (body->size() < 2) {
    response.status = 200;
    *body = dump_json(Json{{"message", "this body is cut short by the gateway emulator"}});
  }
  std::string content_type = response.get_header_value("Content-Type");
  if (content_type.empty()) content_type = "application/json";
  // set_content_provider sets Content-Type itself, so the old header is removed first to avoid
  // sending two.
  response.headers.erase("Content-Type");
  response.body.clear();
  response.set_content_provider(body->size(), content_type,
                                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  // The next call arrives with an offset past zero and returns
                                  // false, which ends the answer short: a 10-byte body is
                                  // announced as 10 bytes but only 5 are sent.
                                  if (offset > 0) return false;
                                  return sink.write(body->data(), body->size() / 2);
                                });
}

}  // namespace velmora::emulator
