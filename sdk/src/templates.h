// Module templates: the sandbox template operations of VelmoraClient
// (defined in templates.cpp) and the merge patch they update with.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

// template_ as a JSON merge patch: every member it writes (metadata "labels"
// null when absent), plus "imagePullSecret": null in spec.vmTemplate when it
// has none, so that a pull secret stored on the server is removed. Keys in
// ascending order; Body when it cannot be written.
std::expected<std::vector<uint8_t>, SdkError> template_merge_patch_json(const Template& template_);

}  // namespace velmora::sdk
