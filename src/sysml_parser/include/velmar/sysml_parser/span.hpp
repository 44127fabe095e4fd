#pragma once

#include <cstdint>

namespace velmar::sysml_parser {

/// A byte extent of the document text. Offsets, lengths and columns count
/// UTF-8 bytes; `offset` is 0-based, `line` and `column` are 1-based.
/// The default value is the empty span (offset 0, line 1, column 1, len 0).
struct Span {
  std::uint64_t offset = 0;
  std::uint32_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t len = 0;

  /// Byte offset just after the extent (saturating).
  [[nodiscard]] constexpr std::uint64_t end() const noexcept {
    const std::uint64_t e = offset + len;
    return e < offset ? UINT64_MAX : e;
  }

  friend constexpr bool operator==(const Span&, const Span&) = default;
};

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
