// Which process of a fork we are in. What the library's threads own (the HTTP
// loop, the timer thread, connection pools) belongs to the process that made
// it: a child of fork() has none of those threads and must never use the
// parent's connections, so each such thing records the generation it was
// made in and is made afresh when that is not the current one.
#pragma once

#include <cstdint>

namespace velmora::async {

// 0 in the process that loaded the library, one more in each child of fork().
uint64_t fork_generation() noexcept;

}  // namespace velmora::async
