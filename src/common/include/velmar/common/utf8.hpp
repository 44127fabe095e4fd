#pragma once

#include <string>
#include <string_view>

namespace velmar::common {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD, for showing
// operating-system strings (paths, arguments) in messages.
std::string lossy_utf8(std::string_view bytes);

} // namespace velmar::common
