// The service every sandbox runs in the emulator: it answers with what it
// received, so that what a client sends through the proxy or a signed URL is
// visible end to end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/call.h"
#include "emulator/reply.h"

namespace velmora::emulator {

struct EchoTarget {
  std::string namespace_name;
  std::string sandbox;
  std::string service;  // <sandbox>-<logical service>
  std::string logical_service;
};

// {"namespace","sandbox","service","logicalService","method","path","query",
//  "headers":[{"name","value"}...],"body","bodyBase64"}; headers in the order
// received, repeated ones kept. A request header "x-echo-status: CODE"
// (200 to 599) sets the answer's status.
Reply echo(const Call& call, const EchoTarget& target, std::string path);

// The header fields of a raw request head, in order.
std::vector<std::pair<std::string, std::string>> head_fields(std::string_view raw_head);

// What follows the first `count` segments of a raw path ("" when nothing does).
std::string path_after_segments(std::string_view raw_path, std::size_t count);

}  // namespace velmora::emulator
