/*
 * Turns an sdk::SdkError into a Failure, which is a one-line message plus an exit status.
 * operation_failure visits the error with one lambda per alternative. An HTTP answer from the
 * gateway gets its exit status from status_exit and its text from answered and short_body. A
 * failed claim adds the first condition of its status JSON through condition_of.
 */
#include "cli/operation_errors.h"

#include <nlohmann/json.hpp>

namespace velmora::cli {
namespace {

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kShortBodyChars = 200;

// Merges the lambdas into one callable that has all their call operators, as std::visit needs.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 16 deduces no aggregate's template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

ExitStatus status_exit(uint16_t status) {
  // 401 and 403 map to the authentication status, 404 to not found, and every other code to plain
  // failure.
  if (status == 401 || status == 403) return ExitStatus::authentication;
  if (status == 404) return ExitStatus::not_found;
  return ExitStatus::failed;
}

std::string answered(uint16_t status, std::string_view body) {
  std::string text = "the gateway answered " + std::to_string(status);
  // An empty body, or one that is only whitespace, leaves just "the gateway answered 503".
  if (auto shortened = short_body(body); !shortened.empty()) text += ": " + shortened;
  return text;
}

// ": REASON: MESSAGE" of the first condition of a claim's status, if it has one.
std::string condition_of(std::string_view status) {
  auto tree = nlohmann::json::parse(status, nullptr, false);
  // Any status that is not an object with a non-empty conditions array gives "", so the message
  // ends at the phase.
  if (tree.is_discarded() || !tree.is_object() || !tree.contains("conditions") || !tree["conditions"].is_array() ||
      tree["conditions"].empty()) {
    return "";
  }
  const auto& condition = tree["conditions"][0];
  std::string text;
  // reason comes before message, and each is added only when it is a string: a condition with
  // reason Unschedulable and no message gives ": Unschedulable".
  for (const char* key : {"reason", "message"}) {
    if (condition.contains(key) && condition[key].is_string()) text += ": " + condition[key].get<std::string>();
  }
  return short_body(text);
}

}  // namespace

std::string short_body(std::string_view body) {
  auto tree = nlohmann::json::parse(body, nullptr, false);
  std::string text(body);
  // A JSON object's "message" is preferred, then its "error"; any other body, JSON or not, is used
  // as it is.
  if (!tree.is_discarded() && tree.is_object()) {
    if (auto message = tree.find("message"); message != tree.end() && message->is_string())
      text = message->get<std::string>();
    else if (auto error = tree.find("error"); error != tree.end() && error->is_string())
      text = error->get<std::string>();
  }
  std::string line;
  std::size_t chars = 0;
  for (char c : text) {
    const bool lead = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Only lead bytes are counted, so the cut always falls before a whole character: the 201st
    // character and everything after it are replaced by an ellipsis.
    if (lead && ++chars > kShortBodyChars) {
      line += "…";
      break;
    }
    // Line breaks and tabs become spaces so the result stays on one line; trailing spaces,
    // including those from a final newline, are dropped afterwards.
    line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

Failure operation_failure(std::string_view operation, const sdk::SdkError& error) {
  const std::string op(operation);
  using namespace sdk::sdk_error;
  return std::visit(
      Overloaded{
          [&](const Status& e) {
            // A status error names its own request, e.operation, which may be one step of the
            // command, instead of op.
            return Failure(status_exit(e.status), e.operation + ": " + answered(e.status, e.body));
          },
          [&](const PoolAccessDenied& e) {
            return Failure(ExitStatus::authentication,
                           e.operation + " in namespace " + e.namespace_ + ": " + answered(e.status, e.body));
          },
          [&](const Token& e) {
            return Failure(ExitStatus::authentication, op + ": authentication failed: " + e.reason);
          },
          [&](const Transport& e) { return Failure(ExitStatus::failed, op + ": " + e.reason); },
          [&](const Configuration& e) { return Failure(ExitStatus::usage, op + ": " + e.reason); },
          [&](const InvalidResourceName& e) {
            return Failure(ExitStatus::usage, op + ": invalid " + e.field + " \"" + e.value + "\": " + e.reason);
          },
          [&](const Body& e) { return Failure(ExitStatus::failed, op + ": unexpected answer: " + e.reason); },
          [&](const SignedServiceUrlsUnavailable&) {
            return Failure(ExitStatus::failed, op + ": the gateway offers no signed service URLs");
          },
          [&](const UnknownService& e) {
            std::string available;
            // Joins the service names with ", ".
            for (const auto& name : e.available) available += (available.empty() ? "" : ", ") + name;
            return Failure(ExitStatus::not_found,
                           op + ": the sandbox has no service \"" + e.requested + "\" (it has: " + available + ")");
          },
          [&](const InvalidServicePath& e) {
            return Failure(ExitStatus::usage, op + ": invalid service path \"" + e.path + "\"");
          },
          [&](const ClaimFailed& e) {
            return Failure(ExitStatus::failed, op + ": the claim reached phase " + e.phase + condition_of(e.status));
          },
          [&](const ClaimTimeout&) { return Failure(ExitStatus::timeout, op + ": the claim was not bound in time"); },
      },
      static_cast<const sdk::SdkError::Variant&>(error));
}

}  // namespace velmora::cli
