/*
 * Builds every described item: one per exported callable of a library component, one per item that
 * those signatures or VELMORA_LIST_ITEM reach, and one namespace entry per component. Callables
 * are walked first, and all walks share one ItemSink, so an item reached from several signatures,
 * or also listed, is described once. The result is sorted by symbol, and checksum_of reduces a
 * 64-bit hash of description bytes to 16 bits.
 */
#include "boundary/tools/interface_items.h"

#include <algorithm>
#include <cctype>

#include "boundary/contract.h"
#include "boundary/item_description.h"
#include "boundary/registry.h"

namespace velmora::ffi {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string meta_symbol(std::string_view component, std::string_view kind, std::string_view names) {
  // The kind is not upper-cased: component "vm", kind "FUNC", names "start" give
  // "BIND_META_VM_FUNC_START".
  return "BIND_META_" + upper(component) + "_" + std::string(kind) + "_" + upper(names);
}

std::string_view item_kind_word(ItemKind kind) {
  switch (kind) {
    case ItemKind::record: return "RECORD";
    case ItemKind::enumeration: return "ENUM";
    case ItemKind::error: return "ERROR";
    case ItemKind::object:
    // Objects and callback interfaces share one kind word, so their symbols differ only in the
    // name.
    case ItemKind::callback_interface: return "INTERFACE";
  }
  return "?";
}

DescribedItem callable_item(const ExportEntry& entry) {
  const CallableInfo& c = *entry.callable;
  std::string kind = c.kind == CallableKind::function ? "FUNC" : c.kind == CallableKind::constructor ? "CONSTRUCTOR" : "METHOD";
  // Constructors and methods are named after their object as well: object "Pool", name "get" gives
  // "Pool_get", upper-cased in the symbol.
  std::string names = c.kind == CallableKind::function ? std::string(c.names.name)
                                                       : std::string(c.object) + "_" + std::string(c.names.name);
  // bind_<component>_fn_... becomes bind_<component>_checksum_...
  std::string checksum(entry.symbol);
  const std::string fn = "bind_" + std::string(c.names.component) + "_fn_";
  // The first fn.size() characters are overwritten whatever they hold, so the export symbol must
  // start with that prefix: "bind_vm_fn_start" becomes "bind_vm_checksum_start".
  checksum.replace(0, fn.size(), "bind_" + std::string(c.names.component) + "_checksum_");
  return {meta_symbol(c.names.component, kind, names), describe_callable(c), checksum};
}

DescribedItem namespace_item(const Component& component) {
  DescriptionWriter w;
  w.u8(6);
  w.name(component.name);
  w.name(component.foreign_module);
  return {"BIND_META_NAMESPACE_" + upper(component.foreign_module), w.bytes(), std::nullopt};
}

bool is_library_component(std::string_view component) {
  return std::any_of(std::begin(kComponents), std::end(kComponents),
                     [&](const Component& c) { return component == c.name; });
}

}  // namespace

std::vector<DescribedItem> described_items() {
  std::vector<DescribedItem> out;
  ItemSink sink;
  for (const ExportEntry* entry : listed_exports()) {
    // Entries without a callable, or of a component not in kComponents, add neither a description
    // nor reached items.
    if (entry->callable == nullptr || !is_library_component(entry->callable->names.component)) continue;
    out.push_back(callable_item(*entry));
    reach_items(*entry->callable, sink);
  }
  for (TypeReach reach : listed_items()) reach(sink);
  for (const ItemInfo* item : sink.items()) {
    DescriptionWriter w;
    item->write(w);
    out.push_back({meta_symbol(item->names.component, item_kind_word(item->kind), item->names.name), w.bytes(),
                   std::nullopt});
  }
  for (const Component& component : kComponents) out.push_back(namespace_item(component));
  // Output order then depends only on the symbol names.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.symbol < b.symbol; });
  return out;
}

uint16_t checksum_of(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // XORs the four 16-bit slices of the hash together.
  return static_cast<uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

}  // namespace velmora::ffi
