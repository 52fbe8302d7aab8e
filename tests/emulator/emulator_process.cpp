/*
 * Starts the emulator binary as a child with posix_spawn, with its stdout on a pipe, and takes the
 * first line it prints as the JSON ready record that port() and base_url() read. Every child
 * started through the constructor gets --exit-with-parent and a 120 second self-limit ahead of the
 * caller's arguments. Stopping sends a signal, then polls for the exit and kills the child if it
 * outlives the timeout. exchange_raw and run_to_end reuse the same line reader, one on a raw
 * loopback socket and one on a child that is expected to exit at once.
 */
#include "tests/emulator/emulator_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// The child is given this process's environment as it stands at spawn time.
extern char** environ;

namespace velmora::emulator::testing {

namespace {

struct Spawned {
  pid_t pid = -1;
  int output = -1;  // read end of the child's stdout
};

Spawned spawn(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  // Both ends are close-on-exec; the dup2 below gives the child a copy on stdout without that
  // flag, so the child holds only stdout and not a stray write end.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{VELMORA_EMULATOR_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into argv_text, so argv_text must stay alive and unchanged until
  // posix_spawn returns.
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  Spawned spawned;
  const int failed = posix_spawn(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end at once, or reads would never see the end of output when
  // the child closes stdout.
  close(pipe_ends[1]);
  if (failed != 0) {
    close(pipe_ends[0]);
    throw std::runtime_error("cannot start " + argv_text[0]);
  }
  spawned.output = pipe_ends[0];
  return spawned;
}

// Reads until the first newline or the end, within the timeout.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // The loop stops on the deadline, a poll error or nothing to read in the time left, and
    // returns whatever was read so far. A 512-byte read can also bring in text past the first
    // newline, and that text is returned too.
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line;
}

// Polls every 5 ms with WNOHANG and returns the exit code. It returns -1 when the child ended by a
// signal, or when it outlived the timeout, in which case it is killed and reaped.
int wait_for(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

EmulatorProcess::EmulatorProcess(std::vector<std::string> arguments) {
  // Prepended, so a caller's own arguments come after these and cannot be left out by accident.
  arguments.insert(arguments.begin(), {"--exit-with-parent", "--exit-after-seconds", "120"});
  const Spawned spawned = spawn(arguments);
  pid_ = spawned.pid;
  const std::string line = read_line(spawned.output, 10'000);
  close(spawned.output);
  try {
    ready_ = Json::parse(line);
  } catch (const Json::exception&) {
    // The child is killed and reaped before the throw, because the destructor does not run for a
    // constructor that throws.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the emulator printed no ready line: \"" + line + "\"");
  }
}

EmulatorProcess::~EmulatorProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

int EmulatorProcess::stop(int signal_number) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal_number);
  return wait_for_exit(5000);
}

int EmulatorProcess::wait_for_exit(int timeout_ms) {
  const int status = wait_for(pid_, timeout_ms);
  // pid_ is cleared even after a timeout kill, so the destructor will not signal a pid that has
  // already been reaped and may be reused.
  pid_ = -1;
  return status;
}

httplib::Client EmulatorProcess::client() const {
  httplib::Client client("127.0.0.1", port());
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  client.set_keep_alive(true);
  return client;
}

std::string exchange_raw(int port, const std::string& request, int timeout_ms) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // A server may close while we still write (when it refuses the head).
    std::size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL turns a write to a connection the server already closed into an error return
      // instead of SIGPIPE.
      const ssize_t n = send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string chunk;
    while (!(chunk = read_line(socket, timeout_ms)).empty()) received += chunk;
  }
  close(socket);
  return received;
}

// Unlike the constructor, this adds no --exit-with-parent or time limit; wait_for kills the child
// after 5 seconds if it has not exited.
Finished run_to_end(const std::vector<std::string>& arguments) {
  const Spawned spawned = spawn(arguments);
  Finished finished;
  std::string chunk;
  while (!(chunk = read_line(spawned.output, 5000)).empty()) finished.output += chunk;
  close(spawned.output);
  finished.status = wait_for(spawned.pid, 5000);
  return finished;
}

}  // namespace velmora::emulator::testing
