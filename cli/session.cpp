/*
 * Session builds its Output, Settings and client lazily, each on first call, and keeps them for
 * the rest of the command. client() depends on settings(), which combines the config file, the
 * flags and the environment. The client connects with an access token when the settings hold one,
 * and otherwise with client credentials and a token URL.
 */
#include "cli/session.h"

#include <limits>

#include "sdk/src/native_http_client.h"

namespace velmora::cli {
namespace {

// The CLI bounds its waits itself (lease --timeout), so the library's poll
// limit is out of reach; the interval keeps a lease responsive.
constexpr uint64_t kClaimPollIntervalMs = 200;
// At 200 ms a poll, the largest uint32_t is about 859 million seconds, or roughly 27 years of
// polling.
constexpr uint32_t kClaimPollLimit = std::numeric_limits<uint32_t>::max();
// 600 polls at 1000 ms allow a pool wait of about ten minutes.
constexpr uint64_t kPoolPollIntervalMs = 1000;
constexpr uint32_t kPoolPollLimit = 600;

}  // namespace

const Output& Session::out() {
  // The -o value is parsed here, so an unknown format fails at the first use of the output, not
  // while the flags are read.
  if (!output_) output_.emplace(parse_format(options.output), Terminal::detect(options.no_color));
  return *output_;
}

const Settings& Session::settings() {
  if (!settings_) settings_ = resolve_settings(load_config(config_path()), options.settings, process_environment);
  return *settings_;
}

const sdk::VelmoraClient& Session::client() {
  if (client_) return *client_;
  const Settings& s = settings();
  auto http = sdk::NativeHttpClient::create();
  // Failing to make the HTTP client and failing to connect are both reported under "connect".
  if (!http) throw operation_failure("connect", http.error());
  sdk::ClientResult made = [&] {
    if (s.access_token) {
      return sdk::connect_with_access_token(
          {s.base_url, kPoolPollIntervalMs, kPoolPollLimit, kClaimPollIntervalMs, kClaimPollLimit}, *s.access_token,
          *http);
    }
    auto credentials = ffi::make_ref<sdk::VelmoraCredentials>(s.client_id, s.client_secret);
    return sdk::connect({s.base_url, s.token_url, credentials, kPoolPollIntervalMs, kPoolPollLimit,
                         kClaimPollIntervalMs, kClaimPollLimit},
                        *http);
  }();
  if (!made) throw operation_failure("connect", made.error());
  // client_ is set only after a successful connect, so a failed attempt leaves it empty and a
  // later call tries again.
  client_ = std::move(*made);
  return *client_;
}

}  // namespace velmora::cli
