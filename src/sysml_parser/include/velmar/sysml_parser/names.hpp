#pragma once

// Qualified names, identification, visibility and the relationship
// operators, built on the lexical primitives.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// A qualified name in the tree: the index of its record in the context's
/// qualified-name list, and whether a "." separator was used.
struct QualifiedNameRef {
  std::uint32_t record = 0;
  bool uses_dot = false;

  friend constexpr bool operator==(const QualifiedNameRef&, const QualifiedNameRef&) = default;
};

/// The declared names of a declaration: an optional short name ("<...>") and
/// an optional name. Package declarations may declare a qualified name; it is
/// kept in `qualified_name` (and `name` is then absent).
struct Identification {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> qualified_name;

  [[nodiscard]] bool empty() const noexcept { return !short_name && !name && !qualified_name; }
  friend constexpr bool operator==(const Identification&, const Identification&) = default;
};

/// Visibility keywords, codes 0, 1, 2.
enum class Visibility : std::uint8_t { Public = 0, Private = 1, Protected = 2 };

/// The notation an operator was written in.
enum class OperatorNotation : std::uint8_t { Symbol, Keyword, DefinedBy, TypedBy };

/// A visibility keyword and the span of the keyword.
struct VisibilityKeyword {
  Visibility visibility = Visibility::Public;
  Span span;

  friend constexpr bool operator==(const VisibilityKeyword&, const VisibilityKeyword&) = default;
};

/// The result of `parse_optional_visibility`: the visibility when present,
/// and the span of the keyword with the blanks after it (length 0 at the
/// input when absent).
struct OptionalVisibility {
  std::optional<Visibility> visibility;
  Span span;

  friend constexpr bool operator==(const OptionalVisibility&, const OptionalVisibility&) = default;
};

struct QualifiedNameOptions {
  bool allow_dot = false;          // "." also separates segments (feature chains)
  bool require_qualified = false;  // refuse a single segment without "$::"
  bool refuse_reserved = false;    // refuse unquoted reserved words as segments
};

/// A qualified name (blanks and notes before it are skipped); appends its
/// record to the context.
ParseResult<QualifiedNameRef> parse_qualified_name(const ParseInput& input, QualifiedNameOptions options);
/// "::" separators only, reserved words accepted.
ParseResult<QualifiedNameRef> parse_plain_qualified_name(const ParseInput& input);
/// "::" or "." separators.
ParseResult<QualifiedNameRef> parse_dotted_qualified_name(const ParseInput& input);

/// "<" name ">" with blanks and notes around; no value and the unchanged
/// input when absent. Never mismatches.
ParseResult<std::optional<NameToken>> parse_short_name(const ParseInput& input);
/// Optional short name, then optional name. Never mismatches.
ParseResult<Identification> parse_identification(const ParseInput& input);
/// As `parse_identification`, but a stop keyword is never read as the name.
ParseResult<Identification> parse_identification_with_stops(const ParseInput& input,
                                                            std::span<const std::string_view> stops);
inline ParseResult<Identification> parse_identification_with_stops(const ParseInput& input,
                                                                   std::initializer_list<std::string_view> stops) {
  return parse_identification_with_stops(input, std::span<const std::string_view>(stops.begin(), stops.size()));
}

/// "public", "private" or "protected" as a whole word at the input (nothing
/// skipped before it).
ParseResult<VisibilityKeyword> parse_visibility(const ParseInput& input);
/// A visibility keyword followed by a blank, a note or a delimiter
/// ("private(x)", "public[*] then a;"). Never mismatches.
ParseResult<OptionalVisibility> parse_optional_visibility(const ParseInput& input);
/// ":" | "defined" blanks "by" blanks | "typed" blanks "by" blanks.
ParseResult<OperatorNotation> parse_typing_operator(const ParseInput& input);
/// ":>" | "specializes" blanks.
ParseResult<OperatorNotation> parse_specializes_operator(const ParseInput& input);
/// "~" | "conjugates" blanks.
ParseResult<NoValue> parse_conjugates_operator(const ParseInput& input);
/// ":>" | "subsets" blanks.
ParseResult<OperatorNotation> parse_subsets_operator(const ParseInput& input);
/// "=>" | "crosses" blanks.
ParseResult<OperatorNotation> parse_crosses_operator(const ParseInput& input);
/// ":>>" | "redefines" blanks.
ParseResult<OperatorNotation> parse_redefines_operator(const ParseInput& input);
/// "::>" | "references" blanks.
ParseResult<OperatorNotation> parse_references_operator(const ParseInput& input);

}  // namespace velmar::sysml_parser
