/*
 * Wraps nlohmann::json: parsing that gives nothing instead of throwing, dumping that replaces
 * bytes that are not UTF-8, and small checks for validating request bodies.
 */
#include "emulator/json_body.h"

namespace velmora::emulator {

namespace {

// A private exception type lets the depth limit unwind out of the parser and be told apart from
// nlohmann's own errors.
struct TooDeep {};

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  try {
    const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t, Json&) {
      // Any element inside 64 or more enclosing containers aborts the whole parse.
      if (depth >= kMaxJsonDepth) throw TooDeep{};  // depth counts the enclosing containers
      return true;
    };
    return Json::parse(text.begin(), text.end(), limit_depth);
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// An indent of -1 gives compact text; ensure_ascii false leaves valid UTF-8 unescaped.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::uint64_t> unsigned_value(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A negative integer such as -1 gives nothing rather than wrapping to 2^64-1; floating-point
  // numbers give nothing too.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool is_string_map(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& member : value) {
    if (!member.is_string()) return false;
  }
  return true;
}

// For example "a-1" passes, while "-a", "A1", an empty string and a 64-character string fail.
bool is_dns_label(std::string_view text) {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace velmora::emulator
