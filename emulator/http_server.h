// The listening side: accepts connections on 127.0.0.1, serves each on its
// own thread (plain HTTP or TLS) with keep-alive, and hands every request to
// one handler through httplib's request processing.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora::emulator {

class Connection;

struct TlsFiles {
  std::string certificate_chain;  // PEM
  std::string private_key;        // PEM
};

struct ServerSettings {
  int port = 0;  // 0: an ephemeral port
  std::optional<TlsFiles> tls;
  std::size_t max_body_bytes = 1024 * 1024;
  std::chrono::seconds keep_alive{15};
  std::size_t max_requests_per_connection = 1000;
  std::size_t max_connections = 256;
  std::chrono::milliseconds io_timeout{10'000};
};

class HttpServer final : private httplib::Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Binds and starts accepting; the message says why it could not.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(const ServerSettings& settings,
                                                                       Handler handler,
                                                                       std::function<void()> on_accept);
  ~HttpServer() override;

  int port() const { return port_; }
  bool tls() const { return tls_context_ != nullptr; }

  // Stops accepting, ends every open connection, and waits for their threads.
  void stop();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  explicit HttpServer(const ServerSettings& settings);
  void accept_loop();
  void serve(int socket, Worker& worker);
  void serve_requests(Connection& connection);
  void reap_finished_workers();

  ServerSettings settings_;
  std::function<void()> on_accept_;
  SSL_CTX* tls_context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  std::mutex mutex_;  // guards the two lists below
  std::condition_variable slot_freed_;
  std::list<Worker> workers_;
  std::list<int> open_sockets_;
};

}  // namespace velmora::emulator
