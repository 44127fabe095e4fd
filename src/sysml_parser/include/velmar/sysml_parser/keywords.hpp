#pragma once

#include <span>
#include <string_view>

#include "velmar/sysml_parser/dialect.hpp"

namespace velmar::sysml_parser {

/// The reserved words of a dialect in ascending byte order (SysML 128 words,
/// KerML 101 words).
[[nodiscard]] std::span<const std::string_view> reserved_keywords(Dialect dialect) noexcept;

/// Whether `word` is byte-for-byte a reserved word of the dialect. Compares
/// only the words with the same first byte; no allocation.
[[nodiscard]] bool lookup_reserved_keyword(Dialect dialect, std::string_view word) noexcept;

}  // namespace velmar::sysml_parser
