#pragma once

// Helpers shared by the expression grammar's translation units.

#include <cstdint>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::expr_detail {

// Precedence levels of the binary operators (higher binds tighter).
inline constexpr std::uint8_t level_null_coalescing = 1;
inline constexpr std::uint8_t level_implies = 2;
inline constexpr std::uint8_t level_or = 3;
inline constexpr std::uint8_t level_xor = 4;
inline constexpr std::uint8_t level_and = 5;
inline constexpr std::uint8_t level_equality = 6;
inline constexpr std::uint8_t level_classification = 7;
inline constexpr std::uint8_t level_relational = 8;
inline constexpr std::uint8_t level_range = 9;
inline constexpr std::uint8_t level_additive = 10;
inline constexpr std::uint8_t level_multiplicative = 11;
inline constexpr std::uint8_t level_exponent = 12;

/// The span that starts where `first` starts and ends at `end_offset`.
[[nodiscard]] inline Span span_to(const Span& first, std::uint64_t end_offset) noexcept {
  Span span = first;
  span.len = end_offset > first.offset ? end_offset - first.offset : 0;
  return span;
}

/// The zero-length span at an input.
[[nodiscard]] inline Span span_at(const ParseInput& at) noexcept { return span_between(at, at); }

}  // namespace velmar::sysml_parser::expr_detail
