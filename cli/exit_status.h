// The exit statuses of velmora, which scripts branch on, and the one failure
// type every command reports through.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::cli {

enum class ExitStatus : int {
  success = 0,
  failed = 1,
  usage = 2,
  not_found = 3,
  timeout = 4,
  authentication = 5,
  interrupted = 130,  // the shells' own status of a process ended by SIGINT
};

// Printed at the end of `velmora --help`.
inline constexpr std::string_view kExitStatusHelp =
    "Exit status:\n"
    "  0    success\n"
    "  1    the operation failed (or, with call --fail, the service answered 400 or above)\n"
    "  2    usage error: a bad argument, option, file or configuration\n"
    "  3    not found\n"
    "  4    timed out while waiting\n"
    "  5    authentication failed\n"
    "  130  interrupted (Ctrl-C)\n";

// Why a command stopped: printed on stderr as "velmora: " + message, in one line.
class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
  ExitStatus status() const noexcept { return status_; }

 private:
  ExitStatus status_;
};

inline Failure usage_error(std::string message) { return Failure(ExitStatus::usage, std::move(message)); }

}  // namespace velmora::cli
