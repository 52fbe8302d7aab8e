// Trimming Unicode white space (the White_Space property) from UTF-8 text.
#pragma once

#include <string_view>

namespace velmora::text {

// text without the white-space characters at either end. Bytes that are not
// UTF-8 are never white space.
std::string_view trim_whitespace(std::string_view text) noexcept;

// Whether text is empty or made only of white space.
inline bool is_blank(std::string_view text) noexcept { return trim_whitespace(text).empty(); }

}  // namespace velmora::text
