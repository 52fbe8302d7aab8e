// A tiny HTTP/1.1 server on 127.0.0.1 written over raw sockets, so that tests
// can answer with exactly the bytes they want, stall, or drop a connection.
// Each accepted connection runs the handler on a thread of its own; the
// server stops and joins them when it is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

// One request as it arrived: the head's lines and the body.
struct RawRequest {
  std::string request_line;
  std::vector<std::string> header_lines;  // "Name: value" as sent
  std::string body;
};

class RawConnection {
 public:
  explicit RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // The next request on this connection, or nothing when the peer closed it
  // (or the server is stopping).
  std::optional<RawRequest> read_request() {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawRequest request;
    std::string head = buffer_.substr(0, head_end);
    buffer_.erase(0, head_end + 4);
    std::size_t start = 0;
    std::size_t content_length = 0;
    for (bool first = true;; first = false) {
      const std::size_t end = head.find("\r\n", start);
      std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (first) {
        request.request_line = line;
      } else {
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("content-length:")) content_length = std::stoul(line.substr(15));
        request.header_lines.push_back(std::move(line));
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
    while (buffer_.size() < content_length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer_.substr(0, content_length);
    buffer_.erase(0, content_length);
    return request;
  }

  // False once the peer is gone.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Waits until the server stops or the peer closes, reading nothing.
  void stall() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char byte;
        if (::recv(fd_, &byte, 1, MSG_PEEK) <= 0) return;
      }
    }
  }
  void close() { ::shutdown(fd_, SHUT_RDWR); }

 private:
  bool fill() {
    char chunk[16384];
    for (;;) {
      if (stopping_) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready == 0) continue;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

class RawServer {
 public:
  using Handler = std::function<void(RawConnection&)>;

  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
      throw std::runtime_error("the test server could not listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawServer() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int accepted() const { return accepted_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard lock(mutex_);
      fds_.push_back(fd);
      connections_.emplace_back([this, fd] {
        RawConnection connection(fd, stopping_);
        handler_(connection);
        ::shutdown(fd, SHUT_RDWR);
      });
    }
  }

  Handler handler_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
};

// A complete response with a Content-Length, and any extra header lines.
inline std::string http_response(int status, std::string_view body, std::vector<std::string> headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// Answers every request on a connection with respond(request), keeping it open.
inline RawServer::Handler keep_alive(std::function<std::string(const RawRequest&)> respond) {
  return [respond = std::move(respond)](RawConnection& c) {
    while (auto request = c.read_request()) {
      if (!c.write(respond(*request))) return;
    }
  };
}

}  // namespace velmora::testing
