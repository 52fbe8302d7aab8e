/*
 * Draws bytes from OpenSSL's RAND_bytes and formats them as hex, as a version 4 UUID, or as
 * lower-case alphanumeric name suffixes; if the generator fails, std::runtime_error is thrown.
 */
#include "emulator/random_text.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace velmora::emulator {

namespace {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A zero count skips the call.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the random generator failed");
  return bytes;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char byte : random_bytes(bytes)) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

std::string random_uuid() {
  auto bytes = random_bytes(16);
  // Sets the version nibble to 4 and the top variant bits to 10, as RFC 4122 lays out.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

std::string random_name_suffix(std::size_t length) {
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  // 252 is the largest multiple of 36 below 256: rejecting above it keeps
  // every character equally likely.
  while (text.size() < length) {
    // Rejected bytes from 252 to 255 can leave a batch short, so another batch is drawn.
    for (unsigned char byte : random_bytes(length)) {
      if (byte < 252 && text.size() < length) text += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return text;
}

}  // namespace velmora::emulator
