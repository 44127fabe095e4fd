// The members of part definition bodies.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::settled;
using Element = PartDefinitionBodyElement;
using K = Element::Kind;
using ElementResult = ParseResult<Node<Element>>;

template <auto Rule>
ElementResult alternative(const ParseInput& start, K kind) {
  return structure::alternative<Element, Rule>(start, kind);
}

template <auto Rule>
ElementResult remembered_alternative(const ParseInput& start, K kind) {
  return structure::remembered_alternative<Element, Rule>(start, kind);
}

template <auto Rule>
ElementResult gated(const ParseInput& start, std::string_view keyword, K kind) {
  return structure::gated<Element, Rule>(start, keyword, kind);
}

template <auto Rule>
ElementResult alternative_when(bool gate, const ParseInput& start, K kind) {
  return structure::alternative_when<Element, Rule>(gate, start, kind);
}

template <auto Rule>
ElementResult retried_alternative(bool keyword_ahead, const ParseInput& start, K kind) {
  return structure::retried_alternative<Element, Rule>(keyword_ahead, start, kind);
}

// Stage 3: the usages a member starting with a usage prefix may be.
ElementResult prefixed_usage(const ParseInput& start) {
  if (peek_keyword_after_prefixes(start, "connection")) {
    if (auto r = remembered_alternative<parse_connection_definition>(start, K::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_member<Element>(start, try_connection_usage(start), K::ConnectionUsage); r.ok()) return r;
  }
  if (structure::occurrence_keyword_ahead(start)) {
    if (auto r = remembered_alternative<occurrence_usage_as_member>(start, K::OccurrenceUsage); r.ok()) return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", K::SatisfyRequirement); r.ok()) return r;
  if (auto r = gated<parse_item_usage>(start, "item", K::ItemUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_part_usage(start), K::PartUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_interface_usage(start), K::InterfaceUsage); r.ok()) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", K::CalcUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_port_usage(start), K::PortUsage); r.ok()) return r;
  return gated<parse_analysis_case_usage>(start, "analysis", K::AnalysisCaseUsage);
}

// The members a usage body admits that the ordered choice does not: end
// features and succession usages. Tried last.
ElementResult usage_body_member(const ParseInput& start) {
  if (auto r = alternative_when<parse_end_feature_member>(matches_keyword(start.fragment, "end"), start, K::EndFeature);
      settled(r)) {
    return r;
  }
  return alternative<try_succession_usage_member>(start, K::SuccessionUsage);
}

// Stage 4: the ordered choice.
ElementResult ordered_member(const ParseInput& start) {
  if (auto r = as_member<Element>(start, try_package_member(start), K::Package); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_library_package(start), K::LibraryPackage); settled(r)) return r;
  if (auto r = as_annotation<Element>(start, try_annotating_member(start), K::Annotation); settled(r)) return r;
  if (auto r = as_member<Element>(start, parse_hash_metadata_member(start), K::HashMember); settled(r)) return r;
  if (auto r = as_member<Element>(start, parse_hash_prefix_keyword(start), K::HashMember); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_exhibit_state_member(start), K::ExhibitState); settled(r)) return r;
  if (auto r = alternative<parse_calc_definition>(start, K::CalcDefinition); settled(r)) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", K::CalcUsage); settled(r)) return r;
  if (auto r = alternative<parse_constraint_definition>(start, K::ConstraintDefinition); settled(r)) return r;
  if (auto r = gated<parse_constraint_usage>(start, "constraint", K::ConstraintUsage); settled(r)) return r;
  if (auto r = alternative<parse_assume_require_constraint>(start, K::AssumeRequireConstraint); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_import_member(start), K::Import); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_action_usage_member(start), K::PerformAction); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_perform_action_member(start), K::PerformAction); settled(r)) return r;
  if (auto r = alternative_when<parse_allocate_to_member>(matches_keyword(start.fragment, "allocate"), start,
                                                          K::AllocateMember);
      settled(r)) {
    return r;
  }
  if (auto r = retried_alternative<parse_connection_definition>(peek_keyword_after_prefixes(start, "connection"), start,
                                                                K::ConnectionDefinition);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_connection_usage_member(start), K::ConnectionUsage); settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_connect_member(start), K::Connect); settled(r)) return r;
  if (auto r = alternative<parse_flow_definition>(start, K::FlowDefinition); settled(r)) return r;
  if (auto r = alternative_when<parse_flow_usage>(structure::flow_keyword_ahead(start), start, K::FlowUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_part_definition>(start, K::PartDefinition); settled(r)) return r;
  if (auto r = alternative<parse_kerml_classifier>(start, K::KermlClassifier); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_variant_member(start), K::Variant); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_part_usage_member(start), K::PartUsage); settled(r)) return r;
  if (auto r = retried_alternative<occurrence_usage_as_member>(structure::occurrence_keyword_ahead(start), start,
                                                               K::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_interface_usage_member(start), K::InterfaceUsage); settled(r)) return r;
  if (auto r = alternative<parse_interface_definition>(start, K::InterfaceDefinition); settled(r)) return r;
  if (auto r = alternative<parse_port_definition>(start, K::PortDefinition); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_port_usage_member(start), K::PortUsage); settled(r)) return r;
  if (auto r = alternative<parse_action_definition>(start, K::ActionDefinition); settled(r)) return r;
  if (auto r = alternative<parse_action_usage>(start, K::ActionUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_usage>(start, K::StateUsage); settled(r)) return r;
  if (auto r = alternative<parse_attribute_declaration>(start, K::AttributeDefinition); settled(r)) return r;
  if (auto r = alternative<attribute_usage_as_member>(start, K::AttributeUsage); settled(r)) return r;
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = alternative_when<parse_plain_reference_usage>(ref_ahead, start, K::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_reference_usage>(ref_ahead, start, K::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_binding_connector>(structure::binding_keyword_first(start), start,
                                                         K::BindingConnector);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<feature_direction_as_member>(start, K::FeatureMember); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_usage>(start, K::EnumerationUsage); settled(r)) return r;
  if (auto r = alternative<requirement_usage_as_member>(start, K::RequirementUsage); settled(r)) return r;
  if (auto r = alternative<parse_concern_usage>(start, K::ConcernUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_definition>(start, K::StateDefinition); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_definition>(start, K::EnumerationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_requirement_definition>(start, K::RequirementDefinition); settled(r)) return r;
  if (auto r = alternative<parse_occurrence_definition>(start, K::OccurrenceDefinition); settled(r)) return r;
  if (auto r = as_member<Element>(start, parse_metadata_annotation_member_step(start), K::MetadataAnnotation);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_metadata_definition>(start, K::MetadataDefinition); settled(r)) return r;
  if (auto r = alternative<parse_dependency>(start, K::Dependency); settled(r)) return r;
  if (auto r = alternative<parse_item_definition>(start, K::ItemDefinition); settled(r)) return r;
  if (auto r = retried_alternative<parse_item_usage>(peek_keyword_after_prefixes(start, "item"), start, K::ItemUsage);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_assert_constraint_member(start), K::AssertConstraint); settled(r)) {
    return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", K::SatisfyRequirement); settled(r)) return r;
  if (auto r = alternative<parse_allocation_definition>(start, K::AllocationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_allocation_usage>(start, K::AllocationUsage); settled(r)) return r;
  if (auto r = alternative<parse_view_definition>(start, K::ViewDefinition); settled(r)) return r;
  if (auto r = gated<parse_view_usage>(start, "view", K::ViewUsage); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_definition>(start, K::ViewpointDefinition); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_usage>(start, K::ViewpointUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_definition>(start, K::RenderingDefinition); settled(r)) return r;
  if (auto r = alternative<parse_attribute_or_rendering_usage>(start, K::RenderingUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_usage>(start, K::RenderMember); settled(r)) return r;
  if (auto r = alternative<verify_requirement_as_member>(start, K::VerifyRequirement); settled(r)) return r;
  if (auto r = alternative<parse_analysis_case_definition>(start, K::AnalysisCaseDefinition); settled(r)) return r;
  if (auto r = gated<parse_analysis_case_usage>(start, "analysis", K::AnalysisCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_verification_case_definition>(start, K::VerificationCaseDefinition); settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_verification_case_usage>(start, K::VerificationCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_case_definition>(start, K::CaseDefinition); settled(r)) return r;
  if (auto r = alternative<parse_case_usage>(start, K::CaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_use_case_definition>(start, K::UseCaseDefinition); settled(r)) return r;
  if (auto r = alternative<use_case_usage_as_member>(start, K::UseCaseUsage); settled(r)) return r;
  if (matches_keyword(start.fragment, "first")) {
    if (auto r = alternative<parse_first_succession>(start, K::FirstSuccession); settled(r)) return r;
  }
  if (auto r = as_member<Element>(start, try_alias_member(start), K::Alias); settled(r)) return r;
  if (auto r = usage_body_member(start); settled(r)) return r;
  return mismatch(start, ParseFailureKind::Alternative);
}

ElementResult dispatch_part_definition_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (structure::may_be_extended_member(start)) {
    if (auto r = alternative<parse_extended_definition>(start, K::GenericDefinition); r.ok()) return r;
    if (auto r = alternative<parse_extended_usage>(start, K::GenericUsage); r.ok()) return r;
  }
  if (matches_keyword(start.fragment, "metadata")) {
    if (auto r = as_member<Element>(start, parse_metadata_annotation_member(start), K::MetadataAnnotation); r.ok()) {
      return r;
    }
  }
  if (starts_with_usage_prefix(start)) {
    if (auto r = prefixed_usage(start); r.ok()) return r;
  }
  return ordered_member(start);
}

// The ordered alternatives, then for a member that starts with "part" a
// last try as a part usage: an earlier alternative may have failed hard on
// it.
ElementResult dispatch_part_definition_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto member = parse_part_definition_member(start);
  if (member.ok()) return member;
  if (matches_keyword(start.fragment, "part")) {
    auto usage = try_part_usage(start);
    if (usage.ok() && usage.rest().offset > start.offset) {
      return as_member<Element>(start, std::move(usage), K::PartUsage);
    }
  }
  return member;
}

}  // namespace

ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_member(const ParseInput& input) {
  return attempt_with_rollback(dispatch_part_definition_member, input);
}

ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_body_element(const ParseInput& input) {
  return structure::remembered<dispatch_part_definition_body_element>(input);
}

}  // namespace velmar::sysml_parser
