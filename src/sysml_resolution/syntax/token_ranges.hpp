#pragma once

// The token ranges of one parse: every declared name with the kind its
// declaration gives (packages Namespace; definitions Class, port and
// interface definitions Interface, action, calculation and constraint
// definitions Function; usages and features Property; a package declared
// by a qualified name Namespace over the whole name), then every
// qualified-name reference of the parse (Type; Property inside an
// expression). Byte columns; one line per range (a span that runs past
// its line keeps its length, the conversion clamps it).

#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/byte_range.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

namespace velmar::sysml_resolution::syntax {

struct SyntaxTokenRange {
  ByteRange range;
  SyntaxTokenKind kind = SyntaxTokenKind::Type;
};

[[nodiscard]] std::vector<SyntaxTokenRange> collect_syntax_token_ranges(const sysml_parser::ParseOutput& output,
                                                                        const LineIndex& index);

/// Bytes `from` to `to` of a text, both included.
struct ByteWindow {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

/// The ranges of the whole walk that touch the window, in the same order:
/// subtrees and references wholly outside it are not walked, so a query at
/// one line costs that line's nesting, not the document.
[[nodiscard]] std::vector<SyntaxTokenRange> collect_syntax_token_ranges(const sysml_parser::ParseOutput& output,
                                                                        const LineIndex& index, ByteWindow window);

}  // namespace velmar::sysml_resolution::syntax
