#pragma once

// What the editor asks of one parse without a semantic build: the outline
// of declarations, folding ranges, the outline path around a line, the
// token ranges that semantic highlighting overlays on the lexical tokens,
// the short names written in the text, the import sites, and what stands
// under the cursor. The walkers behind them work in byte columns; every
// answer here is in editor positions (0-based line, UTF-16 character),
// converted through the parse's line index. Whatever does not convert is
// dropped; a position outside the text gives the empty answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::syntax {

/// The declaration kinds of the outline; the label is what an unnamed node
/// is called ("(anonymous part)").
enum class OutlineKind : std::uint8_t {
  Package, LibraryPackage, Namespace, PartDef, Part, ItemDef, Item, PortDef, Port, Interface, AttributeDef,
  Attribute, FeatureDecl, ClassifierDecl, ActionDef, Action, RequirementDef, Requirement, AnalysisDef, Analysis,
  VerificationDef, Verification, ViewDef, ViewpointDef, RenderingDef, View, Viewpoint, Rendering, EnumDef, StateDef,
  State, CalcDef, Calc, ConstraintDef, Constraint, Ref,
};
inline constexpr std::size_t outline_kind_count = 36;
/// "package", "library package", ..., "ref".
[[nodiscard]] std::string_view outline_kind_label(OutlineKind kind) noexcept;

/// One declaration of the outline. `range` covers the declaration,
/// `selection_range` its name (inside `range`), `header_range` runs from
/// its start to its body (all of it without a body), `body_range` from "{"
/// to the closing brace (or the end of the text) when it has a braced body.
struct SyntaxOutlineNode {
  std::string name;
  std::vector<SyntaxOutlineNode> children;
  std::optional<std::string> short_name;
  std::optional<std::string> detail;
  TextRange range;
  TextRange selection_range;
  TextRange header_range;
  std::optional<TextRange> body_range;
  std::uint8_t flag = 0;
  OutlineKind kind = OutlineKind::Package;
  friend bool operator==(const SyntaxOutlineNode&, const SyntaxOutlineNode&) = default;
};

enum class FoldingKind : std::uint8_t { Region, Comment, Imports };
/// "region", "comment", "imports".
[[nodiscard]] std::string_view folding_kind_name(FoldingKind kind) noexcept;

/// A foldable run of lines (0-based, start below end).
struct SyntaxFoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  std::optional<FoldingKind> kind;
  friend constexpr bool operator==(const SyntaxFoldingRange&, const SyntaxFoldingRange&) = default;
};

/// What a name stands for, as far as the syntax tells.
enum class SyntaxTokenKind : std::uint8_t { Namespace = 0, Class = 1, Type = 2, Property = 3, Interface = 4, Function = 5 };

/// A token range in editor positions; `kind` is a `SyntaxTokenKind` byte
/// (or, from `semantic_syntax_ranges`, the legend index it maps to).
struct TokenPosition {
  EditorPosition start;
  EditorPosition end;
  std::uint8_t kind = 0;
  friend constexpr bool operator==(const TokenPosition&, const TokenPosition&) = default;
};

/// A short name written between "<" and ">" in code, at its first place.
struct ShortNameOccurrence {
  std::string_view short_name;  ///< a view of the parse's text
  TextRange range;
  friend constexpr bool operator==(const ShortNameOccurrence&, const ShortNameOccurrence&) = default;
};

/// An import: the written target (qualified name, without "::*" or "::**")
/// and the ranges of the whole import and of its target.
struct ImportSite {
  std::string target;
  TextRange range;
  TextRange target_range;
  friend bool operator==(const ImportSite&, const ImportSite&) = default;
};

/// The unit of a quantity literal under the cursor: the trimmed text
/// between the brackets and its range.
struct UnitBracket {
  std::string unit;
  TextRange range;
  friend bool operator==(const UnitBracket&, const UnitBracket&) = default;
};

/// The name under the cursor: the token range that holds it (a whole
/// qualified name when the syntax records one there), its text, the
/// syntax kind of that range and whether the word is a reserved keyword.
struct CursorWord {
  TextRange range;
  std::string text;
  std::optional<SyntaxTokenKind> token_kind;
  bool keyword = false;
  friend bool operator==(const CursorWord&, const CursorWord&) = default;
};

/// The declarations of the document, ordered by position at every level
/// (start ascending, the longer of two with the same start first); every
/// child lies inside its parent, every selection range inside its range.
[[nodiscard]] std::vector<SyntaxOutlineNode> outline(const ParsedSource& source);

/// The braced bodies that span more than one line, as regions, sorted by
/// start then end line, without duplicates.
[[nodiscard]] std::vector<SyntaxFoldingRange> folding_ranges(const ParsedSource& source);

/// The chain of outline nodes whose range holds the line, outermost first,
/// each without children.
[[nodiscard]] std::vector<SyntaxOutlineNode> outline_path_at_line(const ParsedSource& source, std::uint32_t line);

/// The token ranges of declared and referenced names, in walk order, kinds
/// as `SyntaxTokenKind` bytes; ranges that do not convert are dropped.
[[nodiscard]] std::vector<TokenPosition> token_positions(const ParsedSource& source);

/// `token_positions` with each kind replaced by its semantic-token legend
/// index (Namespace 7, Class 8, Type 6, Property 10, Interface 9,
/// Function 11).
[[nodiscard]] std::vector<TokenPosition> semantic_syntax_ranges(const ParsedSource& source);
[[nodiscard]] std::uint8_t semantic_legend_index(SyntaxTokenKind kind) noexcept;

/// The short names written in code (outside comments and strings), each
/// once, at its first place.
[[nodiscard]] std::vector<ShortNameOccurrence> short_names(const ParsedSource& source);

/// The imports of the document, in walk order.
[[nodiscard]] std::vector<ImportSite> imports(const ParsedSource& source);

/// The innermost "[...]" group on the line that encloses the position and
/// follows a number; none outside code or the text.
[[nodiscard]] std::optional<UnitBracket> unit_bracket_at(const ParsedSource& source, std::uint32_t line,
                                                         std::uint32_t character);

/// The name under the cursor; none outside code, the text or a name. It
/// walks only the syntax that touches the cursor's line.
[[nodiscard]] std::optional<CursorWord> qualified_name_at(const ParsedSource& source, std::uint32_t line,
                                                          std::uint32_t character);

/// Whether byte `offset` of `text` stands in code: not inside a comment
/// nor a double-quoted string (a name between apostrophes is code). An
/// offset past the text is taken as the end of the text.
[[nodiscard]] bool is_code_position(std::string_view text, std::size_t offset) noexcept;

}  // namespace velmar::sysml_resolution::syntax
