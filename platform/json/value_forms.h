// JsonForm<T>: how one kind of value is read from a parsed JSON node, written
// as text and written as a value tree. Here the forms of plain values:
// strings, booleans, unsigned integers, sequences, string maps and value
// trees. Records and enums derive theirs from their declarations
// (boundary/json_forms.h).
//
// A node is a view of one parsed value, provided by each reader
// (simd_reader.h, located_reader.h):
//   JsonKind kind();  bool boolean();  uint64_t unsigned_value();
//   int64_t signed_value();  double floating_value();  std::string_view string();
//   bool is_null();  bool get_string(view&);  bool get_boolean(bool&);
//   bool get_unsigned(uint64_t&)  (the value when the node has that kind);
//   std::size_t size_hint();
//   bool for_each_element(fn(node));
//   bool for_each_member(fn(std::string_view key, node key_node, node value));
//     (false, without calling fn, when the node is not an array or object);
//   [[noreturn]] fail(message)  at the node;  fail_at_end(message)  at its end.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/text_writer.h"

namespace velmora::json {

enum class JsonKind : uint8_t { null, boolean, negative_integer, unsigned_integer, floating, string, array, object };

template <class T>
struct JsonForm;  // read(node), write(TextWriter&, value), tree(value)

// The fixed texts of reading failures.
inline constexpr std::string_view kDuplicateField = "duplicate field `";
inline constexpr std::string_view kMissingField = "missing field `";
inline constexpr std::string_view kUnknownVariant = "unknown variant `";

// What a node holds, as reading failures name it: "integer `-1`", "map", ...
template <class Node>
std::string unexpected_text(const Node& node) {
  switch (node.kind()) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return node.boolean() ? "boolean `true`" : "boolean `false`";
    case JsonKind::negative_integer: return "integer `" + std::to_string(node.signed_value()) + "`";
    case JsonKind::unsigned_integer: return "integer `" + std::to_string(node.unsigned_value()) + "`";
    case JsonKind::floating: {
      char digits[32];
      auto end = std::to_chars(digits, digits + sizeof digits, node.floating_value()).ptr;
      return "floating point `" + std::string(digits, end) + "`";
    }
    case JsonKind::string: return "string \"" + std::string(node.string()) + "\"";
    case JsonKind::array: return "sequence";
    case JsonKind::object: return "map";
  }
  return "value";
}

template <class Node>
[[noreturn]] void fail_type(const Node& node, std::string_view expected) {
  node.fail("invalid type: " + unexpected_text(node) + ", expected " + std::string(expected));
}

template <>
struct JsonForm<std::string> {
  template <class Node>
  static std::string read(const Node& node) {
    std::string_view v;
    if (!node.get_string(v)) fail_type(node, "a string");
    return std::string(v);
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static nlohmann::json tree(const std::string& v) {
    require_writable(v);
    return v;
  }
};

template <>
struct JsonForm<bool> {
  template <class Node>
  static bool read(const Node& node) {
    bool v = false;
    if (!node.get_boolean(v)) fail_type(node, "a boolean");
    return v;
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static nlohmann::json tree(bool v) { return v; }
};

// Unsigned integers: a non-negative integer within the width; no fractions.
template <class U>
  requires std::is_same_v<U, uint16_t> || std::is_same_v<U, uint32_t> || std::is_same_v<U, uint64_t>
struct JsonForm<U> {
  static constexpr std::string_view name = sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";

  template <class Node>
  static U read(const Node& node) {
    uint64_t v = 0;
    if (node.get_unsigned(v) && v <= std::numeric_limits<U>::max()) return static_cast<U>(v);
    const JsonKind kind = node.kind();
    if (kind == JsonKind::unsigned_integer || kind == JsonKind::negative_integer) {
      node.fail("invalid value: " + unexpected_text(node) + ", expected " + std::string(name));
    }
    fail_type(node, name);
  }
  static void write(TextWriter& w, U v) { w.unsigned_integer(v); }
  static nlohmann::json tree(U v) { return v; }
};

template <class T>
struct JsonForm<std::vector<T>> {
  template <class Node>
  static std::vector<T> read(const Node& node) {
    std::vector<T> out;
    out.reserve(node.size_hint());
    const bool array = node.for_each_element([&](const Node& element) {
      if constexpr (requires(T& value) { JsonForm<T>::read_into(value, element); }) {
        JsonForm<T>::read_into(out.emplace_back(), element);  // in place: records are large
      } else {
        out.push_back(JsonForm<T>::read(element));
      }
    });
    if (!array) fail_type(node, "a sequence");
    return out;
  }
  static void write(TextWriter& w, const std::vector<T>& v) {
    w.push('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) w.push(',');
      JsonForm<T>::write(w, v[i]);
    }
    w.push(']');
  }
  static nlohmann::json tree(const std::vector<T>& v) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(JsonForm<T>::tree(e));
    return out;
  }
};

// Maps from string to string: an object of string values; a repeated key
// keeps its last value.
template <>
struct JsonForm<std::map<std::string, std::string>> {
  using Map = std::map<std::string, std::string>;
  template <class Node>
  static Map read(const Node& node) {
    Map out;
    const bool object = node.for_each_member([&](std::string_view key, const Node&, const Node& value) {
      out.insert_or_assign(std::string(key), JsonForm<std::string>::read(value));
    });
    if (!object) fail_type(node, "a map");
    return out;
  }
  static void write(TextWriter& w, const Map& v) {
    w.push('{');
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) w.push(',');
      first = false;
      w.string(key);
      w.push(':');
      w.string(value);
    }
    w.push('}');
  }
  static nlohmann::json tree(const Map& v) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : v) {
      require_writable(key);
      out[key] = JsonForm<std::string>::tree(value);
    }
    return out;
  }
};

// Any JSON value, as a tree: objects keep the last of repeated keys, integers
// stay exact, other numbers become doubles.
template <>
struct JsonForm<nlohmann::json> {
  template <class Node>
  static nlohmann::json read(const Node& node) {
    switch (node.kind()) {
      case JsonKind::null: return nullptr;
      case JsonKind::boolean: return node.boolean();
      case JsonKind::negative_integer: return node.signed_value();
      case JsonKind::unsigned_integer: return node.unsigned_value();
      case JsonKind::floating: return node.floating_value();
      case JsonKind::string: return std::string(node.string());
      case JsonKind::array: {
        nlohmann::json out = nlohmann::json::array();
        node.for_each_element([&](const Node& element) { out.push_back(read(element)); });
        return out;
      }
      case JsonKind::object: {
        nlohmann::json out = nlohmann::json::object();
        node.for_each_member([&](std::string_view key, const Node&, const Node& value) {
          out[std::string(key)] = read(value);
        });
        return out;
      }
    }
    return nullptr;
  }
  static void write(TextWriter& w, const nlohmann::json& v) { w.raw(v.dump()); }
  static nlohmann::json tree(const nlohmann::json& v) { return v; }
};

}  // namespace velmora::json
