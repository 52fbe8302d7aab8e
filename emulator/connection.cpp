/*
 * Implements httplib's Stream over a raw socket, optionally wrapped in OpenSSL, with its own 16
 * KiB read buffer. Reads come from the buffer first and refill it from the socket only when it is
 * empty. While a head is being recorded, each byte handed to httplib is also appended to head_
 * until the blank line. begin_request must precede each request's reads for raw_head to hold that
 * request. A per-thread pointer set by Scope lets handlers reach their connection, and an atomic
 * flag plus a socket shutdown lets another thread end it.
 */
#include "emulator/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::emulator {

namespace {

// Set and cleared only by Scope, so each serving thread sees only the connection it serves.
thread_local Connection* current_connection = nullptr;

// For a family other than IPv4 or IPv6, ip ends up empty and port keeps its previous value.
void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

Connection::Connection(int socket, std::chrono::milliseconds io_timeout) : socket_(socket), io_timeout_(io_timeout) {}

bool Connection::accept_tls(SSL_CTX* context) {
  tls_ = SSL_new(context);
  // The SSL object is kept even when the handshake fails, so the destructor still frees it.
  return tls_ && SSL_set_fd(tls_, socket_) == 1 && SSL_accept(tls_) == 1;
}

Connection::~Connection() {
  if (tls_) {
    // The close_notify is skipped after an abort, since the peer must see nothing more written,
    // and also when the handshake never completed.
    if (!aborted() && SSL_is_init_finished(tls_)) SSL_shutdown(tls_);
    SSL_free(tls_);
  }
  ::close(socket_);
}

Connection* Connection::current() { return current_connection; }

Connection::Scope::Scope(Connection& connection) { current_connection = &connection; }
Connection::Scope::~Scope() { current_connection = nullptr; }

bool Connection::wait(short events, std::chrono::milliseconds timeout) const {
  pollfd entry{.fd = socket_, .events = events, .revents = 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool Connection::is_readable() const {
  if (aborted()) return false;
  // Bytes already in our buffer, or decrypted and held inside OpenSSL, would not wake poll, so
  // they are checked first.
  if (buffer_begin_ < buffer_end_ || (tls_ && SSL_pending(tls_) > 0)) return true;
  return wait(POLLIN, io_timeout_);
}

bool Connection::is_writable() const { return !aborted() && wait(POLLOUT, io_timeout_); }

bool Connection::fill() {
  if (!is_readable()) return false;
  ssize_t received;
  if (tls_) {
    received = SSL_read(tls_, buffer_.data(), static_cast<int>(buffer_.size()));
  } else {
    do {
      received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    } while (received < 0 && errno == EINTR);
  }
  if (received <= 0) return false;
  buffer_begin_ = 0;
  buffer_end_ = static_cast<std::size_t>(received);
  return true;
}

void Connection::record(const char* data, std::size_t size) {
  if (!recording_) return;
  // Restarting the search three bytes back finds a CRLFCRLF split across two reads, such as
  // "\r\n\r" ending one read and "\n" starting the next.
  const std::size_t searched_from = head_.size() < 3 ? 0 : head_.size() - 3;
  head_.append(data, size);
  const auto end = head_.find("\r\n\r\n", searched_from);
  if (end != std::string::npos) {
    head_.resize(end + 2);  // keep the last header line's CRLF, drop the blank line
    recording_ = false;
  } else if (head_.size() > kMaxRequestHeadBytes) {
    head_too_large_ = true;
  }
}

ssize_t Connection::read(char* data, size_t size) {
  if (aborted() || head_too_large_) return -1;
  if (buffer_begin_ == buffer_end_ && !fill()) return -1;
  // At most what is buffered is returned, and httplib calls again for the rest.
  const std::size_t count = std::min(size, buffer_end_ - buffer_begin_);
  std::memcpy(data, buffer_.data() + buffer_begin_, count);
  buffer_begin_ += count;
  record(data, count);
  // The read that pushes the head over the limit fails too, and every later read fails at the
  // check above.
  if (head_too_large_) return -1;
  return static_cast<ssize_t>(count);
}

ssize_t Connection::write(const char* data, size_t size) {
  if (!is_writable()) return -1;
  ssize_t sent;
  if (tls_) {
    // SSL_write takes an int length, so one call sends at most 1 GiB; the returned count tells
    // httplib how much went out.
    sent = SSL_write(tls_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
  } else {
    do {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
      sent = ::send(socket_, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
  }
  return sent > 0 ? sent : -1;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
}

bool Connection::wait_for_request(std::chrono::milliseconds idle, const std::atomic<bool>& stopping) {
  if (buffer_begin_ < buffer_end_ || (tls_ && SSL_pending(tls_) > 0)) return true;
  constexpr std::chrono::milliseconds kSlice{100};
  // Waiting in 100 ms slices lets stopping and abort be noticed; an idle of 250 ms waits 100, 100
  // and then 50 ms.
  for (auto waited = std::chrono::milliseconds{0}; waited < idle; waited += kSlice) {
    if (stopping.load() || aborted()) return false;
    if (wait(POLLIN, std::min(kSlice, idle - waited))) return true;
  }
  return false;
}

void Connection::begin_request() {
  head_.clear();
  recording_ = true;
}

void Connection::abort() {
  // shutdown wakes a poll blocked in the serving thread without closing the descriptor, which the
  // destructor still closes.
  aborted_.store(true);
  ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace velmora::emulator
