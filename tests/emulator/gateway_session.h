// A test's client of one emulator: a keep-alive HTTP connection holding a
// bearer token, and builders for the resources the tests create.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "tests/emulator/emulator_process.h"

namespace velmora::emulator::testing {

// The token endpoint's answer for these client credentials (no token kept).
httplib::Result request_token(const EmulatorProcess& emulator, const std::string& id, const std::string& secret,
                              const std::string& body = "grant_type=client_credentials");

class Session {
 public:
  // Fetches a token with the emulator's default client credentials.
  explicit Session(const EmulatorProcess& emulator);

  httplib::Result get(const std::string& path);
  httplib::Result post(const std::string& path, const Json& body);
  httplib::Result patch(const std::string& path, const Json& patch,
                        const std::string& content_type = "application/merge-patch+json");
  httplib::Result del(const std::string& path);

  // Path of a custom-resource collection, or of one item when a name is given.
  std::string resource_path(std::string_view space, std::string_view plural, std::string_view name = "") const;

  // namespace + template (service "web") + pool, all named `name`.
  void create_pool(const std::string& name, int replicas);
  // A claim in the pool's namespace for its template; the `spec` members given are added.
  Json create_claim(const std::string& space, const std::string& name, const Json& extra_spec = Json::object(),
                    const std::string& template_name = "");
  // Reads the claim until its phase is `phase` (2 s at most); the last read.
  Json wait_for_phase(const std::string& space, const std::string& claim, const std::string& phase);

  Json template_body(const std::string& name) const;
  Json pool_body(const std::string& name, int replicas) const;

  const std::string& token() const { return token_; }
  const std::string& api_group() const { return api_group_; }
  httplib::Client& http() { return http_; }

 private:
  httplib::Client http_;
  std::string token_;
  std::string api_group_;
};

// The body as JSON; null when it is not JSON or the request failed.
Json body_json(const httplib::Result& result);

}  // namespace velmora::emulator::testing
