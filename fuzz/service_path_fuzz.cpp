// Fuzz target of the service path rules. Input: a base URL line, then the
// path (without a line break, the whole input is the path under a default
// base). A path the rules accept must give a URL that, read again, stays
// below api/svc/<namespace>/<service> of the base: each segment under it is
// one plain segment however many times a server percent-decodes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/percent_encode.h"
#include "platform/url/url.h"
#include "sdk/src/client.h"
#include "sdk/src/routes.h"

namespace {

// Whether no level of decoding turns segment into a dot segment, a
// separator or a control byte.
bool stays_plain(std::string_view segment) {
  std::string current(segment);
  for (;;) {
    if (current == "." || current == "..") return false;
    for (char c : current) {
      if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    std::string decoded = velmora::url::percent_decode(current);
    if (decoded == current) return true;
    current = std::move(decoded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::url::Url;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view base_text = "https://gw.example/gw?token=1#frag";
  std::string_view path = input;
  if (const auto line_end = input.find('\n'); line_end != std::string_view::npos) {
    base_text = input.substr(0, line_end);
    path = input.substr(line_end + 1);
  }
  // Clients accept only http and https base URLs with a host.
  const auto parsed = velmora::sdk::parse_http_url("base_url", base_text);
  if (!parsed) return 0;
  const Url& base = *parsed;

  (void)velmora::sdk::is_safe_service_component(path, false);
  const auto routed = velmora::sdk::service_url(base, "team", "web", path);
  if (!routed) return 0;

  const std::string href = routed->href();
  const auto reread = Url::parse(href);
  if (!reread || reread->href() != href) std::abort();
  if (reread->fragment() || reread->query().has_value() != (path.find('?') != std::string_view::npos)) std::abort();

  const std::string prefix = std::string(velmora::sdk::route(base, "api/svc/team/web").pathname()) + "/";
  const std::string_view pathname = reread->pathname();
  if (!pathname.starts_with(prefix)) std::abort();
  std::string_view below = pathname.substr(prefix.size());
  for (;;) {
    const std::size_t slash = below.find('/');
    if (!stays_plain(below.substr(0, slash))) std::abort();
    if (slash == std::string_view::npos) break;
    below.remove_prefix(slash + 1);
  }
  return 0;
}
