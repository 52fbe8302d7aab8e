/*
 * Applies a JSON merge patch recursively: a non-object patch replaces the target, null members
 * erase keys, and object members merge into the existing values.
 */
#include "emulator/merge_patch.h"

namespace velmora::emulator {

Json merge_patch(Json target, const Json& patch) {
  if (!patch.is_object()) return patch;
  if (!target.is_object()) target = Json::object();
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null()) {
      target.erase(key);
    } else {
      auto found = target.find(key);
      Json current = found == target.end() ? Json() : std::move(*found);
      target[key] = merge_patch(std::move(current), value);
    }
  }
  return target;
}

}  // namespace velmora::emulator
