#pragma once

// The element queries the diagram occurrence query asks of a publication,
// one element (by ordinal) at a time: its listing by metaclass, its
// relationships with their targets, the elements related to it, the element
// it follows, whether it is referential, its transition trigger, the
// direction a port presents, the name a diagram shows, and its typing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publication/diagram/tables.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"

namespace velmar::sysml_resolution::model::diagram {

/// The summaries of the elements of one metaclass whose document has the
/// source kind, by document URI, then range, then ordinal.
[[nodiscard]] std::vector<index::ElementSummary> collect_elements_of_metaclass(const SemanticPublication& publication,
                                                                               std::uint8_t source,
                                                                               MetaclassKind metaclass);

/// One relationship of an element: a reference it holds (provenance 0) or
/// a relationship the language implies for it (provenance 1).
struct RelationshipDetail {
  /// 0 resolved (`target`), 1 ambiguous (`candidates`), 2 unresolved, 3
  /// unsupported.
  std::uint8_t status = 2;
  std::uint32_t target = 0;
  std::vector<std::uint32_t> candidates;
  /// The reference kind's name ("featureTyping").
  std::string_view kind_name;
  DiagramLocation location;
  /// The written name path of a feature-chain target ("a::b::c").
  std::optional<std::string> chain;
  std::uint8_t provenance = 0;
};
/// The element's references (in its reference row's order; those that
/// cannot be placed left out), then its implied relationships (in their
/// order; those to an unranked element left out); none for an ordinal that
/// names no element.
[[nodiscard]] std::optional<std::vector<RelationshipDetail>> element_relationship_details(
    const SemanticPublication& publication, const DiagramTables& tables, std::uint32_t ordinal);

/// The model relationship kind (0 to 59) of a kind name; `rel::kNone` for
/// a name that is none of them.
[[nodiscard]] std::uint8_t model_relationship_kind_of(std::string_view name) noexcept;

/// The element and the elements related to it, ascending: mode 0 its
/// direct supertypes, mode 1 every supertype it reaches through
/// specialization, typing, subsetting or redefinition edges; any other mode
/// the element alone. None on an incomplete publication or for an ordinal
/// that names no element.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> element_related_indices(const SemanticPublication& publication,
                                                                                std::uint32_t ordinal,
                                                                                std::uint8_t mode);

/// The element the given one follows: the start its `then` names, else the
/// target of its first resolved succession reference; 0 for none.
[[nodiscard]] std::uint32_t element_predecessor(const SemanticPublication& publication, std::uint32_t ordinal);

/// Whether the element is a referential (non-composite) feature: 0 no, 1
/// yes, 2 undetermined. A usage a package holds is no feature of a type:
/// it is referential only as it is declared (`ref part d;`).
[[nodiscard]] std::uint8_t usage_reference_class(const SemanticPublication& publication, std::uint32_t ordinal);

/// Whether the notation writes the usage as a reference (`ref part d;`):
/// referential (`usage_reference_class` 1) though its kind is composite
/// by default, and no end, event or directed feature (those have keywords
/// of their own).
[[nodiscard]] bool usage_written_as_reference(const SemanticPublication& publication, std::uint32_t ordinal);

/// The trigger of a transition, from its trigger action: kind 0 none, 1 the
/// triggering element (with its label: the trigger keyword and expression,
/// or the accepted type's name), 2 not found or unusable, 3 ambiguous, 4 a
/// trigger the model does not represent.
[[nodiscard]] TransitionEndpoint transition_trigger_lookup(const SemanticPublication& publication,
                                                           std::uint32_t ordinal);

/// The direction a port presents: that of its directed features and of its
/// types' (turned round through a conjugated typing): 255 none, 0 all in, 1
/// all out, 2 mixed.
[[nodiscard]] std::uint8_t port_presentation_query(const SemanticPublication& publication, std::uint32_t ordinal);

/// The element's source text on one line (runs of blanks made one space,
/// a closing `;` dropped); empty when its source is not at hand.
[[nodiscard]] std::string element_written_text(const SemanticPublication& publication, std::uint32_t ordinal);

/// The name a diagram shows for an element: its declared name, else the
/// name the model gives it (`~P` for a conjugated port definition), else
/// its effective name (that of the feature it redefines); none without
/// any.
[[nodiscard]] std::optional<std::string> element_name_query(const SemanticPublication& publication,
                                                            std::uint32_t ordinal);

/// Whether one of the element's typings is written conjugated (`: ~P`).
[[nodiscard]] bool has_conjugated_typing(const SemanticPublication& publication, lower::ElementIdx element);
/// Whether the element is typed by a conjugated port definition (written
/// `~P`, or the definition itself).
[[nodiscard]] bool typed_by_conjugated_port(const SemanticPublication& publication, lower::ElementIdx element);

/// The element's typing: 0 absent, 1 resolved, 2 partial, 3 ambiguous, 4
/// unresolved, 5 unsupported, 6 in a recovered region, 7 publication
/// incomplete; with its types (1, 2) or candidates (3).
[[nodiscard]] NodeTyping element_typing(const SemanticPublication& publication, lower::ElementIdx element);

/// The membership role and its detail of an element in its owner; (255, 0)
/// for none.
[[nodiscard]] std::pair<std::uint8_t, std::uint8_t> element_membership_role(const SemanticPublication& publication,
                                                                            lower::ElementIdx element);

}  // namespace velmar::sysml_resolution::model::diagram
