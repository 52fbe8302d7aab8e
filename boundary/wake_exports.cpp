// The optional exports for bindings beside the future functions: the wake
// queue, whose continuation runs no foreign code, and a blocking wait for
// callers without an event loop.
#include <chrono>
#include <cstddef>

#include "boundary/future.h"
#include "platform/async/wake_queue.h"

static_assert(sizeof(VelmoraWake) == sizeof(velmora::async::QueuedWake) && sizeof(VelmoraWake) == 16);
static_assert(offsetof(VelmoraWake, callback_data) == offsetof(velmora::async::QueuedWake, token));
static_assert(offsetof(VelmoraWake, poll_result) == offsetof(velmora::async::QueuedWake, result));

extern "C" VELMORA_API int32_t ffi_velmora_sdk_wake_queue_fd(void) noexcept {
  return velmora::async::WakeQueue::instance().fd();
}

extern "C" VELMORA_API VelmoraContinuationCallback ffi_velmora_sdk_wake_queue_continuation(void) noexcept {
  return &velmora::async::WakeQueue::continuation;
}

extern "C" VELMORA_API uint32_t ffi_velmora_sdk_wake_queue_drain(VelmoraWake* out, uint32_t capacity) noexcept {
  if (out == nullptr) capacity = 0;
  return velmora::async::WakeQueue::instance().drain(reinterpret_cast<velmora::async::QueuedWake*>(out), capacity);
}

extern "C" VELMORA_API int8_t ffi_velmora_sdk_future_wait(VelmoraFutureHandle handle, uint32_t timeout_ms) noexcept {
  return velmora::ffi::future_from_handle(handle)->wait(std::chrono::milliseconds(timeout_ms));
}
