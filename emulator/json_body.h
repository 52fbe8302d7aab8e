// Reading request bodies as JSON without trusting them, and writing JSON that
// never throws on text that is not UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::emulator {

using Json = nlohmann::json;

// Deeper documents are refused: merge patching walks them recursively.
inline constexpr int kMaxJsonDepth = 64;

// The body as one JSON value, or nothing when it is not JSON or nests deeper
// than kMaxJsonDepth.
std::optional<Json> parse_json(std::string_view text);

// Compact text; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string dump_json(const Json& value);

// The string member `key` of an object, or nothing when it is missing or not a string.
std::optional<std::string> string_member(const Json& object, std::string_view key);

// A non-negative integer, however the JSON value holds it.
std::optional<std::uint64_t> unsigned_value(const Json& value);

// A JSON object all of whose members are strings (labels, selectors).
bool is_string_map(const Json& value);

// A DNS-1123 label: 1 to 63 of [a-z0-9-], not starting or ending with "-".
bool is_dns_label(std::string_view text);

}  // namespace velmora::emulator
