// Unguessable text for tokens, secrets and identifiers, from OpenSSL's
// random generator.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::emulator {

// 2 * bytes lower-case hexadecimal digits.
std::string random_hex(std::size_t bytes);

// A version 4 UUID in its 36-character text form.
std::string random_uuid();

// `length` characters of [a-z0-9], as the cluster appends to generated names.
std::string random_name_suffix(std::size_t length);

}  // namespace velmora::emulator
