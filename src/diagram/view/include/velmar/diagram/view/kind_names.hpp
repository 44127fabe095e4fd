#pragma once

// The categories that preparation, layout and drawing branch on, from the
// free-text kinds of nodes and relationships ("binding-connector" and
// "binding connector" alike).
//
// `classify_relationship_style` trims the kind (Unicode white space) and
// lower-cases it with the full Unicode mapping, then: the empty key gives
// "relationship"; "reference-subsetting" and "noncomposite-membership" stay
// as they are; otherwise the eighteen rows of the table (kind_names.cpp) are tried in
// order (a row's tests left to right, the first that holds gives its key);
// a key that no row takes is kept with ASCII letters, digits, "-" and "_"
// and each run of other characters as one "_".
//
// The three kind tests trim and lower-case ASCII letters only:
// `is_package_kind` holds for the empty kind, "package", "library package",
// a kind ending in "_package" or containing "package_def";
// `is_element_node_kind` for a kind that is no package kind, is not
// "import", "comment", "diagnostic" or "documentation" and contains no
// "diagnostic"; `is_connection_usage_kind` for a kind whose ASCII letters
// and digits read "connectionusage", "flowconnectionusage" or
// "bindingconnectorusage".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/generator_api/vocabulary.hpp"

namespace velmar::diagram {

using generator_api::DiagramViewKind;

// The texts of the eight view kinds ("general-view", ...), in the order of
// `DiagramViewKind`; products and prepared views write a kind with them.
[[nodiscard]] std::span<const std::string_view> diagram_view_kind_texts();
[[nodiscard]] std::string_view diagram_view_kind_text(DiagramViewKind kind);
// The view kind a text names exactly, or none (an unknown kind).
[[nodiscard]] std::optional<DiagramViewKind> diagram_view_kind_of(std::string_view text);

// How a node is drawn: as a definition, a usage, a reference usage, a
// namespace, an annotation, or in no notation of its own. Written as
// "definition", "usage", "reference-usage", "namespace", "annotation" and
// "unsupported", in this order.
enum class NotationRole : std::uint8_t { Definition, Usage, ReferenceUsage, Namespace, Annotation, Unsupported };
[[nodiscard]] std::span<const std::string_view> notation_role_texts();
// The role a text names exactly, or none.
[[nodiscard]] std::optional<NotationRole> notation_role_of(std::string_view text);

// The connector kinds an interconnection drawing tells apart, from a
// connector's kind text as `classify_relationship_style` or the prepared
// edge gives it: "connection", "flow", "interface", "bind" or "binding",
// "reference", "relationship", "hierarchy"; any other text is `Other`
// (drawn in no notation of its own). The text stays for classes and data
// attributes.
enum class ConnectorKind : std::uint8_t { Connection, Flow, Interface, Binding, Reference, Relationship, Hierarchy, Other };
[[nodiscard]] ConnectorKind connector_kind_of(std::string_view text);

// The edge kinds the stages branch on, as products, prepared views and
// behaviour flows write them: "containment", "noncomposite-membership",
// "composite-member", "noncomposite-member", "hierarchy", "redefinition",
// "reference-subsetting", "flow", "succession", "succession flow",
// "first", "bind", "binding", "perform", "connector", "connection",
// "specializes" and "specialization", in this order. A text names a kind
// exactly (a caller that ignores case lower-cases first); any other text
// is `Other`, and the text stays for labels, classes and data attributes.
enum class EdgeKind : std::uint8_t {
  Containment, NoncompositeMembership, CompositeMember, NoncompositeMember, Hierarchy, Redefinition,
  ReferenceSubsetting, Flow, Succession, SuccessionFlow, First, Bind, Binding, Perform, Connector, Connection,
  Specializes, Specialization, Other,
};
[[nodiscard]] EdgeKind edge_kind_of(std::string_view text);

// The keys `classify_relationship_style` gives that the stages branch on
// ("relationship", "reference-subsetting", "noncomposite-membership" and
// the seventeen keys its rows give); a key no row gives (a kept kind
// text) is `Other`. `relationship_style_of` reads a key exactly.
enum class RelationshipStyle : std::uint8_t {
  Relationship, ReferenceSubsetting, NoncompositeMembership, Flow, Interface, Bind, Connection, Reference, Satisfy,
  Verify, Derivation, Typing, Dependency, Usage, Redefinition, Hierarchy, Allocate, Transition, Specializes,
  Composition, Other,
};
[[nodiscard]] RelationshipStyle relationship_style_of(std::string_view key);
// The style of a kind: `relationship_style_of(classify_relationship_style(kind))`.
[[nodiscard]] RelationshipStyle relationship_style_of_kind(std::string_view kind);

[[nodiscard]] std::string classify_relationship_style(std::string_view kind);
[[nodiscard]] bool is_package_kind(std::string_view kind);
[[nodiscard]] bool is_element_node_kind(std::string_view kind);
[[nodiscard]] bool is_connection_usage_kind(std::string_view kind);

// The text with its ASCII letters lower-cased, every other byte kept.
[[nodiscard]] std::string lower_ascii_letters(std::string_view text);

// The ASCII letters and digits of a text, in order.
[[nodiscard]] std::string keep_ascii_alphanumerics(std::string_view text);

}  // namespace velmar::diagram
