#include "emulator/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/connection.h"

namespace velmora::emulator {

namespace {

// Takes the earliest error from OpenSSL's error queue and appends its text to what.
std::string openssl_error(std::string_view what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return std::string(what) + ": " + text;
}

// Returns a context that requires TLS 1.2 or later with the chain and key loaded; on any load
// failure the context is freed here, so the caller owns only a context that is returned.
std::expected<SSL_CTX*, std::string> tls_context(const TlsFiles& files) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return std::unexpected(openssl_error("cannot create a TLS context"));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  std::string failure;
  if (SSL_CTX_use_certificate_chain_file(context, files.certificate_chain.c_str()) != 1)
    failure = openssl_error("cannot read the certificate " + files.certificate_chain);
  else if (SSL_CTX_use_PrivateKey_file(context, files.private_key.c_str(), SSL_FILETYPE_PEM) != 1)
    failure = openssl_error("cannot read the private key " + files.private_key);
  else if (SSL_CTX_check_private_key(context) != 1)
    failure = openssl_error("the private key does not match the certificate");
  if (failure.empty()) return context;
  SSL_CTX_free(context);
  return std::unexpected(failure);
}

// Turns the timeout into a timeval, e.g. 1500 ms becomes 1 s and 500000 µs.
void set_timeouts(int socket, std::chrono::milliseconds timeout) {
  // poll() bounds most waits; these also bound the TLS handshake and the
  // blocking reads and writes inside OpenSSL.
  timeval value{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
                .tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
  const int on = 1;
  // TCP_NODELAY sends small writes at once instead of holding them to coalesce.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

HttpServer::HttpServer(const ServerSettings& settings) : settings_(settings) {}

HttpServer::~HttpServer() {
  // stop() runs before the context is freed, since worker threads may still be in TLS sessions
  // using it.
  stop();
  if (tls_context_) SSL_CTX_free(tls_context_);
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(const ServerSettings& settings,
                                                                          Handler handler,
                                                                          std::function<void()> on_accept) {
  // new rather than make_unique, because the constructor is private.
  std::unique_ptr<HttpServer> server(new HttpServer(settings));
  server->on_accept_ = std::move(on_accept);
  if (settings.tls) {
    auto context = tls_context(*settings.tls);
    if (!context) return std::unexpected(context.error());
    server->tls_context_ = *context;
  }
  // Every method and path goes to the one handler, which routes by itself.
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);
  server->Options(".*", handler);
  server->set_payload_max_length(settings.max_body_bytes);
  // keep_alive is counted in seconds here.
  server->set_keep_alive_timeout(settings.keep_alive.count());
  server->set_keep_alive_max_count(settings.max_requests_per_connection);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(std::string("cannot create a socket: ") + std::strerror(errno));
  server->listener_ = listener;
  const int on = 1;
  // SO_REUSEADDR lets a restart bind the same port while earlier connections sit in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  // The backlog of 128 holds connections while accept_loop waits for a free worker slot.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0)
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(settings.port) + ": " +
                           std::strerror(errno));
  socklen_t length = sizeof address;
  // Reads back the port the kernel chose, which differs from settings.port when that is 0.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  server->port_ = ntohs(address.sin_port);
  // httplib streams a content provider's body only while this holds a socket.
  server->svr_sock_ = listener;
  // The raw pointer is valid for the thread's life because stop(), called by the destructor, joins
  // the acceptor.
  server->acceptor_ = std::thread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

void HttpServer::accept_loop() {
  // Each pass joins finished workers, then waits while workers_ is full, woken by slot_freed_ or
  // after 100 ms; the 100 ms poll lets the loop see stopping_ even when no connection arrives.
  while (!stopping_.load()) {
    reap_finished_workers();
    {
      std::unique_lock lock(mutex_);
      if (workers_.size() >= settings_.max_connections) {
        // Connections wait in the listen backlog until a worker finishes.
        slot_freed_.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
    }
    pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    if (on_accept_) on_accept_();
    std::lock_guard lock(mutex_);
    // A stop that began during accept4 closes the new socket instead of starting a worker for it.
    if (stopping_.load()) {
      ::close(socket);
      break;
    }
    // std::list keeps this Worker's address fixed while others are added or spliced out, so the
    // reference the thread captures stays valid.
    Worker& worker = workers_.emplace_back();
    open_sockets_.push_back(socket);
    worker.thread = std::thread([this, socket, &worker] { serve(socket, worker); });
  }
}

void HttpServer::serve(int socket, Worker& worker) {
  {
    set_timeouts(socket, settings_.io_timeout);
    Connection connection(socket, settings_.io_timeout);
    // Without a TLS context the socket is served directly; a failed handshake skips serving and
    // goes straight to cleanup.
    if (!tls_context_ || connection.accept_tls(tls_context_)) serve_requests(connection);
    // The socket leaves the list before the connection closes it, so stop()
    // never shuts down a descriptor number that was reused meanwhile.
    std::lock_guard lock(mutex_);
    open_sockets_.remove(socket);
  }
  // done is set only after the socket left the list and the Connection was destroyed, so a reaped
  // thread has nothing left but to return.
  worker.done.store(true);
  slot_freed_.notify_one();
}

void HttpServer::serve_requests(Connection& connection) {
  const Connection::Scope scope(connection);
  for (std::size_t served = 0; served < settings_.max_requests_per_connection; ++served) {
    // The first request may take up to io_timeout to arrive, later ones up to keep_alive; with the
    // defaults, 10 s then 15 s.
    const auto idle = served == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(settings_.io_timeout)
                                  : std::chrono::duration_cast<std::chrono::milliseconds>(settings_.keep_alive);
    if (!connection.wait_for_request(idle, stopping_)) return;
    connection.begin_request();
    // With the default limit of 1000, the request at served 999 is the last; a stop that has begun
    // also makes the current request the last.
    const bool last = served + 1 == settings_.max_requests_per_connection || stopping_.load();
    bool closed_by_peer = false;
    bool reached_routing = false;
    const bool written = process_request(connection, last, closed_by_peer,
                                         [&reached_routing](httplib::Request&) { reached_routing = true; });
    // A request httplib refused before routing (a bad request line, headers
    // that do not parse) leaves the stream in an unknown place: close.
    if (!written || closed_by_peer || !reached_routing || connection.aborted() || last) return;
  }
}

// Finished nodes are spliced out under the lock and joined outside it, since a worker locks mutex_
// on its way out.
void HttpServer::reap_finished_workers() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done.load()) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : finished) worker.thread.join();
}

void HttpServer::stop() {
  // exchange makes any later call, such as the destructor's after an explicit stop, return at
  // once.
  if (stopping_.exchange(true)) return;
  svr_sock_ = INVALID_SOCKET;  // ends bodies being streamed
  // The acceptor is joined before listener_ is closed, so it never polls a closed descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::list<Worker> running;
  {
    std::lock_guard lock(mutex_);
    // shutdown wakes workers blocked in reads or writes; each then removes its own socket and
    // closes it.
    for (int socket : open_sockets_) ::shutdown(socket, SHUT_RDWR);
    running.swap(workers_);
  }
  // Joined outside the lock, because each worker locks mutex_ before it finishes.
  for (Worker& worker : running) worker.thread.join();
}

}  // namespace velmora::emulator
