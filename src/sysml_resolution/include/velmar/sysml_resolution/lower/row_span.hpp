#pragma once

#include <cstdint>
#include <limits>

#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_resolution::lower {

/// The extent of a table row: the parser's `Span` (byte offset, 1-based line
/// and byte column, byte length) in 16 bytes instead of 32. The high-volume
/// tables (elements, memberships, references, values, invocations) hold one
/// per row, so on a model of a million rows this is 16 MB less resident
/// through every stage.
///
/// Lowering refuses a text of 4 GiB or more (`LoweringError::Capacity`), so
/// every value of a lowered span fits 32 bits and the conversions are exact;
/// a value beyond that (only a hand-made span can carry one) saturates.
///
/// It converts to and from `Span` implicitly, so readers keep passing a
/// row's span where a `Span` is taken and compare it with one.
struct RowSpan {
  std::uint32_t offset = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t len = 0;

  constexpr RowSpan() noexcept = default;
  constexpr RowSpan(const sysml_parser::Span& span) noexcept  // NOLINT(google-explicit-constructor)
      : offset(narrow(span.offset)), line(span.line), column(narrow(span.column)), len(narrow(span.len)) {}

  constexpr operator sysml_parser::Span() const noexcept {  // NOLINT(google-explicit-constructor)
    return sysml_parser::Span{offset, line, column, len};
  }

  /// Byte offset just after the extent.
  [[nodiscard]] constexpr std::uint64_t end() const noexcept { return std::uint64_t{offset} + len; }

  friend constexpr bool operator==(const RowSpan&, const RowSpan&) = default;
  friend constexpr bool operator==(const RowSpan& a, const sysml_parser::Span& b) noexcept {
    return sysml_parser::Span(a) == b;
  }

 private:
  static constexpr std::uint32_t narrow(std::uint64_t value) noexcept {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
  }
};

/// The largest text whose spans a `RowSpan` holds exactly.
inline constexpr std::uint64_t kMaxRowSpanText = std::numeric_limits<std::uint32_t>::max();

}  // namespace velmar::sysml_resolution::lower
