// Encoded values carry object handles, which are addresses: lifting the
// fuzzer's arbitrary numbers as handles would only crash. Before lifting, the
// targets replace each handle in the bytes with a handle of a fresh object.
// The walk follows the codec's own reads (boundary/codec.h) and stops at the
// first read the codec would fail on, so every handle written is one that
// lifting reaches and takes over.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boundary/codec.h"
#include "schema/json.h"
#include "sdk/src/types.h"

namespace velmora::fuzz {

inline ffi::Ref<schema::PreservedJson> fresh_object(std::type_identity<schema::PreservedJson>, uint64_t seed) {
  return *schema::PreservedJson::from_tree(nlohmann::json{{"seed", seed}});
}
inline ffi::Ref<sdk::VelmoraCredentials> fresh_object(std::type_identity<sdk::VelmoraCredentials>, uint64_t seed) {
  return ffi::make_ref<sdk::VelmoraCredentials>("client-" + std::to_string(seed), "secret");
}

struct Walk {
  std::vector<uint8_t>& bytes;
  ffi::Reader reader{bytes};
  bool met_map = false;

  std::size_t offset() const { return bytes.size() - reader.remaining(); }
};

// Scalars, strings, byte sequences and enums hold no handles: read as the codec reads them.
template <class T>
struct Shape {
  static void walk(Walk& w) { (void)ffi::Codec<T>::read(w.reader); }
};

template <>
struct Shape<std::map<std::string, std::string>> {
  static void walk(Walk& w) {
    w.met_map = true;
    (void)ffi::Codec<std::map<std::string, std::string>>::read(w.reader);
  }
};

template <class T>
struct Shape<std::optional<T>> {
  static void walk(Walk& w) {
    const uint8_t tag = w.reader.u8();
    if (tag > 1) throw ffi::DecodeError("tag");
    if (tag == 1) Shape<T>::walk(w);
  }
};

template <class T>
struct Shape<std::vector<T>> {
  static void walk(Walk& w) {
    const std::size_t n = w.reader.count();
    for (std::size_t i = 0; i < n; ++i) Shape<T>::walk(w);
  }
};
template <>
struct Shape<std::vector<uint8_t>> {
  static void walk(Walk& w) { (void)ffi::Codec<std::vector<uint8_t>>::read(w.reader); }
};

template <ffi::RecordType T>
struct Shape<T> {
  static void walk(Walk& w) {
    ffi::for_each_field<T>([&](const auto& f) { Shape<typename std::remove_cvref_t<decltype(f)>::value_type>::walk(w); });
  }
};

template <ffi::ErrorEnumType E>
struct Shape<E> {
  using Variant = ffi::error_variant_t<E>;
  static void walk(Walk& w) {
    const int32_t n = w.reader.i32();
    if (n < 1 || static_cast<std::size_t>(n) > std::variant_size_v<Variant>) throw ffi::DecodeError("variant");
    walk_variant(w, static_cast<std::size_t>(n - 1), std::make_index_sequence<std::variant_size_v<Variant>>{});
  }
  template <std::size_t... I>
  static void walk_variant(Walk& w, std::size_t index, std::index_sequence<I...>) {
    (void)((I == index ? (Shape<std::variant_alternative_t<I, Variant>>::walk(w), true) : false) || ...);
  }
};

template <ffi::ObjectType T>
struct Shape<ffi::Ref<T>> {
  static void walk(Walk& w) {
    const std::size_t at = w.offset();
    const uint64_t handle = ffi::to_handle(fresh_object(std::type_identity<T>{}, w.reader.u64()));
    for (int i = 0; i < 8; ++i) w.bytes[at + i] = static_cast<uint8_t>(handle >> (56 - 8 * i));
  }
};

struct Substituted {
  bool decodes = false;      // whether lifting the bytes as T must succeed
  bool unique_form = false;  // whether T's encoding of the value is these very bytes
};

// Replaces, in place, each handle in the whole-buffer encoding of a T.
template <class T>
Substituted substitute_handles(std::vector<uint8_t>& bytes) {
  Walk w{bytes};
  try {
    Shape<T>::walk(w);
    w.reader.finish();
  } catch (const ffi::DecodeError&) {
    return {};
  }
  // A map may arrive with repeated or unordered keys; it is written back sorted.
  return {true, !w.met_map};
}

}  // namespace velmora::fuzz
