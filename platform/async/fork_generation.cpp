#include "platform/async/fork_generation.h"

#include <pthread.h>

#include <atomic>

namespace velmora::async {
namespace {

std::atomic<uint64_t> generation{0};

// Registered when the library is loaded, before any of its threads exist.
[[maybe_unused]] const int registered =
    pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); });

}  // namespace

uint64_t fork_generation() noexcept { return generation.load(std::memory_order_relaxed); }

}  // namespace velmora::async
