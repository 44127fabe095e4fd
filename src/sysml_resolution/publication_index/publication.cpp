/*
 * Gives a publication value semantics over an index it owns through a unique pointer: copying
 * builds a second index object, while moving hands the pointer over. Copy assignment is built from
 * the copy constructor and move assignment, so the member lists of those operations have to stay
 * in step.
 */
#include "velmar/sysml_resolution/publication_index/publication.hpp"

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

// Starts with an empty index rather than a null pointer, so `model()` works at once.
SemanticPublication::SemanticPublication() : index_(std::make_unique<index::PublicationIndex>()) {}

// Dereferences the other's index, so `other` must still own one.
SemanticPublication::SemanticPublication(const SemanticPublication& other)
    : parsed_documents(other.parsed_documents),
      diagnostics(other.diagnostics),
      diagnostic_ranges(other.diagnostic_ranges),
      flags(other.flags),
      completeness_flags(other.completeness_flags),
      identity(other.identity),
      findings_layer(other.findings_layer),
      findings_layer_documents(other.findings_layer_documents),
      member_findings(other.member_findings),
      index_(std::make_unique<index::PublicationIndex>(*other.index_)) {}

// Leaves `other` with a null index: until it is assigned again, it must not be copied or asked for
// its model.
SemanticPublication::SemanticPublication(SemanticPublication&& other) noexcept
    : parsed_documents(std::move(other.parsed_documents)),
      diagnostics(std::move(other.diagnostics)),
      diagnostic_ranges(std::move(other.diagnostic_ranges)),
      flags(other.flags),
      completeness_flags(other.completeness_flags),
      identity(std::move(other.identity)),
      findings_layer(std::move(other.findings_layer)),
      findings_layer_documents(other.findings_layer_documents),
      member_findings(std::move(other.member_findings)),
      index_(std::move(other.index_)) {}

SemanticPublication& SemanticPublication::operator=(const SemanticPublication& other) {
  // The copy is complete before any member changes, so a throwing copy leaves this publication as
  // it was.
  if (this != &other) *this = SemanticPublication(other);
  return *this;
}

SemanticPublication& SemanticPublication::operator=(SemanticPublication&& other) noexcept {
  parsed_documents = std::move(other.parsed_documents);
  diagnostics = std::move(other.diagnostics);
  diagnostic_ranges = std::move(other.diagnostic_ranges);
  flags = other.flags;
  completeness_flags = other.completeness_flags;
  identity = std::move(other.identity);
  findings_layer = std::move(other.findings_layer);
  findings_layer_documents = other.findings_layer_documents;
  member_findings = std::move(other.member_findings);
  // Swapping hands the old index to `other`, which then frees it or keeps it in use.
  std::swap(index_, other.index_);
  return *this;
}

SemanticPublication::~SemanticPublication() = default;

// The reference belongs to the index, not to this object: after a move it refers to the new
// owner's model.
const lower::FrozenLoweredModel& SemanticPublication::model() const noexcept { return index_->model; }

}  // namespace velmar::sysml_resolution::publication
