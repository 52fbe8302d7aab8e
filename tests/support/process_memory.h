// This process's memory as Linux reports it, for tests and benchmarks that
// bound what an operation holds.
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>

namespace velmora::testing {

// Resident memory now, in kB.
inline long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak of resident memory since the start or the last restart_peak_rss(), in kB.
inline long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Restarts the peak at the current resident size.
inline void restart_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace velmora::testing
