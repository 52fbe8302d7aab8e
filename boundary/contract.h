#pragma once

#include <cstdint>

namespace velmora::ffi {

// Identifies the calling contract as a whole (buffer layout, status codes,
// handle and future rules); bindings generated for another value do not fit.
inline constexpr uint32_t kContractVersion = 30;

}  // namespace velmora::ffi

namespace velmora::ffi {

// The components of the library and the module names foreign bindings give them.
struct Component {
  const char* name;
  const char* foreign_module;
};
inline constexpr Component kComponents[] = {{"velmora_sdk", "tessel_sdk"}, {"velmora_sdk_schema", "velmora_sdk_schema"}};

}  // namespace velmora::ffi
