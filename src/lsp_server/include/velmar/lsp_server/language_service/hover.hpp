#pragma once

// Hover texts: a hover is first built as a list of typed sections and the
// declaration locations its names may link to, then rendered to markdown
// in one pass (the first mention of a location links to it, later ones are
// plain). Also here: the keyword documentation, the declaration keyword of
// a metaclass, and the explanation of what the resolver says about the
// occurrence under the cursor.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/navigation.hpp"

namespace velmar::lsp_server::language_service {

enum class HoverStatus : std::uint8_t { Loading, Unresolved, Ambiguous, Unsupported, Recovered, Incomplete };
enum class HoverRelation : std::uint8_t { TypeOf, Redefines, Subsets, Specializes, Imports, Aliases };

[[nodiscard]] std::string_view hover_status_title(HoverStatus status) noexcept;
[[nodiscard]] std::string_view hover_relation_label(HoverRelation relation) noexcept;

/// One declaration location that names may link to.
struct HoverLinkTarget {
  std::vector<std::string> names;
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

namespace hover_section {
struct RelationLine {
  HoverRelation relation = HoverRelation::TypeOf;
  std::optional<std::string> subject;
};
struct Headline {
  std::string keyword;
  std::string name;
  std::vector<std::string> types;
  std::optional<std::string> role;
};
struct QualifiedName {
  std::string name;
};
struct Owner {
  std::string name;
};
/// A type the element has through a feature it subsets or redefines.
struct InheritedType {
  std::string type;
  std::string source;  ///< the feature whose typing declares it
};
/// How the element's written typings resolved, when not all did.
struct TypeResolution {
  std::string word;
};
struct Documentation {
  std::string text;
};
struct DefinedIn {
  std::string uri;
  std::uint32_t line = 0;  ///< one-based
};
struct Keyword {
  std::string keyword;
  std::string description;
  std::optional<std::string> syntax;
};
struct Status {
  HoverStatus status = HoverStatus::Unresolved;
  std::string label;
  std::string word;
  std::optional<std::string> detail;
};
struct Candidates {
  std::vector<std::string> names;
};
/// A unit written in brackets: what its symbol denotes (qualified names).
struct UnitLiteral {
  std::string symbol;
  sysml_resolution::publication::UnitLiteralState state = sysml_resolution::publication::UnitLiteralState::Undeclared;
  std::string unit;
  /// The measured-in elements, or the candidate units.
  std::vector<std::string> names;
};
}  // namespace hover_section

using HoverSection =
    std::variant<hover_section::RelationLine, hover_section::Headline, hover_section::QualifiedName,
                 hover_section::Owner, hover_section::InheritedType, hover_section::TypeResolution,
                 hover_section::Documentation, hover_section::DefinedIn,
                 hover_section::Keyword, hover_section::Status, hover_section::Candidates,
                 hover_section::UnitLiteral>;

struct HoverDocument {
  std::vector<HoverSection> sections;
  std::vector<HoverLinkTarget> links;
};

/// Each of ! # ( ) * + - . < > [ \ ] _ { | } and the backtick preceded by
/// a backslash; nothing else changes.
[[nodiscard]] std::string escape_markdown(std::string_view text);
/// The destination of a link to a zero-based line: the URI with its
/// fragment set to "L" and the one-based line (a text that is no URL gets
/// "#L" and the line appended).
[[nodiscard]] std::string hover_link_uri(std::string_view uri, std::uint32_t line);
/// A long source text cut to at most 72 characters, keeping its root and
/// its last path segments; a text under 73 characters unchanged.
[[nodiscard]] std::string shorten_source_uri(std::string_view text);

/// Records that `name` is declared at the location (nothing when the
/// location's document has no URI).
void add_hover_link_target(const sysml_resolution::publication::SemanticPublication& publication,
                           std::vector<HoverLinkTarget>& links, std::string_view name,
                           const sysml_resolution::publication::ElementLocation& location);

/// A document of one status section and no links.
[[nodiscard]] HoverDocument status_hover_section(HoverStatus status, std::string_view label, std::string_view word,
                                                 std::optional<std::string_view> detail);

[[nodiscard]] std::string render_hover_section(const HoverSection& section, const std::vector<HoverLinkTarget>& links,
                                               std::set<std::size_t>& used);
/// Every section in order, joined by a blank line.
[[nodiscard]] std::string render_hover_markdown(const HoverDocument& document);

/// The card of a unit literal: its symbol, then the unit with the elements
/// it is measured in, or why there is no one unit; each name links to its
/// declaration when a publication is at hand.
[[nodiscard]] HoverDocument unit_literal_hover(const sysml_resolution::publication::SemanticPublication* publication,
                                               const sysml_resolution::publication::UnitLiteralOccurrence& literal);

/// The documentation of a keyword of the textual notation.
struct KeywordDoc {
  std::string_view description;
  std::optional<std::string_view> syntax;
};
/// The entry whose key equals the word byte for byte; none otherwise.
[[nodiscard]] std::optional<KeywordDoc> keyword_hover_doc(std::string_view word) noexcept;
/// The number of documented keywords.
[[nodiscard]] std::size_t keyword_doc_count() noexcept;

/// The keyword that introduces an element of a metaclass ("part def"), or
/// the metaclass name.
[[nodiscard]] std::string_view declaration_keyword_of_kind(std::uint8_t metaclass) noexcept;

/// What the hover shows about the resolver's details at the cursor: the
/// element (or the one reference target) with its facts, or a status line
/// for what did not settle. None: nothing to explain (white space, a
/// keyword, a declaration away from its name). `document_uri` is the
/// hovered document's URI as the publication names it; the position is the
/// cursor's.
[[nodiscard]] std::optional<HoverDocument> reference_explanation(
    const sysml_resolution::publication::SemanticPublication& publication,
    const sysml_resolution::publication::ReferenceDetails& details, std::string_view word,
    std::string_view document_uri, std::uint32_t line, std::uint32_t character);

}  // namespace velmar::lsp_server::language_service
