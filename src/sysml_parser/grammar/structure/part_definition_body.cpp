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
using PartDefMember = PartDefinitionBodyElement;
using PartDefMemberKind = PartDefMember::Kind;
using PartDefMemberResult = ParseResult<Node<PartDefMember>>;

// Fixes the member type to PartDefMember, so the dispatch below names just a rule and a kind. The
// structure:: qualifier in the body is needed: inside this namespace the bare name means this
// one-parameter wrapper, not the shared template it forwards to. The four wrappers after it work
// the same way.
template <auto Rule>
PartDefMemberResult alternative(const ParseInput& start, PartDefMemberKind kind) {
  return structure::alternative<PartDefMember, Rule>(start, kind);
}

// For rules that can be reached twice at one start, first among the prefixed usages and again in
// the ordered choice. The second try finds the remembered failure instead of parsing the same text
// again.
template <auto Rule>
PartDefMemberResult remembered_alternative(const ParseInput& start, PartDefMemberKind kind) {
  return structure::remembered_alternative<PartDefMember, Rule>(start, kind);
}

// The keyword is looked for behind the prefix words, so a prefixed member still passes. When it is
// absent the rule is never entered, and the plain mismatch lets the ordered choice go on.
template <auto Rule>
PartDefMemberResult gated(const ParseInput& start, std::string_view keyword, PartDefMemberKind kind) {
  return structure::gated<PartDefMember, Rule>(start, keyword, kind);
}

// The gate is an ordinary argument, worked out by the caller before the call. It has to be true
// for every input the rule could accept, since a false gate drops the alternative without trying
// it.
template <auto Rule>
PartDefMemberResult alternative_when(bool gate, const ParseInput& start, PartDefMemberKind kind) {
  return structure::alternative_when<PartDefMember, Rule>(gate, start, kind);
}

// Both branches run the rule. The flag decides whether a failure is remembered, not whether the
// alternative is tried, so a wrong flag costs time but loses no member.
template <auto Rule>
PartDefMemberResult retried_alternative(bool keyword_ahead, const ParseInput& start, PartDefMemberKind kind) {
  return structure::retried_alternative<PartDefMember, Rule>(keyword_ahead, start, kind);
}

// Stage 3: the usages a member starting with a usage prefix may be.
PartDefMemberResult part_def_prefixed_usage(const ParseInput& start) {
  // Success alone returns from this stage; even a hard failure moves on to the next line. The
  // definition goes through the remembered form because the ordered choice tries the same rule at
  // the same start. There its remembered hard failure does end the member, so a connection usage
  // that needs this leniency has to succeed here.
  if (peek_keyword_after_prefixes(start, "connection")) {
    if (auto r = remembered_alternative<parse_connection_definition>(start, PartDefMemberKind::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_member<PartDefMember>(start, try_connection_usage(start), PartDefMemberKind::ConnectionUsage); r.ok()) return r;
  }
  // Uses the same rule and the same keyword test as the occurrence alternative of the ordered
  // choice, so a failure here is found again there rather than parsed a second time.
  if (structure::occurrence_keyword_ahead(start)) {
    if (auto r = remembered_alternative<occurrence_usage_as_member>(start, PartDefMemberKind::OccurrenceUsage); r.ok()) return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", PartDefMemberKind::SatisfyRequirement); r.ok()) return r;
  if (auto r = gated<parse_item_usage>(start, "item", PartDefMemberKind::ItemUsage); r.ok()) return r;
  // Needs no gate at the call: try_part_usage itself returns a mismatch unless "part" follows the
  // prefixes, and it remembers its failures.
  if (auto r = as_member<PartDefMember>(start, try_part_usage(start), PartDefMemberKind::PartUsage); r.ok()) return r;
  if (auto r = as_member<PartDefMember>(start, try_interface_usage(start), PartDefMemberKind::InterfaceUsage); r.ok()) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", PartDefMemberKind::CalcUsage); r.ok()) return r;
  if (auto r = as_member<PartDefMember>(start, try_port_usage(start), PartDefMemberKind::PortUsage); r.ok()) return r;
  // Handed back untested, as it is the last candidate. The caller looks only at ok(), so whichever
  // failure comes out here is dropped and the ordered choice starts again from the same position.
  return gated<parse_analysis_case_usage>(start, "analysis", PartDefMemberKind::AnalysisCaseUsage);
}

// The members a usage body admits that the ordered choice does not: end
// features and succession usages. Tried last.
PartDefMemberResult part_def_usage_body_member(const ParseInput& start) {
  // A hard failure of an end feature is returned as well, so a member that begins with "end" and
  // fails hard is not tried as a succession.
  if (auto r = alternative_when<parse_end_feature_member>(matches_keyword(start.fragment, "end"), start, PartDefMemberKind::EndFeature);
      settled(r)) {
    return r;
  }
  return alternative<try_succession_usage_member>(start, PartDefMemberKind::SuccessionUsage);
}

// Stage 4: the ordered choice.
PartDefMemberResult part_def_ordered_member(const ParseInput& start) {
  // Every alternative receives the same start, so a mismatch costs no input and the first settled
  // result wins. Moving a line can therefore change which kind a text gets, or let a hard failure
  // hide an alternative that used to come before it.
  if (auto r = as_member<PartDefMember>(start, try_package_member(start), PartDefMemberKind::Package); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_library_package(start), PartDefMemberKind::LibraryPackage); settled(r)) return r;
  // An annotating member is stored as it is, not as a boxed node, which is why it goes through
  // as_annotation and not as_member.
  if (auto r = as_annotation<PartDefMember>(start, try_annotating_member(start), PartDefMemberKind::Annotation); settled(r)) return r;
  // This rule and the next both yield HashMember, so the kind alone does not tell which of the two
  // matched.
  if (auto r = as_member<PartDefMember>(start, parse_hash_metadata_member(start), PartDefMemberKind::HashMember); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, parse_hash_prefix_keyword(start), PartDefMemberKind::HashMember); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_exhibit_state_member(start), PartDefMemberKind::ExhibitState); settled(r)) return r;
  // The definition comes before the usage of the same keyword, here and for constraints below. A
  // definition rule has to mismatch softly on a usage; a hard failure would end the member before
  // the usage is tried.
  if (auto r = alternative<parse_calc_definition>(start, PartDefMemberKind::CalcDefinition); settled(r)) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", PartDefMemberKind::CalcUsage); settled(r)) return r;
  if (auto r = alternative<parse_constraint_definition>(start, PartDefMemberKind::ConstraintDefinition); settled(r)) return r;
  if (auto r = gated<parse_constraint_usage>(start, "constraint", PartDefMemberKind::ConstraintUsage); settled(r)) return r;
  if (auto r = alternative<parse_assume_require_constraint>(start, PartDefMemberKind::AssumeRequireConstraint); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_import_member(start), PartDefMemberKind::Import); settled(r)) return r;
  // This alternative yields PerformAction, like the one after it. The ActionUsage kind comes only
  // from parse_action_usage, much further down, once both of these have mismatched.
  if (auto r = as_member<PartDefMember>(start, try_action_usage_member(start), PartDefMemberKind::PerformAction); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_perform_action_member(start), PartDefMemberKind::PerformAction); settled(r)) return r;
  // Tests the very first word, not the word behind the prefixes, so a member with a prefix word
  // before "allocate" skips this alternative.
  if (auto r = alternative_when<parse_allocate_to_member>(matches_keyword(start.fragment, "allocate"), start,
                                                          PartDefMemberKind::AllocateMember);
      settled(r)) {
    return r;
  }
  if (auto r = retried_alternative<parse_connection_definition>(peek_keyword_after_prefixes(start, "connection"), start,
                                                                PartDefMemberKind::ConnectionDefinition);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartDefMember>(start, try_connection_usage_member(start), PartDefMemberKind::ConnectionUsage); settled(r)) {
    return r;
  }
  if (auto r = as_member<PartDefMember>(start, try_connect_member(start), PartDefMemberKind::Connect); settled(r)) return r;
  if (auto r = alternative<parse_flow_definition>(start, PartDefMemberKind::FlowDefinition); settled(r)) return r;
  // The gate also admits "succession", so such a member is tried as a flow before it is tried as a
  // succession usage at the very end. It gets that far only if the flow rule mismatches; a hard
  // failure here is final.
  if (auto r = alternative_when<parse_flow_usage>(structure::flow_keyword_ahead(start), start, PartDefMemberKind::FlowUsage);
      settled(r)) {
    return r;
  }
  // Stands ahead of the part usage alternative. If this or an earlier rule fails hard on a member
  // beginning with "part", the usage is not reached in this function;
  // dispatch_part_definition_body_element then gives it one more try.
  if (auto r = alternative<parse_part_definition>(start, PartDefMemberKind::PartDefinition); settled(r)) return r;
  if (auto r = alternative<parse_kerml_classifier>(start, PartDefMemberKind::KermlClassifier); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_variant_member(start), PartDefMemberKind::Variant); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_part_usage_member(start), PartDefMemberKind::PartUsage); settled(r)) return r;
  if (auto r = retried_alternative<occurrence_usage_as_member>(structure::occurrence_keyword_ahead(start), start,
                                                               PartDefMemberKind::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartDefMember>(start, try_interface_usage_member(start), PartDefMemberKind::InterfaceUsage); settled(r)) return r;
  if (auto r = alternative<parse_interface_definition>(start, PartDefMemberKind::InterfaceDefinition); settled(r)) return r;
  if (auto r = alternative<parse_port_definition>(start, PartDefMemberKind::PortDefinition); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, try_port_usage_member(start), PartDefMemberKind::PortUsage); settled(r)) return r;
  if (auto r = alternative<parse_action_definition>(start, PartDefMemberKind::ActionDefinition); settled(r)) return r;
  if (auto r = alternative<parse_action_usage>(start, PartDefMemberKind::ActionUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_usage>(start, PartDefMemberKind::StateUsage); settled(r)) return r;
  if (auto r = alternative<parse_attribute_declaration>(start, PartDefMemberKind::AttributeDefinition); settled(r)) return r;
  if (auto r = alternative<attribute_usage_as_member>(start, PartDefMemberKind::AttributeUsage); settled(r)) return r;
  // Looked up once because two alternatives share it. The plain form is tried first and the
  // general one after it, and both yield ReferenceUsage.
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = alternative_when<parse_plain_reference_usage>(ref_ahead, start, PartDefMemberKind::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_reference_usage>(ref_ahead, start, PartDefMemberKind::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_binding_connector>(structure::binding_keyword_first(start), start,
                                                         PartDefMemberKind::BindingConnector);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<feature_direction_as_member>(start, PartDefMemberKind::FeatureMember); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_usage>(start, PartDefMemberKind::EnumerationUsage); settled(r)) return r;
  if (auto r = alternative<requirement_usage_as_member>(start, PartDefMemberKind::RequirementUsage); settled(r)) return r;
  if (auto r = alternative<parse_concern_usage>(start, PartDefMemberKind::ConcernUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_definition>(start, PartDefMemberKind::StateDefinition); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_definition>(start, PartDefMemberKind::EnumerationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_requirement_definition>(start, PartDefMemberKind::RequirementDefinition); settled(r)) return r;
  if (auto r = alternative<parse_occurrence_definition>(start, PartDefMemberKind::OccurrenceDefinition); settled(r)) return r;
  if (auto r = as_member<PartDefMember>(start, parse_metadata_annotation_member_step(start), PartDefMemberKind::MetadataAnnotation);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_metadata_definition>(start, PartDefMemberKind::MetadataDefinition); settled(r)) return r;
  if (auto r = alternative<parse_dependency>(start, PartDefMemberKind::Dependency); settled(r)) return r;
  if (auto r = alternative<parse_item_definition>(start, PartDefMemberKind::ItemDefinition); settled(r)) return r;
  if (auto r = retried_alternative<parse_item_usage>(peek_keyword_after_prefixes(start, "item"), start, PartDefMemberKind::ItemUsage);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartDefMember>(start, try_assert_constraint_member(start), PartDefMemberKind::AssertConstraint); settled(r)) {
    return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", PartDefMemberKind::SatisfyRequirement); settled(r)) return r;
  if (auto r = alternative<parse_allocation_definition>(start, PartDefMemberKind::AllocationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_allocation_usage>(start, PartDefMemberKind::AllocationUsage); settled(r)) return r;
  if (auto r = alternative<parse_view_definition>(start, PartDefMemberKind::ViewDefinition); settled(r)) return r;
  if (auto r = gated<parse_view_usage>(start, "view", PartDefMemberKind::ViewUsage); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_definition>(start, PartDefMemberKind::ViewpointDefinition); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_usage>(start, PartDefMemberKind::ViewpointUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_definition>(start, PartDefMemberKind::RenderingDefinition); settled(r)) return r;
  // Two rules cover renderings and give different kinds: this one RenderingUsage, the next
  // RenderMember. Swapping them would change the kind of any text that both accept.
  if (auto r = alternative<parse_attribute_or_rendering_usage>(start, PartDefMemberKind::RenderingUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_usage>(start, PartDefMemberKind::RenderMember); settled(r)) return r;
  if (auto r = alternative<verify_requirement_as_member>(start, PartDefMemberKind::VerifyRequirement); settled(r)) return r;
  if (auto r = alternative<parse_analysis_case_definition>(start, PartDefMemberKind::AnalysisCaseDefinition); settled(r)) return r;
  if (auto r = gated<parse_analysis_case_usage>(start, "analysis", PartDefMemberKind::AnalysisCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_verification_case_definition>(start, PartDefMemberKind::VerificationCaseDefinition); settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_verification_case_usage>(start, PartDefMemberKind::VerificationCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_case_definition>(start, PartDefMemberKind::CaseDefinition); settled(r)) return r;
  if (auto r = alternative<parse_case_usage>(start, PartDefMemberKind::CaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_use_case_definition>(start, PartDefMemberKind::UseCaseDefinition); settled(r)) return r;
  if (auto r = alternative<use_case_usage_as_member>(start, PartDefMemberKind::UseCaseUsage); settled(r)) return r;
  if (matches_keyword(start.fragment, "first")) {
    if (auto r = alternative<parse_first_succession>(start, PartDefMemberKind::FirstSuccession); settled(r)) return r;
  }
  if (auto r = as_member<PartDefMember>(start, try_alias_member(start), PartDefMemberKind::Alias); settled(r)) return r;
  if (auto r = part_def_usage_body_member(start); settled(r)) return r;
  // Reached when every alternative mismatched. Their separate failures are replaced by one
  // Alternative failure at the start of the member.
  return mismatch(start, ParseFailureKind::Alternative);
}

// Works in four stages: members with "#" keywords, metadata, usages with a prefix, then the
// ordered choice. The first three return only on success and discard any failure, hard ones
// included, so the failure a caller sees always comes from the ordered choice. Blanks and comments
// are skipped once up front, and member spans begin after them.
PartDefMemberResult dispatch_part_definition_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (structure::may_be_extended_member(start)) {
    if (auto r = alternative<parse_extended_definition>(start, PartDefMemberKind::GenericDefinition); r.ok()) return r;
    if (auto r = alternative<parse_extended_usage>(start, PartDefMemberKind::GenericUsage); r.ok()) return r;
  }
  if (matches_keyword(start.fragment, "metadata")) {
    if (auto r = as_member<PartDefMember>(start, parse_metadata_annotation_member(start), PartDefMemberKind::MetadataAnnotation); r.ok()) {
      return r;
    }
  }
  if (starts_with_usage_prefix(start)) {
    if (auto r = part_def_prefixed_usage(start); r.ok()) return r;
  }
  return part_def_ordered_member(start);
}

// The ordered alternatives, then for a member that starts with "part" a
// last try as a part usage: an earlier alternative may have failed hard on
// it.
PartDefMemberResult dispatch_part_definition_body_element(const ParseInput& input) {
  // Skipped here as well as in the inner dispatch, so that the keyword test and the offset
  // comparison below refer to the first word of the member.
  const ParseInput start = skip_whitespace_and_comments(input);
  auto member = parse_part_definition_member(start);
  if (member.ok()) return member;
  // Looks at the first word only, so a member with a prefix before "part" gets no second try and
  // keeps its failure.
  if (matches_keyword(start.fragment, "part")) {
    auto usage = try_part_usage(start);
    // Accepts the usage only if it moved past the start, so a result that consumed no text cannot
    // count as a member.
    if (usage.ok() && usage.rest().offset > start.offset) {
      return as_member<PartDefMember>(start, std::move(usage), PartDefMemberKind::PartUsage);
    }
  }
  // The failure of the ordered alternatives is reported, not the one from the last try as a part
  // usage.
  return member;
}

}  // namespace

// One member under rollback, without the last try as a part usage and without remembering the
// outcome. The body element dispatch above builds on it.
ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_member(const ParseInput& input) {
  return attempt_with_rollback(dispatch_part_definition_member, input);
}

// Adds the last try as a part usage, and remembers failures by rule and offset, so trying an
// enclosing member again does not repeat the failed work inside it.
ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_body_element(const ParseInput& input) {
  return structure::remembered<dispatch_part_definition_body_element>(input);
}

}  // namespace velmar::sysml_parser
