// Wall time and process CPU time (every thread) of a run of requests, and
// the row of the printed table.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace velmora::bench {

// User plus system time of every thread. Seconds and microseconds are summed apart, e.g. 1 s
// 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1 s.
inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figure {
  double requests_per_second;
  double cpu_us_per_request;
  double wall_us_per_request;
  double switches_per_request;  // context switches of every thread of the process
};

// Voluntary plus involuntary switches, so both blocking waits and preemption count.
inline long context_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Wall time is read innermost around run(), so the getrusage calls for CPU and switches fall
// outside it; each figure is the delta divided by requests.
template <class Run>
Figure measure(int requests, Run run) {
  const double cpu_before = cpu_seconds();
  const long switches_before = context_switches();
  const auto wall_before = std::chrono::steady_clock::now();
  run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = cpu_seconds() - cpu_before;
  return {requests / wall, cpu * 1e6 / requests, wall * 1e6 / requests,
          static_cast<double>(context_switches() - switches_before) / requests};
}

inline void print_heading() {
  std::printf("%-48s %12s %12s %12s %12s\n", "exchange", "requests/s", "CPU us/req", "wall us/req", "switches/req");
}
// Flushes so each row shows as soon as it is measured, even when stdout is a pipe.
inline void print_row(const char* name, const Figure& f) {
  std::printf("%-48s %12.0f %12.1f %12.1f %12.2f\n", name, f.requests_per_second, f.cpu_us_per_request,
              f.wall_us_per_request, f.switches_per_request);
  std::fflush(stdout);
}

}  // namespace velmora::bench
