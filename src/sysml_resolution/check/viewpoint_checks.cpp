// Satisfy references of a view's viewpoint conformance: each must name a
// viewpoint definition or usage.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

// Walks the element's own references, keeps those whose kind is listed, and appends a warning to
// `findings` for each one whose resolved target is neither kind of viewpoint. Findings appended
// before an error return stay in the vector, so a caller that gets an error may hold partial
// results.
Status check_satisfied_viewpoint_targets(const index::PublicationIndex& publication, ElementIdx element,
                                         std::span<const ReferenceKind> reference_kinds, const DiagnosticCode& code,
                                         std::vector<SemanticDiagnostic>& findings) {
  const auto& model = publication.model;
  const auto& references = model.tables.references;
  const auto& elements = model.tables.elements;
  for (const std::uint32_t r : publication.elements->references_by_element.row(element)) {
    // An index past the reference table ends the whole check with an error, before it can be used
    // to read the table.
    if (r >= references.size()) return index::StorageError::invalid();
    const auto& reference = references[r];
    if (std::find(reference_kinds.begin(), reference_kinds.end(), reference.kind) == reference_kinds.end()) continue;
    const auto target = publication.resolution->target_of(r);
    // A reference without a target gets no finding here, and neither does one whose target lies
    // outside the element table.
    if (!target || *target >= elements.size()) continue;
    const ElementKind kind = elements[*target].kind;
    if (kind == ElementKind::ViewpointDef || kind == ElementKind::Viewpoint) continue;
    std::string message(diagnose::diagnostic_code_default_message(code));
    message.append(" It resolved to '").append(element_display_name(model, *target)).append("'.");
    auto finding = make_reference_diagnostic(publication, reference, code, diagnose::severity::kWarning,
                                             std::move(message), RelatedElement{*target, "Target resolved here."});
    if (!finding.ok()) return finding.error();
    findings.push_back(std::move(finding).value());
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
