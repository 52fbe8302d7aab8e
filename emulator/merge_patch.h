// JSON merge patch (RFC 7386): members of the patch replace the target's,
// null removes a member, objects merge recursively, anything else replaces.
#pragma once

#include "emulator/json_body.h"

namespace velmora::emulator {

// The patched document. Depth is bounded by the parser (kMaxJsonDepth).
Json merge_patch(Json target, const Json& patch);

}  // namespace velmora::emulator
