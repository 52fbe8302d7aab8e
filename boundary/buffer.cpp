/*
 * Makes, checks and releases library-owned byte buffers, and fills a CallStatus when a call fails.
 * buffer_copy allocates with malloc and buffer_release frees only when capacity is nonzero, so an
 * empty buffer, which uses placeholder_data with capacity 0, is never freed. fail_unexpected
 * copies a message into the status, and fail_declared hands over an error that is already encoded.
 */
#include "buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text/utf8.h"

namespace velmora::ffi {

ByteBuffer buffer_copy(std::span<const uint8_t> bytes) {
  // Capacity 0 marks a buffer that owns no memory, so buffer_release skips free for it.
  if (bytes.empty()) return ByteBuffer{0, 0, placeholder_data()};
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) throw std::bad_alloc();
  std::memcpy(data, bytes.data(), bytes.size());
  return ByteBuffer{bytes.size(), bytes.size(), data};
}

std::string_view buffer_shape_error(const ByteBuffer& buffer) noexcept {
  // The checks run in order and the first match is reported; an empty view means the buffer is
  // well formed.
  if (buffer.data == nullptr && buffer.capacity != 0) return "null buffer with non-zero capacity";
  if (buffer.data == nullptr && buffer.len != 0) return "null buffer with non-zero length";
  if (buffer.len > buffer.capacity) return "buffer length exceeds its capacity";
  return {};
}

void buffer_release(const ByteBuffer& buffer) noexcept {
  if (buffer.capacity != 0) std::free(buffer.data);
}

void fail_unexpected(CallStatus* status, std::string_view message) noexcept {
  status->code = VELMORA_CALL_UNEXPECTED_ERROR;
  // Set before the copy so that a failed allocation leaves a null, empty buffer rather than stale
  // contents.
  status->error_buf = ByteBuffer{0, 0, nullptr};
  try {
    // A message may quote what a foreign caller or a server sent.
    status->error_buf = buffer_copy(text::valid_utf8(std::string(message)));
  } catch (...) {
    // The message is lost; the code still reports the failure.
  }
}

void fail_declared(CallStatus* status, ByteBuffer encoded_error) noexcept {
  status->code = VELMORA_CALL_ERROR;
  // Ownership of encoded_error passes to the status.
  status->error_buf = encoded_error;
}

}  // namespace velmora::ffi
