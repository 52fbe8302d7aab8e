// Runs one test of the current binary again inside a private mount namespace
// whose system CA bundle is replaced by another file (the system bundle plus
// a test CA), so that the library's "operating system trust store" trusts a
// test CA while the machine's own store is never touched.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmora::testing {

enum class PrivateRun { passed, failed, unavailable };

// The child sees the environment variable `marker` set to `value`; a test
// runs its body when it finds it, and arranges this run when it does not.
inline PrivateRun run_trusting(const std::string& bundle, const std::string& system_bundle, const std::string& test,
                               const std::string& marker, const std::string& value) {
  if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0) return PrivateRun::unavailable;
  const std::string command = marker + "='" + value + "' unshare -m --propagation private sh -c 'mount --bind " +
                              bundle + " " + system_bundle + " || exit 77; exec /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=" + test + "'";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return PrivateRun::unavailable;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PrivateRun::passed : PrivateRun::failed;
}

}  // namespace velmora::testing
