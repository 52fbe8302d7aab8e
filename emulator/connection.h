// One accepted client connection, plain or TLS, as the httplib::Stream that
// httplib's request processing reads and writes through.
//
// Owning the stream is what lets the emulator record each request's head
// exactly as it arrived (httplib keeps headers in a map sorted by name) and
// drop a connection before any byte of an answer (httplib hands handlers no
// socket). Each connection is served by one thread, so a handler finds its
// connection through current().
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::emulator {

// A request head larger than this ends the connection: httplib itself bounds
// single lines but not their number.
inline constexpr std::size_t kMaxRequestHeadBytes = 64 * 1024;

class Connection final : public httplib::Stream {
 public:
  // Takes ownership of the socket.
  Connection(int socket, std::chrono::milliseconds io_timeout);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs the server side of a TLS handshake; every later byte is encrypted.
  bool accept_tls(SSL_CTX* context);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* data, size_t size) override;
  ssize_t write(const char* data, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

  // Waits until the next request starts to arrive; false when the connection
  // stayed idle for `idle`, was closed, or `stopping` became true.
  bool wait_for_request(std::chrono::milliseconds idle, const std::atomic<bool>& stopping);

  // Starts recording the head of the next request.
  void begin_request();
  // The request line and header lines of the current request, as received.
  std::string_view raw_head() const { return head_; }

  // True exactly once: for the connection's first request.
  bool take_first_request() { return !std::exchange(seen_request_, true); }

  // Ends the connection now (callable from any thread): the peer sees it
  // close with nothing more written.
  void abort();
  bool aborted() const { return aborted_.load(); }

  // The connection the calling thread serves, or nullptr off connection threads.
  static Connection* current();

  class Scope {  // makes a connection current() for its lifetime
   public:
    explicit Scope(Connection& connection);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

 private:
  bool wait(short events, std::chrono::milliseconds timeout) const;
  bool fill();
  void record(const char* data, std::size_t size);

  int socket_;
  SSL* tls_ = nullptr;
  std::chrono::milliseconds io_timeout_;
  std::array<char, 16 * 1024> buffer_{};
  std::size_t buffer_begin_ = 0;
  std::size_t buffer_end_ = 0;
  std::string head_;
  bool recording_ = false;
  bool head_too_large_ = false;
  bool seen_request_ = false;
  std::atomic<bool> aborted_{false};
};

}  // namespace velmora::emulator
