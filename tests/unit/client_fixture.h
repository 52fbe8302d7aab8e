// A VelmoraClient over the scripted HttpClient, with a static token, for
// request-level tests of the operations; and a readable form of an SdkError.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "scripted_http_client.h"
#include "sdk/src/client.h"
#include "task_runner.h"

namespace velmora::testing {

// kApiPrefix is kBaseUrl followed by the API group path up to namespaces/, so tests append a
// namespace and a resource to form request URLs.
inline constexpr std::string_view kBaseUrl = "https://gateway.example/";
inline constexpr std::string_view kApiPrefix = "https://gateway.example/api/k8s/apis/" VELMORA_API_GROUP "/v1alpha1/namespaces/";

// "Status get pool 404 gone", "Configuration <reason>", "ClaimTimeout", ...
inline std::string describe(const sdk::SdkError& error) {
  // The text starts with the alternative's registered name from ffi::info_of, then appends the
  // fields that identify the failure. Any other alternative with a reason member gets that reason
  // appended, and one without prints its name alone.
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        std::string out(ffi::info_of<E>.names.name);
        if constexpr (std::is_same_v<E, sdk::sdk_error::Status>) {
          out += " " + e.operation + " " + std::to_string(e.status) + " " + e.body;
        } else if constexpr (std::is_same_v<E, sdk::sdk_error::PoolAccessDenied>) {
          out += " " + e.operation + " " + e.namespace_ + " " + std::to_string(e.status) + " " + e.body;
        } else if constexpr (std::is_same_v<E, sdk::sdk_error::InvalidResourceName>) {
          out += " " + e.field + " " + e.value + ": " + e.reason;
        } else if constexpr (std::is_same_v<E, sdk::sdk_error::ClaimFailed>) {
          out += " " + e.phase + " " + e.status;
        } else if constexpr (std::is_same_v<E, sdk::sdk_error::InvalidServicePath>) {
          out += " " + e.path;
        } else if constexpr (std::is_same_v<E, sdk::sdk_error::UnknownService>) {
          out += " " + e.requested + " [";
          // Available services are joined by commas without spaces, for example "[a,b]".
          for (std::size_t i = 0; i < e.available.size(); ++i) out += (i ? "," : "") + e.available[i];
          out += "]";
        } else if constexpr (requires { e.reason; }) {
          out += " " + e.reason;
        }
        return out;
      },
      static_cast<const sdk::SdkError::Variant&>(error));
}

template <class T>
std::string error_text(const std::expected<T, sdk::SdkError>& outcome) {
  return outcome ? std::string("<success>") : describe(outcome.error());
}

// Every request the client makes goes to the script; the bearer is "tok".
struct ClientFixture : ::testing::Test {
  // Until a test sets script, every request gets a 500 with "no script", so an unexpected request
  // shows up as a Status error.
  ScriptedHttpClient::Script script = [](const sdk::HttpRequest&, std::size_t) { return respond(500, "no script"); };
  // The HTTP client calls through this->script on each request, so reassigning script mid-test, as
  // answer_all does, affects all later requests.
  ffi::Ref<ScriptedHttpClient> http =
      ffi::make_ref<ScriptedHttpClient>([this](const sdk::HttpRequest& r, std::size_t i) { return script(r, i); });
  TaskRunner runner;

  ffi::Ref<sdk::VelmoraClient> make_client(std::string base_url = std::string(kBaseUrl), uint64_t claim_poll_interval_ms = 1,
                                          uint32_t claim_poll_limit = 3) {
    auto client = sdk::connect_with_access_token({std::move(base_url), 1, 1, claim_poll_interval_ms, claim_poll_limit},
                                                 "tok", http);
    return std::move(*client);
  }
  // Members initialize in declaration order, so http and script already exist when make_client
  // runs here.
  ffi::Ref<sdk::VelmoraClient> client = make_client();

  // Answers every request with status and body.
  void answer_all(uint16_t status, std::string body) {
    script = [status, body](const sdk::HttpRequest&, std::size_t) { return respond(status, body); };
  }
  template <class T>
  auto run(async::Task<T> task) {
    return runner.run(std::move(task));
  }
};

}  // namespace velmora::testing
