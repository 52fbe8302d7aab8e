// Whether two values hold the same data. Preserved JSON objects compare by
// their content: a value read twice holds two distinct objects.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boundary/declare.h"
#include "schema/json.h"

namespace velmora::fuzz {

// Declared first, so that each finds the others whatever the nesting.
template <class T>
bool same_value(const T& a, const T& b);
template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool same_value(const std::vector<T>& a, const std::vector<T>& b);

inline bool same_value(const ffi::Ref<schema::PreservedJson>& a, const ffi::Ref<schema::PreservedJson>& b) {
  return a->value() == b->value();
}

template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_value(*a, *b);
}

template <class T>
bool same_value(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_value(a[i], b[i])) return false;
  }
  return true;
}

template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (ffi::RecordType<T>) {
    bool same = true;
    ffi::for_each_field<T>([&](const auto& f) { same = same && same_value(a.*(f.member), b.*(f.member)); });
    return same;
  } else {
    return a == b;
  }
}

}  // namespace velmora::fuzz
