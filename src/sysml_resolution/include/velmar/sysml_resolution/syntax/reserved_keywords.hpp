#pragma once

// The 128 reserved words of the SysML textual notation, for the scanners
// that tell keywords from names word by word.

#include <string_view>

namespace velmar::sysml_resolution::syntax {

/// Whether `word` is byte for byte one of the reserved SysML words (no case
/// folding). Seven ordering comparisons and one equality test over the
/// parser's sorted table, whatever the word.
[[nodiscard]] bool is_reserved_keyword(std::string_view word) noexcept;

}  // namespace velmar::sysml_resolution::syntax
