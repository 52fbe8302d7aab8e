// call: a request to a sandbox's service through the gateway's proxy, curl's
// way; url: the signed URLs that reach a service without a token.
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/durations.h"
#include "cli/resource_files.h"
#include "cli/resource_views.h"
#include "cli/sandboxes.h"

namespace velmora::cli {
namespace {

// Parsed by parse_duration like any --for value, and shown in help as the default.
constexpr auto kDefaultSignedUrlLifetime = "1h";

// Bound by the parser for `call`. path defaults to "/", and an unset method is chosen from whether
// data is given.
struct CallOptions {
  std::string claim;
  std::optional<std::string> namespace_;
  std::string service;
  std::string path = "/";
  std::optional<std::string> method;
  std::vector<std::string> headers;
  std::optional<std::string> data;
  bool include = false;
  bool fail = false;
};

// Splits at the first colon and trims leading spaces and tabs from the value only. "X-A: b:c"
// gives name "X-A" and value "b:c". "X:" gives an empty value. A colon in first position (empty
// name) is rejected.
sdk::HttpHeader parse_header(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0)
    throw usage_error("-H \"" + text + "\": write a header as 'Name: value'");
  std::string value = text.substr(colon + 1);
  // When the value is all blanks, find_first_not_of returns npos and erase empties the string.
  value.erase(0, value.find_first_not_of(" \t"));
  return {text.substr(0, colon), value};
}

// -d DATA sends DATA; -d @FILE the file's bytes (@- reads stdin).
std::vector<uint8_t> body_of(const std::string& data) {
  // "@body.json" reads that file and "@-" reads stdin. The bytes are sent unchanged, with no
  // line-break trimming.
  const std::string bytes = data.starts_with('@') ? read_file_or_stdin(data.substr(1)) : data;
  return {bytes.begin(), bytes.end()};
}

void call(Session& session, const CallOptions& options) {
  const auto ref = parse_ref(options.claim, options.namespace_, "claim");
  sdk::HttpRequest request;
  // An explicit -X wins. Otherwise any -d, even an empty one, makes the method POST.
  request.method = options.method.value_or(options.data ? "POST" : "GET");
  for (const auto& header : options.headers) request.headers.push_back(parse_header(header));
  if (options.data) request.body = body_of(*options.data);
  // The claim is resolved to its sandbox before the request is sent.
  const auto sandbox = bound_sandbox(session, ref);
  const auto response =
      session.run("call " + options.service,
                  session.client().service_request(sandbox, options.service, options.path, std::move(request)));
  // Only set with --fail. A status of 404 counts as failed and 399 does not.
  const bool failed = options.fail && response.status >= 400;
  // The body is kept as raw bytes and may not be valid UTF-8.
  const std::string body(response.body.begin(), response.body.end());
  const Output& out = session.out();
  // Structured output always includes the body, even when --fail then ends the command with an
  // error.
  if (out.format() == Format::json || out.format() == Format::yaml) {
    nlohmann::ordered_json headers = nlohmann::ordered_json::array();
    for (const auto& h : response.headers) headers.push_back({{"name", h.name}, {"value", h.value}});
    const nlohmann::ordered_json answer{{"status", response.status}, {"headers", headers}, {"body", body}};
    // Compact output that keeps non-ASCII characters. The replace handler substitutes invalid
    // UTF-8 bytes so that dump does not throw on a binary body.
    out.structured(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } else {
    if (options.include) {
      // A bare status line with no reason phrase, then the headers, ending in the blank CRLF line
      // that separates them from the body.
      std::cout << "HTTP " << response.status << "\r\n";
      for (const auto& h : response.headers) std::cout << h.name << ": " << h.value << "\r\n";
      std::cout << "\r\n";
    }
    // As curl --fail does, an error answer's body is not printed.
    if (!failed) std::cout.write(body.data(), static_cast<std::streamsize>(body.size()));
    std::cout.flush();
  }
  // Thrown only after output, so -i headers or the structured answer are still shown for a failed
  // call.
  if (failed)
    throw Failure(ExitStatus::failed,
                  "call " + options.service + ": the service answered " + std::to_string(response.status));
}

// Builds a Sandbox with only namespace and claim set, without the lookup that bound_sandbox does.
sdk::Sandbox sandbox_named(const ResourceRef& claim) {
  // Listing and revoking signed URLs address the claim only: no read needed.
  sdk::Sandbox sandbox;
  sandbox.namespace_ = claim.namespace_;
  sandbox.claim = claim.name;
  return sandbox;
}

}  // namespace

void add_call_command(CLI::App& app, Session& session) {
  auto options = std::make_shared<CallOptions>();
  auto* command = app.add_subcommand("call", "Send a request to a service of a leased sandbox, through the gateway");
  command->add_option("CLAIM", options->claim, "The claim, NAMESPACE/NAME or NAME with -n")->required();
  command->add_option("SERVICE", options->service, "The service's name in the template")->required();
  command->add_option("PATH", options->path, "The path and query (default /)");
  command->add_option("-n,--namespace", options->namespace_, "The claim's namespace");
  command->add_option("-X,--request", options->method, "The method (default GET, or POST with -d)");
  // Each -H takes exactly one value and is repeated for more, so a following positional is not
  // swallowed.
  command->add_option("-H,--header", options->headers, "A header 'Name: value'; repeatable")->allow_extra_args(false);
  command->add_option("-d,--data", options->data, "The body: DATA, or @FILE (@- for stdin)");
  command->add_flag("-i,--include", options->include, "Print the status and headers before the body");
  command->add_flag("--fail", options->fail,
                    "Exit with status 1 (and print no body) when the service answers 400 or above");
  command->callback([&session, options] { call(session, *options); });
}

void add_url_commands(CLI::App& app, Session& session) {
  auto* noun = app.add_subcommand("url", "Signed URLs that reach a service without a token")->require_subcommand(1);
  auto claim = std::make_shared<std::string>();
  auto namespace_ = std::make_shared<std::optional<std::string>>();
  // Captures the local shared_ptrs by reference, which works because the lambda is only called
  // inside this function. create, list and revoke all bind the same claim and namespace strings.
  const auto claim_argument = [&](CLI::App* command) {
    command->add_option("CLAIM", *claim, "The claim, NAMESPACE/NAME or NAME with -n")->required();
    command->add_option("-n,--namespace", *namespace_, "The claim's namespace");
  };

  auto service = std::make_shared<std::string>();
  // Starts at the default so that omitting --for still gives a lifetime.
  auto lifetime = std::make_shared<std::string>(kDefaultSignedUrlLifetime);
  auto label = std::make_shared<std::optional<std::string>>();
  auto* create = noun->add_subcommand("create", "Sign a URL of one service");
  claim_argument(create);
  create->add_option("SERVICE", *service, "The service's name in the template")->required();
  create->add_option("--for", *lifetime, "How long the URL works (1m to 24h, default 1h)")->capture_default_str();
  create->add_option("--label", *label, "A label shown when listing");
  create->callback([&session, claim, namespace_, service, lifetime, label] {
    const auto ref = parse_ref(*claim, *namespace_, "claim");
    // The parsed duration is truncated to whole seconds: "1h" gives 3600, which is then narrowed
    // to uint32_t for the request.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(parse_duration(*lifetime, "--for")).count();
    sdk::CreateSignedServiceUrlRequest request{bound_sandbox(session, ref), *service, *label,
                                               static_cast<uint32_t>(seconds)};
    session.out().one(
        headers_of<sdk::SignedServiceUrl>(),
        item_of(session.run("create signed URL", session.client().create_signed_service_url(std::move(request)))));
  });

  auto* list = noun->add_subcommand("list", "List a claim's signed URLs, revoked and expired ones included");
  claim_argument(list);
  list->callback([&session, claim, namespace_] {
    const auto ref = parse_ref(*claim, *namespace_, "claim");
    // Addressed by namespace and claim only, through sandbox_named.
    session.out().list(
        headers_of<sdk::SignedServiceUrl>(),
        items_of(session.run("list signed URLs", session.client().list_signed_service_urls(sandbox_named(ref)))));
  });

  auto id = std::make_shared<std::string>();
  auto* revoke = noun->add_subcommand("revoke", "Revoke a signed URL");
  claim_argument(revoke);
  revoke->add_option("ID", *id, "The signed URL's id")->required();
  revoke->callback([&session, claim, namespace_, id] {
    const auto ref = parse_ref(*claim, *namespace_, "claim");
    // A revoke is addressed by namespace, claim and id alone. All other fields stay default.
    sdk::SignedServiceUrl addressed;
    addressed.namespace_ = ref.namespace_;
    addressed.claim = ref.name;
    addressed.id = *id;
    session.run("revoke signed URL", session.client().revoke_signed_service_url(std::move(addressed)));
    session.out().done("signed URL", *id, "revoked");
  });
}

void add_key_commands(CLI::App& app, Session& session) {
  auto* noun = app.add_subcommand("key", "User API keys")->require_subcommand(1);
  noun->add_subcommand("list", "List user API keys (never their secrets)")->callback([&session] {
    session.out().list(headers_of<sdk::UserApiKey>(),
                       items_of(session.run("list keys", session.client().list_user_api_keys())));
  });

  auto name = std::make_shared<std::string>();
  auto scope = std::make_shared<std::vector<std::string>>();
  auto* create = noun->add_subcommand("create", "Create a user API key; its secret is shown this once");
  create->add_option("NAME", *name)->required();
  create->add_option("--scope", *scope, "A scope; repeatable")->allow_extra_args(false);
  create->callback([&session, name, scope] {
    // With no --scope the request carries an empty scope list.
    const auto key = session.run("create key", session.client().create_user_api_key({*name, *scope}));
    const Output& out = session.out();
    // Table mode prints the fields, including the client secret, as name/value lines. Other
    // formats emit the whole returned record as JSON, keyed by client id.
    if (out.format() == Format::table) {
      out.fields({{"name", key.name},
                  {"client id", key.client_id},
                  {"client secret", key.client_secret},
                  {"token url", key.token_url}});
      // The reminder is printed only on a terminal, so piped output carries just the fields.
      if (out.terminal().stdout_tty) std::cout << "The secret is not shown again.\n";
    } else {
      out.one({}, Item{record_json(key), key.client_id, {}});
    }
  });

  auto id = std::make_shared<std::string>();
  auto* remove = noun->add_subcommand("delete", "Delete a user API key; its tokens stop working");
  remove->add_option("ID", *id)->required();
  remove->callback([&session, id] {
    // Deleted by id alone, and the id is echoed back on success.
    session.run("delete key", session.client().delete_user_api_key(*id));
    session.out().done("key", *id, "deleted");
  });
}

}  // namespace velmora::cli
