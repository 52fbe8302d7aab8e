// Module pools: the warm-pool operations of VelmoraClient (defined in
// pools.cpp) and the merge patch they update with. The pool named N is the
// resource N in the namespace N, which create_pool and delete_pool create
// and delete with it.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "sdk/src/error.h"
#include "sdk/src/types.h"

namespace velmora::sdk {

// pool as a JSON merge patch: every member it writes ("status" and the
// metadata "labels" null when absent), plus "autoscaling": null in spec when
// it has none, so that autoscaling stored on the server is removed. Keys in
// ascending order; Body when it cannot be written.
std::expected<std::vector<uint8_t>, SdkError> pool_merge_patch_json(const Pool& pool);

}  // namespace velmora::sdk
