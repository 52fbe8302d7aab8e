// What every command shares: the global options, the output, and the client,
// made on first use from the resolved settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cli/config.h"
#include "cli/exit_status.h"
#include "cli/operation_errors.h"
#include "cli/output.h"
#include "cli/task_driver.h"
#include "sdk/src/client.h"

namespace velmora::cli {

struct GlobalOptions {
  SettingFlags settings;
  std::string output = "table";
  bool no_color = false;
};

class Session {
 public:
  GlobalOptions options;

  // Valid once the command line is parsed.
  const Output& out();
  const Terminal& terminal() { return out().terminal(); }
  const sdk::VelmoraClient& client();
  const Settings& settings();

  // Runs one operation to its end; its error, a deadline or Ctrl-C become a Failure.
  template <class T>
  T run(std::string_view operation, sdk::Outcome<T> task, DriveOptions drive_options = {}) {
    auto driven = drive(std::move(task), drive_options);
    if (driven.end == DriveEnd::interrupted)
      throw Failure(ExitStatus::interrupted, std::string(operation) + ": interrupted");
    if (driven.end == DriveEnd::timed_out) throw Failure(ExitStatus::timeout, std::string(operation) + ": timed out");
    if (!*driven.value) throw operation_failure(operation, driven.value->error());
    if constexpr (!std::is_void_v<T>) return std::move(**driven.value);
  }

 private:
  std::optional<Output> output_;
  std::optional<Settings> settings_;
  ffi::Ref<sdk::VelmoraClient> client_;
};

}  // namespace velmora::cli
