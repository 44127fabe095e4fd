#pragma once

// What the generator query API reads of one element beyond its projection
// record: the whole declaration's range, the modifiers its kind implies,
// and every relationship reference going out from it, written ones first
// (those that can be placed, in the model's order), then the implied ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/publication/projection.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::model {

/// One relationship reference: its role name ("featureTyping", ...), its
/// state (0 resolved, 1 ambiguous, 2 unresolved, 3 unsupported; a target
/// without an ordinal counts as unresolved), the target or the candidates,
/// the 1-based document, where it is written and its text as written (none
/// for an implied one), and whether it is implied (provenance 1).
struct DetailRelationshipReference {
  std::string role;
  std::uint8_t state = 2;
  std::uint32_t target = 0;
  std::vector<std::uint32_t> candidates;
  std::uint32_t document = 0;
  std::optional<ProjectedLocation> range;
  std::optional<std::string> text;
  std::uint8_t provenance = 0;
  friend bool operator==(const DetailRelationshipReference&, const DetailRelationshipReference&) = default;
};

/// The detail of one element: its projection record (names, owner,
/// modifiers as written, multiplicity, direction, evaluation,
/// documentation, expression), its whole declaration, the implied
/// modifiers (abstract for a variation or an enumeration definition that
/// does not write it, variation for an enumeration definition that does
/// not write it) and its relationship references.
struct PublicationElementDetail {
  ElementProjectionRecord record;
  ProjectedLocation whole;
  std::vector<std::uint8_t> implied_modifiers;
  std::vector<DetailRelationshipReference> references;
};

/// None for an ordinal naming no element or an element that cannot be
/// placed (its record needs a converged publication).
[[nodiscard]] std::optional<PublicationElementDetail> publication_element_detail(
    const publication::SemanticPublication& publication, std::uint32_t ordinal);

/// The relationship references alone (what the detail lists).
[[nodiscard]] std::vector<DetailRelationshipReference> publication_element_relationship_references(
    const publication::SemanticPublication& publication, std::uint32_t ordinal);

/// One syntax finding a diagram names by its handle (the position of a
/// member the lowering skipped): its code text, the catalogue's default
/// message, its 1-based document and where it stands.
struct SyntaxDiagnosticRecord {
  std::string code;
  std::string message;
  std::uint32_t document = 0;
  ProjectedLocation range;
};
/// None for a handle past the table or a finding that cannot be placed.
[[nodiscard]] std::optional<SyntaxDiagnosticRecord> publication_syntax_diagnostic(
    const publication::SemanticPublication& publication, std::uint64_t handle);

}  // namespace velmar::sysml_resolution::model
