// Percent-decoding of path segments and form-encoded pairs (query strings and
// the token endpoint's body).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::emulator {

// Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x+y" as pairs in order, repeated keys kept; nothing when a part does
// not decode.
std::optional<FormPairs> parse_form(std::string_view text);

// Every value given for `key`.
std::vector<std::string> form_values(const FormPairs& pairs, std::string_view key);

}  // namespace velmora::emulator
