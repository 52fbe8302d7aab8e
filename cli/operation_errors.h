// The library's errors as velmora reports them: one line naming the operation
// and the gateway's answer, and the exit status a script can branch on.
#pragma once

#include <string>
#include <string_view>

#include "cli/exit_status.h"
#include "sdk/src/error.h"

namespace velmora::cli {

// operation names what the command asked for ("get pool"); a status error
// names the request that got the answer, which may be a step of it.
Failure operation_failure(std::string_view operation, const sdk::SdkError& error);

// A gateway body shortened to one line: its "message" member when it is a
// Status object, else its first 200 characters with line breaks as spaces.
std::string short_body(std::string_view body);

}  // namespace velmora::cli
