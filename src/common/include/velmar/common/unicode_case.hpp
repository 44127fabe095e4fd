#pragma once

// Lower-casing with the full Unicode mapping (a code point may lower to
// several), for comparisons that ignore case. Bytes that are not UTF-8 are
// kept as they are.

#include <string>
#include <string_view>

namespace velmar::common {

[[nodiscard]] std::string unicode_lower(std::string_view text);

}  // namespace velmar::common
