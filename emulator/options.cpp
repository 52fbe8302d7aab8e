/*
 * Turns argv into an Options value. Each "--name" or "--name=value" argument is looked up first in
 * a table of flags, then in a table of setters that parse, range-check and store a value through a
 * member pointer. Both tables are function-local statics built on first use. The first bad
 * argument stops parsing with a message, and a certificate and key must come together. usage()
 * returns the help text with the compile-time default API group spliced in.
 */
#include "emulator/options.h"

#include <charconv>
#include <functional>
#include <map>
#include <string_view>

#include "emulator/json_body.h"

namespace velmora::emulator {

namespace {

// Parses all of text as an unsigned decimal in [low, high]. Empty text, trailing characters,
// overflow or an out-of-range value all give the same message. For example, "80x" stops from_chars
// at 'x', so end is not the text's end and it is rejected.
std::expected<std::uint64_t, std::string> number(std::string_view name, std::string_view text, std::uint64_t low,
                                                 std::uint64_t high) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::unexpected("--" + std::string(name) + " takes a number from " + std::to_string(low) + " to " +
                           std::to_string(high));
  return value;
}

// An option that takes a value: stores it into the options or explains why not.
using Setter = std::function<std::expected<void, std::string>(Options&, std::string_view)>;

// Builds a setter for a chrono duration member: the checked number becomes a count of that
// duration's own unit, so one factory serves both seconds and milliseconds fields.
template <typename Duration>
Setter duration(Duration Options::*member, std::string_view name, std::uint64_t low, std::uint64_t high) {
  return [member, name, low, high](Options& options, std::string_view text) -> std::expected<void, std::string> {
    const auto value = number(name, text, low, high);
    if (!value) return std::unexpected(value.error());
    options.*member = Duration(static_cast<typename Duration::rep>(*value));
    return {};
  };
}

// Stores the value as given, with no check.
Setter text(std::string Options::*member) {
  return [member](Options& options, std::string_view value) -> std::expected<void, std::string> {
    options.*member = std::string(value);
    return {};
  };
}

// Keys carry no leading dashes; std::less<> lets parse_options look up a string_view without
// building a std::string.
const std::map<std::string, Setter, std::less<>>& valued_options() {
  static const std::map<std::string, Setter, std::less<>> options{
      {"port",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // 0 is accepted: the usage text says it picks a free port.
         const auto port = number("port", v, 0, 65535);
         if (!port) return std::unexpected(port.error());
         o.port = static_cast<int>(*port);
         return {};
       }},
      {"api-group",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // It is a path segment of every resource route.
         const bool dns_name = !v.empty() && v.size() <= 253 && v.front() != '.' && v.back() != '.' &&
                               v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string_view::npos;
         // The check allows only lower-case letters, digits, hyphens and dots, at most 253
         // characters, and no dot at either end.
         if (!dns_name) return std::unexpected("--api-group must be a DNS name such as kavri.velmora.dev");
         o.api_group = std::string(v);
         return {};
       }},
      {"client-id",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // Basic credentials end the id at the first colon.
         if (v.empty() || v.find(':') != std::string_view::npos)
           return std::unexpected("--client-id must not be empty or hold a colon");
         o.client_id = std::string(v);
         return {};
       }},
      {"client-secret", text(&Options::client_secret)},
      {"token-lifetime-seconds", duration(&Options::token_lifetime, "token-lifetime-seconds", 1, 31'536'000)},
      {"sandbox-ready-ms", duration(&Options::sandbox_ready, "sandbox-ready-ms", 0, 3'600'000)},
      {"operator-interval-ms", duration(&Options::operator_interval, "operator-interval-ms", 1, 60'000)},
      {"keep-alive-seconds", duration(&Options::keep_alive, "keep-alive-seconds", 1, 3600)},
      {"tls-cert",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // The path is stored unchecked; its pairing with --tls-key is checked only after all
         // arguments are read.
         o.tls_cert = std::string(v);
         return {};
       }},
      {"tls-key",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         o.tls_key = std::string(v);
         return {};
       }},
      {"fault",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // Each --fault appends, so it can repeat, and parse_fault's message is prefixed with the
         // spec that failed.
         auto fault = parse_fault(v);
         if (!fault) return std::unexpected("--fault " + std::string(v) + ": " + fault.error());
         o.faults.push_back(std::move(*fault));
         return {};
       }},
      {"exit-after-seconds",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         const auto seconds = number("exit-after-seconds", v, 1, 31'536'000);
         if (!seconds) return std::unexpected(seconds.error());
         o.exit_after = std::chrono::seconds(*seconds);
         return {};
       }},
      {"max-body-bytes",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // Bounded from 1 KiB to 1 << 30 = 1073741824 bytes.
         const auto bytes = number("max-body-bytes", v, 1024, 1ull << 30);
         if (!bytes) return std::unexpected(bytes.error());
         o.max_body_bytes = static_cast<std::size_t>(*bytes);
         return {};
       }},
  };
  return options;
}

// Options without a value, each a bool member set to true; none can be turned off again.
const std::map<std::string, bool Options::*, std::less<>>& flags() {
  static const std::map<std::string, bool Options::*, std::less<>> flags{
      {"help", &Options::help},
      {"exit-with-parent", &Options::exit_with_parent},
      {"log-requests", &Options::log_requests},
  };
  return flags;
}

}  // namespace

std::expected<Options, std::string> parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!argument.starts_with("--")) return std::unexpected("unexpected argument \"" + std::string(argument) + "\"");
    argument.remove_prefix(2);
    std::optional<std::string_view> inline_value;
    // Only the first '=' splits, so "--client-secret=a=b" stores "a=b", while "--port=" gives an
    // empty value that number rejects.
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
      inline_value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
    }
    // Flags are tried first, and a flag given "=value" is an error rather than ignored.
    if (const auto flag = flags().find(argument); flag != flags().end()) {
      if (inline_value) return std::unexpected("--" + std::string(argument) + " takes no value");
      options.*(flag->second) = true;
      continue;
    }
    const auto setter = valued_options().find(argument);
    if (setter == valued_options().end()) return std::unexpected("unknown option --" + std::string(argument));
    // Without '=', the next element is taken as the value even if it starts with "--", so
    // "--client-secret --help" sets the secret to "--help".
    if (!inline_value) {
      if (i + 1 >= argc) return std::unexpected("--" + std::string(argument) + " needs a value");
      inline_value = argv[++i];
    }
    // Repeating any option but --fault overwrites the earlier value.
    if (auto set = setter->second(options, *inline_value); !set) return std::unexpected(set.error());
  }
  // Checked after the loop so the two may appear in either order; both or neither must be set.
  if (options.tls_cert.has_value() != options.tls_key.has_value())
    return std::unexpected("--tls-cert and --tls-key go together");
  return options;
}

// The other defaults in this text are written out by hand and match Options' initializers.
std::string usage() {
  return R"(Usage: velmora-gateway-emulator [OPTIONS]

A local stand-in for the Velmora gateway on 127.0.0.1: OAuth token endpoint,
namespaces, templates, warm pools and claims with a simulated pool operator,
the service proxy, signed service URLs, user API keys, fault injection and an
admin endpoint. State lives in memory. Once listening it prints one JSON line
on stdout: {"base_url", "token_url", "admin_url", "port", "pid", "tls",
"api_group", "client_id", "client_secret"}.

  --port N                     port to listen on; 0 picks a free one (default 0)
  --api-group NAME             API group of the custom resources (default )" VELMORA_EMULATOR_API_GROUP R"()
  --client-id ID               client id accepted at the token endpoint (default velmora-emulator)
  --client-secret SECRET       its secret (default velmora-emulator-secret)
  --token-lifetime-seconds N   lifetime of issued tokens (default 3600)
  --sandbox-ready-ms N         time a new sandbox takes to become ready (default 200)
  --operator-interval-ms N     how often the pool operator runs (default 20)
  --tls-cert FILE              serve HTTPS with this PEM certificate chain...
  --tls-key FILE               ...and this PEM private key
  --fault SPEC                 inject a fault, repeatable:
                               GROUP[/METHOD][@COUNT]:KIND[=ARG], e.g. claims/GET@2:status=500
  --max-body-bytes N           largest request body accepted (default 1048576)
  --keep-alive-seconds N       idle time before a kept-alive connection closes (default 15)
  --exit-after-seconds N       stop by itself after N seconds (default: never)
  --exit-with-parent           stop when the process that started it ends
  --log-requests               one line per request on stderr
  --help                       this text

SIGINT and SIGTERM stop it cleanly (exit status 0). See docs/emulator.md.
)";
}

}  // namespace velmora::emulator
