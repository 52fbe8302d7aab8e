/*
 * Writes the description bytes of one exported callable (kind, module path, owning object, name,
 * async flag, arguments, return and docstring) and walks the same signature to gather the items it
 * refers to into an ItemSink. listed_items gives the reach functions that VELMORA_LIST_ITEM places
 * between the linker's section bounds, so they can feed the same sink.
 */
#include "boundary/item_description.h"

// Bounds of the section that VELMORA_LIST_ITEM fills, provided by the linker.
extern "C" const velmora::ffi::TypeReach __start_velmora_items[];
extern "C" const velmora::ffi::TypeReach __stop_velmora_items[];

namespace velmora::ffi {
namespace {

// "Returns T", "returns nothing", or "returns T or fails with E".
void write_return(DescriptionWriter& w, const CallableInfo& c) {
  // With an error type, a result code comes first, then the success type (or the none code), then
  // the error type; without one, only the success type or none is written.
  if (c.error != nullptr) {
    w.u8(type_code::result);
    if (c.result != nullptr) c.result(w); else w.u8(type_code::none);
    c.error(w);
    return;
  }
  if (c.result != nullptr) c.result(w); else w.u8(type_code::none);
}

}  // namespace

std::span<const TypeReach> listed_items() noexcept { return {__start_velmora_items, __stop_velmora_items}; }

bool ItemSink::add(const ItemInfo& item) {
  // Keyed on the component and name views, so a second ItemInfo with the same pair is refused even
  // at another address; items_ keeps first-added order.
  const auto [at, added] = seen_.emplace(std::pair{item.names.component, item.names.name}, &item);
  if (added) items_.push_back(&item);
  return added;
}

std::vector<uint8_t> describe_callable(const CallableInfo& c) {
  DescriptionWriter w;
  w.u8(static_cast<uint8_t>(c.kind));
  w.module_path(c.names);
  if (c.kind != CallableKind::function) w.name(c.object);
  if (c.kind == CallableKind::callback_method) {
    for (int i = 0; i < 4; ++i) w.u8(0);  // the interface's only method
  }
  w.name(c.names.name);
  w.u8(c.is_async ? 1 : 0);
  w.u8(static_cast<uint8_t>(c.args.size()));
  for (const auto& arg : c.args) {
    w.name(arg.name);
    arg.type(w);
    // Callable arguments always take the one-byte "no default" form.
    write_default(w, false);
  }
  write_return(w, c);
  w.docstring(c.names.doc);
  return w.bytes();
}

void reach_items(const CallableInfo& c, ItemSink& sink) {
  for (const auto& arg : c.args) arg.reach(sink);
  if (c.result_reach != nullptr) c.result_reach(sink);
  if (c.error_reach != nullptr) c.error_reach(sink);
}

}  // namespace velmora::ffi
