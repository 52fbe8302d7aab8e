#include "sdk/src/native_http_client.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/async/fork_generation.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace velmora::sdk {

// The connections, TLS sessions and DNS answers of one client, shared by all
// its exchanges and by no other client's.
class ConnectionPool {
 public:
  static std::expected<std::shared_ptr<ConnectionPool>, std::string> create() {
    CURLSH* share = curl_share_init();
    if (share == nullptr) return std::unexpected(std::string("libcurl could not create a share handle"));
    auto pool = std::shared_ptr<ConnectionPool>(new ConnectionPool(share));
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      if (CURLSHcode code = curl_share_setopt(share, CURLSHOPT_SHARE, data); code != CURLSHE_OK) {
        return std::unexpected(std::string("libcurl could not share connections: ") + curl_share_strerror(code));
      }
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get());
    return pool;
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  // Exchanges hold the pool until they finish, so none uses it any more. A
  // pool inherited across fork() is left alone: closing its connections
  // would end TLS sessions that are still the parent's.
  ~ConnectionPool() {
    if (generation_ == async::fork_generation()) curl_share_cleanup(share_);
  }

  CURLSH* share() const noexcept { return share_; }
  // Made in this process (not inherited across fork())?
  bool ours() const noexcept { return generation_ == async::fork_generation(); }

 private:
  explicit ConnectionPool(CURLSH* share) noexcept : share_(share), generation_(async::fork_generation()) {}
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionPool*>(self)->mutexes_[data % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionPool*>(self)->mutexes_[data % kLocks].unlock();
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  uint64_t generation_;
  std::array<std::mutex, kLocks> mutexes_;
};

namespace {

constexpr long kDefaultTimeoutMs = 30'000;
constexpr std::string_view kRuntimeFailed = "could not create native HTTP runtime: ";
constexpr std::string_view kClientFailed = "could not create native HTTP client: ";
constexpr std::string_view kInvalidMethod = "invalid HTTP method: ";
constexpr std::string_view kInvalidHeaderName = "invalid HTTP header name: ";
constexpr std::string_view kInvalidHeaderValue = "invalid HTTP header value: ";
constexpr std::string_view kRequestFailed = "native HTTP request failed: ";
constexpr std::string_view kNonTextHeader = "native HTTP response contained a non-text header: ";
constexpr std::string_view kBodyFailed = "could not read native HTTP response body: ";
constexpr std::string_view kTooLarge = "HTTP response exceeds configured size limit";
constexpr std::string_view kForked =
    "native HTTP request failed: the process forked while the request was in flight; a child process cannot "
    "continue its parent's requests";
constexpr std::string_view kNotRepeated =
    "the connection closed before the response head arrived; the request was not sent again";

HttpError transport_error(std::string reason) { return http_error::Transport{std::move(reason)}; }

std::string byte_text(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// RFC 9110 token characters.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return c < 128 && kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

std::expected<void, std::string> check_token(std::string_view what, std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(what) + " is empty");
  for (unsigned char c : text) {
    if (!is_token_char(c)) {
      return std::unexpected(std::string(what) + " contains the byte " + byte_text(c) +
                             ", which is not a token character");
    }
  }
  return {};
}

bool is_visible_text(unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); }

// One exchange, shared by the waiting operation and the event loop. The loop
// writes the outcome and then fires the signal; the operation reads it after.
class NativeExchange final : public http::CurlTransfer {
 public:
  // ca_bundle: the loop's, which lives as long as the process.
  NativeExchange(HttpRequest request, curl_slist* headers, std::shared_ptr<ConnectionPool> pool,
                 std::string_view ca_bundle) noexcept
      : request_(std::move(request)), headers_(headers), pool_(std::move(pool)), ca_bundle_(ca_bundle) {}
  ~NativeExchange() override { curl_slist_free_all(headers_); }

  void expect(std::shared_ptr<async::WaitSignal> signal) noexcept { signal_ = std::move(signal); }
  std::expected<HttpResponse, HttpError> take_outcome() {
    if (!outcome_) return std::unexpected(transport_error(std::string(kForked)));
    return std::move(*outcome_);
  }

  void configure(CURL* easy, bool fresh) override {
    if (fresh) {
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      // No proxy: "" turns proxies off, environment variables included.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
      // The system bundle as a file and no CA path, so that libcurl parses the
      // store once and caches it instead of reading it for every connection.
      if (!ca_bundle_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle_.data());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NativeExchange::on_header_line);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NativeExchange::on_body_chunk);
      curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &NativeExchange::before_sending);
    }
    // What differs between exchanges, every time: the handle was not reset.
    error_text_[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share());
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_.data());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOBODY, request_.method == "HEAD" ? 1L : 0L);
    if (request_.method == "HEAD") {
      // NOBODY above.
    } else if (request_.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
      // Not copied: the body lives in this exchange until it finishes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       request_.body->empty() ? "" : reinterpret_cast<const char*>(request_.body->data()));
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    const bool custom = request_.method != "GET" || request_.body;
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom ? request_.method.c_str() : nullptr);
  }

  void finish(CURL* easy, CURLcode result) noexcept override {
    try {
      if (failure_) {
        outcome_ = std::unexpected(transport_error(std::move(*failure_)));
      } else if (result != CURLE_OK) {
        std::string reason(head_complete_ ? kBodyFailed : kRequestFailed);
        reason += curl_easy_strerror(result);
        if (error_text_[0] != '\0') reason.append(": ").append(error_text_.data());
        outcome_ = std::unexpected(transport_error(text::valid_utf8(std::move(reason))));
      } else {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response_.status = static_cast<uint16_t>(status);
        outcome_ = std::move(response_);
      }
    } catch (...) {
      outcome_ = std::unexpected(transport_error(std::string(kBodyFailed) + "out of memory"));
    }
    request_.body.reset();
    signal_->fire();
  }

  void abandon_after_fork() noexcept override {
    try {
      outcome_ = std::unexpected(transport_error(std::string(kForked)));
    } catch (...) {
      outcome_.reset();
    }
    signal_->fire();
  }

 private:
  long timeout_ms() const {
    if (!request_.timeout_secs) return kDefaultTimeoutMs;
    // Zero seconds leaves no time at all; libcurl would read 0 as "never".
    if (*request_.timeout_secs == 0) return 1;
    if (*request_.timeout_secs > static_cast<uint64_t>(LONG_MAX / 1000)) return LONG_MAX;
    return static_cast<long>(*request_.timeout_secs * 1000);
  }

  // libcurl sends a request again, on a new connection, when a reused one
  // dies before any answer; the server may have acted on the first, so a
  // request is sent once only and such a failure is reported instead.
  static int before_sending(void* self, char*, char*, int, int) {
    auto* exchange = static_cast<NativeExchange*>(self);
    if (exchange->sent_++ == 0) return CURL_PREREQFUNC_OK;
    exchange->failure_ = std::string(kRequestFailed) + std::string(kNotRepeated);
    return CURL_PREREQFUNC_ABORT;
  }

  // Returning less than it was given aborts the transfer.
  static size_t on_header_line(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<NativeExchange*>(self);
    const size_t length = size * count;
    try {
      return exchange->header_line(std::string_view(data, length)) ? length : 0;
    } catch (...) {
      exchange->failure_ = std::string(kBodyFailed) + "out of memory";
      return 0;
    }
  }
  static size_t on_body_chunk(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<NativeExchange*>(self);
    const size_t length = size * count;
    try {
      return exchange->body_chunk(reinterpret_cast<const uint8_t*>(data), length) ? length : 0;
    } catch (...) {
      exchange->failure_ = std::string(kBodyFailed) + "out of memory";
      return 0;
    }
  }

  bool header_line(std::string_view line) {
    if (head_complete_) return true;  // trailers
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new head: an interim (1xx) answer's headers are not the response's.
      response_.headers.clear();
      const std::size_t space = line.find(' ');
      status_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return true;
    }
    if (line.empty()) {
      if (status_ >= 200) head_complete_ = true;
      return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation of the previous header's value.
      if (response_.headers.empty()) return true;
      return add_value_text(response_.headers.back(), line);
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    // libcurl hands over any bytes as a name; a record holds only UTF-8.
    HttpHeader& header =
        response_.headers.emplace_back(HttpHeader{text::valid_utf8(text::lower_ascii(line.substr(0, colon))), {}});
    return add_value_text(header, line.substr(colon + 1));
  }

  bool add_value_text(HttpHeader& header, std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    for (unsigned char c : text) {
      if (!is_visible_text(c)) {
        failure_ = std::string(kNonTextHeader) + "the value of `" + header.name + "` contains the byte " +
                   byte_text(c) + ", which is neither a tab nor visible ASCII";
        return false;
      }
    }
    if (!header.value.empty() && !text.empty()) header.value.push_back(' ');
    header.value += text;
    return true;
  }

  bool body_chunk(const uint8_t* data, size_t length) {
    std::vector<uint8_t>& body = response_.body;
    if (request_.max_response_bytes && length > *request_.max_response_bytes - body.size()) {
      failure_ = std::string(kTooLarge);
      return false;
    }
    body.insert(body.end(), data, data + length);
    return true;
  }

  HttpRequest request_;
  curl_slist* headers_;
  std::shared_ptr<ConnectionPool> pool_;
  std::string_view ca_bundle_;
  std::shared_ptr<async::WaitSignal> signal_;
  std::array<char, CURL_ERROR_SIZE> error_text_{};
  HttpResponse response_;
  int status_ = 0;
  int sent_ = 0;
  bool head_complete_ = false;
  std::optional<std::string> failure_;  // a reason of ours, ending the exchange
  std::optional<std::expected<HttpResponse, HttpError>> outcome_;
};

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's headers as libcurl takes them, each name lower-cased, in
// order, repeats kept; and the lines that keep libcurl from adding its own.
std::expected<HeaderList, std::string> convert_headers(const HttpRequest& request) {
  HeaderList list(nullptr, &curl_slist_free_all);
  const auto append = [&](const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) throw std::bad_alloc();
    list.release();
    list.reset(extended);
  };
  bool has_accept = false, has_expect = false, has_content_type = false;
  for (const auto& header : request.headers) {
    if (auto valid = check_header_name(header.name); !valid) {
      return std::unexpected(std::string(kInvalidHeaderName) + valid.error());
    }
    if (auto valid = check_header_value(header.name, header.value); !valid) {
      return std::unexpected(std::string(kInvalidHeaderValue) + valid.error());
    }
    // "name: value", the name lower-cased; "name;" is libcurl's way of
    // sending a header with an empty value.
    std::string line = text::lower_ascii(header.name);
    const std::string_view name(line);
    has_accept = has_accept || name == "accept";
    has_expect = has_expect || name == "expect";
    has_content_type = has_content_type || name == "content-type";
    if (name == "content-length") {
      // A length other than the body's would desynchronise the connection.
      const std::string actual = std::to_string(request.body ? request.body->size() : 0);
      if (header.value != actual) {
        return std::unexpected(std::string(kInvalidHeaderValue) + "content-length " + header.value +
                               " does not match the body of " + actual + " bytes");
      }
    }
    if (header.value.empty()) {
      line += ';';
    } else {
      line.reserve(line.size() + 2 + header.value.size());
      line.append(": ").append(header.value);
    }
    append(line);
  }
  // "Name:" withdraws a header libcurl would otherwise add: Accept always,
  // Expect and a form Content-Type with a body.
  if (!has_accept) append("accept:");
  if (request.body && !has_expect) append("expect:");
  if (request.body && !has_content_type) append("content-type:");
  return list;
}

}  // namespace

std::expected<void, std::string> check_method(std::string_view method) { return check_token("method", method); }

std::expected<void, std::string> check_header_name(std::string_view name) { return check_token("header name", name); }

std::expected<void, std::string> check_header_value(std::string_view name, std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) {
      return std::unexpected("the value of `" + std::string(name) + "` contains the byte " + byte_text(c));
    }
  }
  return {};
}

const std::expected<http::CurlLoop*, std::string>& native_http_runtime() { return http::CurlLoop::instance(); }

NativeHttpClient::NativeHttpClient(std::shared_ptr<ConnectionPool> pool) noexcept : pool_(std::move(pool)) {}

std::expected<std::shared_ptr<ConnectionPool>, std::string> NativeHttpClient::pool_in_this_process() const {
  std::lock_guard lock(pool_mutex_);
  if (!pool_->ours()) {
    // A client made before fork() gets a pool of its own in the child.
    auto fresh = ConnectionPool::create();
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    pool_ = std::move(*fresh);
  }
  return pool_;
}
NativeHttpClient::~NativeHttpClient() = default;

std::expected<ffi::Ref<NativeHttpClient>, SdkError> NativeHttpClient::create() {
  const auto& runtime = native_http_runtime();
  if (!runtime) return std::unexpected(sdk_error::Configuration{std::string(kRuntimeFailed) + runtime.error()});
  auto pool = ConnectionPool::create();
  if (!pool) return std::unexpected(sdk_error::Configuration{std::string(kClientFailed) + pool.error()});
  return ffi::make_ref<NativeHttpClient>(std::move(*pool));
}

async::Task<std::expected<HttpResponse, HttpError>> NativeHttpClient::execute(HttpRequest request) const {
  if (auto valid = check_method(request.method); !valid) {
    co_return std::unexpected(transport_error(std::string(kInvalidMethod) + valid.error()));
  }
  auto headers = convert_headers(request);
  if (!headers) co_return std::unexpected(transport_error(std::move(headers.error())));
  const auto& runtime = native_http_runtime();
  if (!runtime) co_return std::unexpected(transport_error(std::string(kRuntimeFailed) + runtime.error()));

  http::CurlLoop* loop = *runtime;
  auto pool = pool_in_this_process();
  if (!pool) co_return std::unexpected(transport_error(std::string(kClientFailed) + pool.error()));
  auto exchange =
      std::make_shared<NativeExchange>(std::move(request), headers->release(), std::move(*pool), loop->default_ca_bundle());
  // Once handed over, the exchange runs to its end even if nobody waits for it.
  co_await async::WaitFor([&](std::shared_ptr<async::WaitSignal> signal) {
    exchange->expect(std::move(signal));
    loop->submit(exchange);
  });
  co_return exchange->take_outcome();
}

}  // namespace velmora::sdk
