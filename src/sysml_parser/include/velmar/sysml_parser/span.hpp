#pragma once

#include <cstdint>
#include <limits>

namespace velmar::sysml_parser {

/// A byte extent of the document text. Offsets, lengths and columns count
/// UTF-8 bytes; `offset` is 0-based, `line` and `column` are 1-based.
/// The default value is the empty span (offset 0, line 1, column 1, len 0).
///
/// Every node of the syntax tree holds one, so it is kept to 16 bytes: each
/// field is 32 bits wide. A document under 4 GiB (the lowering refuses larger
/// ones) has every offset, column and length in that range, so the values are
/// exact; a larger value (only a text of 4 GiB or more, or a hand-made span,
/// can carry one) saturates at the largest 32-bit value.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t len = 0;

  constexpr Span() noexcept = default;
  constexpr Span(std::uint64_t offset_, std::uint32_t line_, std::uint64_t column_, std::uint64_t len_) noexcept
      : offset(narrow(offset_)), line(line_), column(narrow(column_)), len(narrow(len_)) {}

  /// Byte offset just after the extent.
  [[nodiscard]] constexpr std::uint64_t end() const noexcept { return std::uint64_t{offset} + len; }

  /// A value in the range of a field: saturated at the largest 32-bit value.
  [[nodiscard]] static constexpr std::uint32_t narrow(std::uint64_t value) noexcept {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
  }

  friend constexpr bool operator==(const Span&, const Span&) = default;
};

static_assert(sizeof(Span) == 16);

/// A syntax payload together with the text it was parsed from. Every element
/// of the syntax tree is held as a node; grammar rules make them with
/// `with_span` (parse_input.hpp).
template <class T>
struct Node {
  T payload;
  Span span;

  friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace velmar::sysml_parser
