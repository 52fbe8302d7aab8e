// What a route handler answers, before the fault layer and httplib see it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/json_body.h"

namespace velmora::emulator {

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(int status, const Json& value);
Reply no_content();

// The cluster API's Status object: {"kind":"Status","status":"Failure",
// "code":..,"reason":..,"message":..}. Every gateway route answers its errors
// in this shape; only the token endpoint uses OAuth's.
Reply status_error(int status, std::string_view reason, std::string_view message);

Reply bad_request(std::string_view message);
Reply not_found(std::string_view message);
Reply conflict(std::string_view message);
Reply invalid(std::string_view message);  // 422
Reply method_not_allowed(std::string_view allowed);
Reply too_many(std::string_view message);  // 429: a fixed capacity is exhausted

}  // namespace velmora::emulator
