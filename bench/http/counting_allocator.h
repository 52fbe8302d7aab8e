// The process's heap allocations so far, when the driver links
// counting_allocator.cpp.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora::bench {
inline std::atomic<uint64_t> allocations{0};
}  // namespace velmora::bench
