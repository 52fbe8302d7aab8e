// Lists of types for the targets that read their input as one of several
// types, chosen by the input's first byte.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace velmora::fuzz {

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

namespace detail {
template <class List, class T>
struct Add;
template <class... L, class T>
struct Add<TypeList<L...>, T> {
  using type = std::conditional_t<(std::is_same_v<L, T> || ...), TypeList<L...>, TypeList<L..., T>>;
};
template <class List, class... T>
struct Distinct {
  using type = List;
};
template <class List, class First, class... Rest>
struct Distinct<List, First, Rest...> : Distinct<typename Add<List, First>::type, Rest...> {};
}  // namespace detail

// The distinct element types of a tuple, in the order they first appear.
template <class Tuple>
struct distinct_types;
template <class... T>
struct distinct_types<std::tuple<T...>> {
  using type = typename detail::Distinct<TypeList<>, T...>::type;
};
template <class Tuple>
using distinct_types_t = typename distinct_types<Tuple>::type;

// Calls fn(std::type_identity<T>{}) for the type at index, counted modulo
// the list's length, so that every first byte chooses some type.
template <class... T, class Fn>
void with_type_at(TypeList<T...>, std::size_t index, Fn&& fn) {
  std::size_t i = 0;
  const std::size_t chosen = index % sizeof...(T);
  (void)((i++ == chosen ? (fn(std::type_identity<T>{}), true) : false) || ...);
}

// Calls fn(std::type_identity<T>{}) for every type of the list.
template <class... T, class Fn>
void for_each_type(TypeList<T...>, Fn&& fn) {
  (fn(std::type_identity<T>{}), ...);
}

}  // namespace velmora::fuzz
