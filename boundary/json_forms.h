// The JSON forms of records and enums, derived from their declarations
// (boundary/declare.h): records by their fields' JSON keys, enums by their
// variants' JSON strings. The forms of plain values are in
// platform/json/value_forms.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "boundary/declare.h"
#include "platform/json/text_writer.h"
#include "platform/json/value_forms.h"

namespace velmora::json {

// Enums: exactly one of the variants' declared JSON strings, letter case included.
template <ffi::EnumType E>
struct JsonForm<E> {
  static constexpr const auto& variants = ffi::info_of<E>.variants;
  static_assert(std::all_of(variants.begin(), variants.end(), [](const auto& v) { return !v.json.empty(); }),
                "an enum read or written as JSON declares a JSON string for every variant");

  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
  static std::string expected_text() {
    std::string out = variants.size() > 2 ? "one of " : "";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i != 0) out += variants.size() == 2 ? " or " : ", ";
      out += "`" + std::string(variants[i].json) + "`";
    }
    return out;
  }

  template <class Node>
  static E read(const Node& node) {
    std::string_view text;
    if (!node.get_string(text)) fail_type(node, "a string");
    for (const auto& v : variants) {
      if (v.json == text) return v.value;
    }
    node.fail(std::string(kUnknownVariant) + std::string(text) + "`, expected " + expected_text());
  }
  static std::string_view text_of(E value) {
    for (const auto& v : variants) {
      if (v.value == value) return v.json;
    }
    throw WriteFailure("value outside its enumeration");
  }
  static void write(TextWriter& w, E v) { w.string(text_of(v)); }
  static nlohmann::json tree(E v) { return std::string(text_of(v)); }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_optional_record_v = false;
template <class T>
inline constexpr bool is_optional_record_v<std::optional<T>> = ffi::RecordType<T>;

// Whether every field of record T has a JSON key, that is whether T has a JSON form.
template <ffi::RecordType T>
consteval bool has_json_form() {
  bool all = true;
  ffi::for_each_field<T>([&](const auto& f) { all = all && !f.json_key.empty(); });
  return all;
}

// Whether no two fields of record T share a JSON key.
template <ffi::RecordType T>
consteval bool has_distinct_keys() {
  bool distinct = true;
  ffi::for_each_field<T>([&](const auto& a) {
    int same = 0;
    ffi::for_each_field<T>([&](const auto& b) { same += a.json_key == b.json_key ? 1 : 0; });
    distinct = distinct && same == 1;
  });
  return distinct;
}

// Records: an object with one member per field, under the field's JSON key.
template <ffi::RecordType T>
struct JsonForm<T> {
  static_assert(has_json_form<T>(), "a record read or written as JSON declares a JSON key for every field");
  static_assert(has_distinct_keys<T>(), "a record's JSON keys are distinct");
  static_assert(ffi::aggregate_arity_v<T> == ffi::info_of<T>.field_count, "a declaration lists every member of its record");
  static_assert(ffi::info_of<T>.field_count <= 64, "fields are tracked in one 64-bit mask");

  template <class Node>
  static T read(const Node& node) {
    T out{};
    read_into(out, node);
    return out;
  }

  // Reads into a default-constructed record.
  template <class Node>
  static void read_into(T& out, const Node& node) {
    uint64_t seen = 0;
    const bool object = node.for_each_member([&](std::string_view key, const Node& key_node, const Node& value) {
      read_member(out, seen, key, key_node, value, std::make_index_sequence<ffi::info_of<T>.field_count>{});
    });
    if (!object) fail_type(node, "struct " + std::string(ffi::info_of<T>.names.name));
    check_missing(node, seen, std::make_index_sequence<ffi::info_of<T>.field_count>{});
  }

  static void write(TextWriter& w, const T& v) {
    w.push('{');
    bool first = true;
    ffi::for_each_field<T>([&](const auto& f) {
      const auto& member = v.*(f.member);
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (is_optional_v<M>) {
        if (!member) {
          if (f.when_absent == ffi::JsonAbsent::null) {
            w.member(first, f.json_key);
            w.null();
          }
          return;
        }
        w.member(first, f.json_key);
        JsonForm<typename M::value_type>::write(w, *member);
      } else {
        w.member(first, f.json_key);
        JsonForm<M>::write(w, member);
      }
    });
    w.push('}');
  }

  static nlohmann::json tree(const T& v) {
    nlohmann::json out = nlohmann::json::object();
    ffi::for_each_field<T>([&](const auto& f) {
      const auto& member = v.*(f.member);
      using M = std::remove_cvref_t<decltype(member)>;
      const std::string key(f.json_key);
      if constexpr (is_optional_v<M>) {
        if (member) {
          out[key] = JsonForm<typename M::value_type>::tree(*member);
        } else if (f.when_absent == ffi::JsonAbsent::null) {
          out[key] = nullptr;
        }
      } else {
        out[key] = JsonForm<M>::tree(member);
      }
    });
    return out;
  }

 private:
  template <class F>
  static constexpr bool required(const F& f) {
    return !is_optional_v<typename F::value_type> && !f.empty_when_missing;
  }

  // Finds the field whose key matches and reads it; other keys are skipped.
  template <class Node, std::size_t... I>
  static void read_member(T& out, uint64_t& seen, std::string_view key, const Node& key_node, const Node& value,
                          std::index_sequence<I...>) {
    (void)((matches<I>(key) ? (read_field<I>(out, seen, key, key_node, value), true) : false) || ...);
  }

  // The key is compared with a length known at compile time, which the
  // compiler turns into a few loads.
  template <std::size_t I>
  static bool matches(std::string_view key) {
    constexpr std::string_view expected = std::get<I>(ffi::info_of<T>.fields).json_key;
    return key.size() == expected.size() && std::memcmp(key.data(), expected.data(), expected.size()) == 0;
  }

  template <std::size_t I, class Node>
  static void read_field(T& out, uint64_t& seen, std::string_view key, const Node& key_node, const Node& value) {
    constexpr const auto& f = std::get<I>(ffi::info_of<T>.fields);
    using M = typename std::remove_cvref_t<decltype(f)>::value_type;
    if (seen & (uint64_t{1} << I)) key_node.fail(std::string(kDuplicateField) + std::string(key) + "`");
    seen |= uint64_t{1} << I;
    auto& member = out.*(f.member);
    if constexpr (is_optional_record_v<M>) {
      if (!value.is_null()) JsonForm<typename M::value_type>::read_into(member.emplace(), value);
    } else if constexpr (is_optional_v<M>) {
      if (!value.is_null()) member.emplace(JsonForm<typename M::value_type>::read(value));
    } else if constexpr (ffi::RecordType<M>) {
      JsonForm<M>::read_into(member, value);
    } else if constexpr (f.empty_when_missing) {
      if (!value.is_null()) member = JsonForm<M>::read(value);
    } else {
      member = JsonForm<M>::read(value);
    }
  }

  // The first required field without a member, in declaration order, fails the read.
  template <class Node, std::size_t... I>
  static void check_missing(const Node& node, uint64_t seen, std::index_sequence<I...>) {
    (void)((required(std::get<I>(ffi::info_of<T>.fields)) && !(seen & (uint64_t{1} << I))
                ? (node.fail_at_end(std::string(kMissingField) +
                                    std::string(std::get<I>(ffi::info_of<T>.fields).json_key) + "`"),
                   true)
                : false) ||
           ...);
  }
};

}  // namespace velmora::json
