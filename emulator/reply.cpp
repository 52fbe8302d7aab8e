/*
 * Builds Reply values: JSON bodies are serialized by dump_json, and errors take the cluster API's
 * Status shape through status_error. Each named helper calls status_error with its own fixed code
 * and reason.
 */
#include "emulator/reply.h"

namespace velmora::emulator {

Reply json_reply(int status, const Json& value) { return Reply{.status = status, .body = dump_json(value)}; }

// A 204 with an empty body and no content type.
Reply no_content() { return Reply{.status = 204, .content_type = ""}; }

// The code is carried both as the HTTP status and in the body's "code" member.
Reply status_error(int status, std::string_view reason, std::string_view message) {
  return json_reply(status, Json{{"kind", "Status"},
                                 {"apiVersion", "v1"},
                                 {"metadata", Json::object()},
                                 {"status", "Failure"},
                                 {"code", status},
                                 {"reason", reason},
                                 {"message", message}});
}

Reply bad_request(std::string_view message) { return status_error(400, "BadRequest", message); }
Reply not_found(std::string_view message) { return status_error(404, "NotFound", message); }
Reply conflict(std::string_view message) { return status_error(409, "AlreadyExists", message); }
Reply invalid(std::string_view message) { return status_error(422, "Invalid", message); }
Reply too_many(std::string_view message) { return status_error(429, "TooManyRequests", message); }

Reply method_not_allowed(std::string_view allowed) {
  Reply reply = status_error(405, "MethodNotAllowed", "the route allows only " + std::string(allowed));
  // Allow repeats the route's own list, such as "GET, POST".
  reply.headers.emplace_back("Allow", allowed);
  return reply;
}

}  // namespace velmora::emulator
