// Runs the real velmora-gateway-emulator as a child process on an ephemeral
// port, reads its ready line, and stops it. The child also stops by itself if
// the test process dies (--exit-with-parent) or runs far too long.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora::emulator::testing {

using Json = nlohmann::json;

class EmulatorProcess {
 public:
  // Starts the emulator with these extra arguments; throws when it does not
  // print its ready line in time.
  explicit EmulatorProcess(std::vector<std::string> arguments = {});
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  const Json& ready() const { return ready_; }
  int port() const { return ready_.at("port").get<int>(); }
  std::string base_url() const { return ready_.at("base_url").get<std::string>(); }
  pid_t pid() const { return pid_; }

  // Sends the signal and waits for the exit; the exit status, or -1 when the
  // process ended by a signal or did not end within a few seconds (it is then killed).
  int stop(int signal_number);
  // Waits for an exit that happens without being asked.
  int wait_for_exit(int timeout_ms);

  // A plain HTTP client for this emulator.
  httplib::Client client() const;

 private:
  pid_t pid_ = -1;
  Json ready_;
};

// Writes `request` as is on a new connection and returns everything the
// server sends until it closes the connection (or the timeout passes): for
// requests an HTTP client library would not send as written.
std::string exchange_raw(int port, const std::string& request, int timeout_ms = 5000);

// Runs the emulator with the arguments, expecting it to exit at once (for
// --help and bad options); its exit status and what it printed on stdout.
struct Finished {
  int status = -1;
  std::string output;
};
Finished run_to_end(const std::vector<std::string>& arguments);

}  // namespace velmora::emulator::testing
