// NativeHttpClient: the built-in HttpClient, on libcurl. Every exchange runs on
// the process-wide HTTP event loop; each client keeps its own connection pool.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "boundary/object.h"
#include "platform/http/curl_loop.h"
#include "sdk/src/error.h"
#include "sdk/src/http_client.h"

namespace velmora::sdk {

// The process-wide runtime every native exchange runs on, created on first use
// (once, also under concurrent first use) and never stopped; or the text of
// the failure that kept it from being created.
const std::expected<http::CurlLoop*, std::string>& native_http_runtime();

class ConnectionPool;

// HTTP/1.1 over TCP and TLS (the operating system's trust store); a 30-second
// total timeout unless the request sets its own; no redirects followed; no
// proxy, also none from the environment; no user agent, cookies or
// decompression. Sends exactly the headers a request carries (besides the
// framing headers Host and Content-Length).
class NativeHttpClient final : public HttpClient {
 public:
  // Configuration when the runtime or the client cannot be set up.
  static std::expected<ffi::Ref<NativeHttpClient>, SdkError> create();

  async::Task<std::expected<HttpResponse, HttpError>> execute(HttpRequest request) const override;

  explicit NativeHttpClient(std::shared_ptr<ConnectionPool> pool) noexcept;
  ~NativeHttpClient() override;

 private:
  std::expected<std::shared_ptr<ConnectionPool>, std::string> pool_in_this_process() const;

  mutable std::mutex pool_mutex_;
  mutable std::shared_ptr<ConnectionPool> pool_;
};

// The checks execute makes before anything is sent; each gives the reason's
// detail, which follows "invalid HTTP method: " and so on.
std::expected<void, std::string> check_method(std::string_view method);
std::expected<void, std::string> check_header_name(std::string_view name);
std::expected<void, std::string> check_header_value(std::string_view name, std::string_view value);

}  // namespace velmora::sdk
