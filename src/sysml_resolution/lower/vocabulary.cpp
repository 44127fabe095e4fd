/*
 * Fixed tables in code: one function maps a reference kind byte to the name shown for it, the
 * other lists the multiplicities a control node expects on one side.
 */
#include "lower/vocabulary.hpp"

namespace velmar::sysml_resolution::index {

std::string_view relationship_display_name(std::uint8_t kind) noexcept {
  using lower::ReferenceKind;
  switch (static_cast<ReferenceKind>(kind)) {
    case ReferenceKind::ExplicitRelationshipEndpoint:
    case ReferenceKind::NamespaceImport:
    case ReferenceKind::MembershipImport:
    case ReferenceKind::FilterImport:
    case ReferenceKind::QuantityUnit:
      return {};
    case ReferenceKind::FeatureTyping:
      return "typing";
    default:
      return lower::reference_kind_name(static_cast<ReferenceKind>(kind));
  }
}

std::vector<MultiplicityExpectation> control_node_multiplicity_expectations(lower::ElementKind kind, bool outgoing) {
  if (outgoing) {
    // Fields run code, end, lower, upper. A decide node's outgoing side thus yields two entries:
    // exactly one at end 0, and zero to one at end 1.
    std::vector<MultiplicityExpectation> expected{{"control_node_outgoing_multiplicity", 0, 1, 1}};
    if (kind == lower::ElementKind::Decide) expected.push_back({"decision_node_outgoing_multiplicity", 1, 0, 1});
    return expected;
  }
  std::vector<MultiplicityExpectation> expected{{"control_node_incoming_multiplicity", 1, 1, 1}};
  if (kind == lower::ElementKind::Merge) expected.push_back({"merge_node_incoming_multiplicity", 0, 0, 1});
  return expected;
}

}  // namespace velmar::sysml_resolution::index
