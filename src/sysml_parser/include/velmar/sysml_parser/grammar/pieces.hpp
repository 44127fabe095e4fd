#pragma once

// Small pieces of syntax read together with the exact extent they were
// read from: each gives its value with the span from its input to its rest.

#include <optional>
#include <string_view>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/spanned_name.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// `keyword` at the input (bytes only, no word-boundary test), then one or
/// more blanks (notes do not count): the rest after the blanks and the span
/// of the keyword alone. A mismatch when either is missing.
ParseResult<Span> parse_keyword_then_blanks(const ParseInput& input, std::string_view keyword);

/// `parse_optional_visibility` with the span of the keyword alone: the
/// visibility when a visibility keyword followed by blanks or notes is at
/// the input (the rest is after them), else none at the unchanged input.
ParseResult<std::optional<VisibilityKeyword>> parse_visibility_keyword(const ParseInput& input);

/// "enum" and the one or more blanks after it; the span covers both.
ParseResult<Span> parse_enum_keyword(const ParseInput& input);

struct SpannedDirection {
  FeatureDirection direction = FeatureDirection::In;
  Span span;

  friend constexpr bool operator==(const SpannedDirection&, const SpannedDirection&) = default;
};
/// "inout", else "in", else "out" (no word-boundary test: "input" reads
/// "in" and leaves "put").
ParseResult<SpannedDirection> parse_spanned_direction(const ParseInput& input);

/// "use", one or more blanks, "case"; the span from "use" to the end of "case".
ParseResult<Span> parse_use_case_keywords(const ParseInput& input);

/// An identification with its span.
ParseResult<Node<Identification>> parse_identification_with_span(const ParseInput& input);

/// A qualified name ("::" separators, reserved words accepted) with its span.
ParseResult<SpannedQualifiedName> parse_qualified_name_with_span(const ParseInput& input);

/// The declared names of a metadata usage: an optional identification, then
/// ":" (not ":>" or "::") or "typed by". The node spans from the names to
/// the end of the typing keyword. A mismatch when neither follows (kind
/// CharacterRun when "typed" is not followed by blanks).
ParseResult<Node<MetadataDeclarationHead>> parse_metadata_declaration_head(const ParseInput& input);

}  // namespace velmar::sysml_parser
