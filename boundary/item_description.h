// The interface description of whole items: records, enums, error enums,
// objects and callback interfaces described in full (fields, variants,
// defaults, docstrings), and the walk that finds every item a callable's
// signature reaches. Bindings are generated from these bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/declare.h"
#include "boundary/description.h"
#include "boundary/object.h"

namespace velmora::ffi {

enum class ItemKind : uint8_t { record, enumeration, error, object, callback_interface };

// One item of the interface and how its description is written.
struct ItemInfo {
  ItemKind kind;
  ItemNames names;
  void (*write)(DescriptionWriter&);
};

// Collects the items a walk reaches, each once.
class ItemSink {
 public:
  // False when an item of that component and name was added already.
  bool add(const ItemInfo& item);
  const std::vector<const ItemInfo*>& items() const noexcept { return items_; }

 private:
  std::map<std::pair<std::string_view, std::string_view>, const ItemInfo*> seen_;
  std::vector<const ItemInfo*> items_;
};

using TypeReach = void (*)(ItemSink&);

namespace item_code {
inline constexpr uint8_t record = 2, enumeration = 3, object = 4, callback_interface = 13;
}

// "Defaults to absent", the only default an item uses; else none.
inline void write_default(DescriptionWriter& w, bool absent) {
  if (!absent) {
    w.u8(0);
    return;
  }
  w.u8(1);
  w.u8(1);
  w.u8(4);
}

template <class R>
void write_fields(DescriptionWriter& w) {
  w.u8(static_cast<uint8_t>(info_of<R>.field_count));
  for_each_field<R>([&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::value_type;
    w.name(f.name);
    describe_type<M>(w);
    write_default(w, f.default_absent);
    w.docstring(f.doc);
  });
}

template <RecordType T>
void write_record_item(DescriptionWriter& w) {
  const ItemNames& names = info_of<T>.names;
  w.u8(item_code::record);
  w.module_path(names);
  w.name(names.name);
  write_fields<T>(w);
  w.docstring(names.doc);
}

template <EnumType T>
void write_enum_item(DescriptionWriter& w) {
  const auto& info = info_of<T>;
  w.u8(item_code::enumeration);
  w.module_path(info.names);
  w.name(info.names.name);
  w.u8(0);  // a plain enum
  w.u8(0);  // no discriminant type
  w.u8(static_cast<uint8_t>(info.variants.size()));
  for (const auto& v : info.variants) {
    w.name(v.name);
    w.u8(0);  // no explicit discriminant
    w.u8(0);  // no fields
    w.docstring(v.doc);
  }
  w.u8(0);  // exhaustive
  w.docstring(info.names.doc);
}

template <class Variant>
struct ErrorVariants;
template <class... V>
struct ErrorVariants<std::variant<V...>> {
  static void write(DescriptionWriter& w) {
    w.u8(static_cast<uint8_t>(sizeof...(V)));
    (write_one<V>(w), ...);
  }
  static void reach_fields(ItemSink& sink);

 private:
  template <class One>
  static void write_one(DescriptionWriter& w) {
    w.name(info_of<One>.names.name);
    w.u8(0);  // no explicit discriminant
    write_fields<One>(w);
    w.docstring(info_of<One>.names.doc);
  }
};

template <ErrorEnumType T>
void write_error_item(DescriptionWriter& w) {
  const ItemNames& names = info_of<T>.names;
  w.u8(item_code::enumeration);
  w.module_path(names);
  w.name(names.name);
  w.u8(1);  // an error enum whose variants carry fields
  w.u8(0);
  ErrorVariants<error_variant_t<T>>::write(w);
  w.u8(0);
  w.docstring(names.doc);
}

template <class T, uint8_t Code>
void write_named_item(DescriptionWriter& w) {
  const ItemNames& names = info_of<T>.names;
  w.u8(Code);
  w.module_path(names);
  w.name(names.name);
  w.docstring(names.doc);
}

// The items a type's description refers to, T's own first.
template <class T>
struct TypeItems {
  static void reach(ItemSink&) {}  // scalars and strings refer to none
};
template <class T>
struct TypeItems<std::optional<T>> {
  static void reach(ItemSink& sink) { TypeItems<T>::reach(sink); }
};
template <class T>
struct TypeItems<std::vector<T>> {
  static void reach(ItemSink& sink) { TypeItems<T>::reach(sink); }
};

template <class R>
void reach_fields(ItemSink& sink) {
  for_each_field<R>([&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::value_type;
    TypeItems<M>::reach(sink);
  });
}

template <class... V>
void ErrorVariants<std::variant<V...>>::reach_fields(ItemSink& sink) {
  (velmora::ffi::reach_fields<V>(sink), ...);
}

template <RecordType T>
struct TypeItems<T> {
  static constexpr ItemInfo item{ItemKind::record, info_of<T>.names, &write_record_item<T>};
  static void reach(ItemSink& sink) {
    if (sink.add(item)) reach_fields<T>(sink);
  }
};
template <EnumType T>
struct TypeItems<T> {
  static constexpr ItemInfo item{ItemKind::enumeration, info_of<T>.names, &write_enum_item<T>};
  static void reach(ItemSink& sink) { sink.add(item); }
};
template <ErrorEnumType T>
struct TypeItems<T> {
  static constexpr ItemInfo item{ItemKind::error, info_of<T>.names, &write_error_item<T>};
  static void reach(ItemSink& sink) {
    if (sink.add(item)) ErrorVariants<error_variant_t<T>>::reach_fields(sink);
  }
};
template <ObjectType T>
struct TypeItems<Ref<T>> {
  static constexpr ItemInfo item{ItemKind::object, info_of<T>.names, &write_named_item<T, item_code::object>};
  static void reach(ItemSink& sink) { sink.add(item); }
};
template <CallbackInterfaceType T>
struct TypeItems<Ref<T>> {
  static constexpr ItemInfo item{ItemKind::callback_interface, info_of<T>.names,
                                 &write_named_item<T, item_code::callback_interface>};
  static void reach(ItemSink& sink) { sink.add(item); }
};

template <class T>
consteval TypeReach reach_of() {
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else {
    return &TypeItems<T>::reach;
  }
}

// Items of the interface that no callable's signature reaches are listed
// with VELMORA_LIST_ITEM, so that they are described all the same.
std::span<const TypeReach> listed_items() noexcept;

struct CallableInfo;
// The whole description of an exported callable.
std::vector<uint8_t> describe_callable(const CallableInfo& callable);
// The items its arguments, result and error reach.
void reach_items(const CallableInfo& callable, ItemSink& sink);

}  // namespace velmora::ffi

// Lists TYPE (a declared record or enum) among the items to describe.
#define VELMORA_LIST_ITEM(TYPE)                                                                    \
  __attribute__((used, section("velmora_items"), aligned(sizeof(void*)))) static const            \
      ::velmora::ffi::TypeReach velmora_listed_item_##TYPE = &::velmora::ffi::TypeItems<TYPE>::reach;
