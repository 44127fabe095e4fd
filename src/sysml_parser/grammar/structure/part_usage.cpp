// Part usages and the member dispatch of part usage bodies.

#include <array>
#include <cstdio>
#include <string>

#include "grammar/structure/members.hpp"
#include "grammar/structure/part_usage_log.hpp"
#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::remembered;
using structure::settled;
using PartUsageMember = PartUsageBodyElement;
using PartUsageMemberKind = PartUsageMember::Kind;
using PartUsageMemberResult = ParseResult<Node<PartUsageMember>>;

// Used both for writing messages and for the test in debug_enabled. The two must agree, or the
// test would answer for a different target than the one written to.
constexpr std::string_view log_target = "sysml_parser::part_usage";

// Words never read as the name of a part usage: they begin its clauses.
constexpr std::array<std::string_view, 11> part_usage_name_stops = {
    "redefines", "subsets", "references", "crosses", "intersects", "defined",
    "typed",     "specializes", "ordered", "nonunique", "default"};

// An absent addition leaves the slot as it was. A present one is appended, not assigned, so
// targets already in the slot stay.
void append_present(std::optional<FeatureRelationship>& slot, std::optional<FeatureRelationship> added) {
  if (added) append_feature_relationship(slot, std::move(*added));
}

// Adds relationship clauses written after the body to the specialization
// part: the part's own targets first; its subsetting value wins.
void merge_trailing(FeatureSpecializationPart& part, FeatureRelationshipSet trailing) {
  // Each relationship kind is merged with its own counterpart. For "part p :> a { } :> b;" the
  // subsets slot holds a from before the body, and b is appended after it.
  append_present(part.subsets, std::move(trailing.subsets));
  append_present(part.redefines, std::move(trailing.redefines));
  append_present(part.references, std::move(trailing.references));
  append_present(part.crosses, std::move(trailing.crosses));
  append_present(part.intersects, std::move(trailing.intersects));
  if (!part.subsetting_value) part.subsetting_value = std::move(trailing.subsetting_value);
  // Can be set without a test, because the caller merges only after it has seen any_clause on the
  // trailing set.
  part.any_clause = true;
}

// Relationship clauses written after a part usage's body count only when a
// ";" closes them; otherwise the usage ends with its body and the clauses
// are the next member's text (as in "part p; :>> mass = 1;").
ParseInput read_trailing_clauses(const ParseInput& after_body, FeatureSpecializationPart& part) {
  // The input must carry a context, since the pointer is followed at once. The mark is taken
  // before any clause is read, so both early returns below can cut the records back to this point.
  ParseContext& context = *after_body.context;
  const RecordMark mark = context.record_mark();
  auto trailing = parse_feature_relationship_clauses(after_body, true);
  // The clause rule can succeed without having read a clause, so success alone is not enough to go
  // on.
  if (!trailing.ok() || !trailing.value().any_clause) {
    // Drops what was recorded while the clauses were being read. The text after the body is going
    // to be read again as the next member, and records left from this try would remain beside
    // those of the second reading.
    context.truncate_records(mark);
    return after_body;
  }
  // With "part p { } :> q;" the clause is read, the semicolon is found and the usage ends after
  // it. With "part p { } :> q { }" a brace follows the clause, so the usage ends at its own
  // closing brace and ":> q { }" is left for the next member.
  auto semicolon = structure::closing_semicolon(trailing.rest());
  if (!semicolon.ok()) {
    context.truncate_records(mark);
    return after_body;
  }
  // The specialization part is changed only here, once the semicolon is certain, so neither early
  // return leaves half-merged clauses in it.
  merge_trailing(part, trailing.take());
  return semicolon.rest();
}

// Reads the pieces in their written order, each from where the one before it stopped, and returns
// at the first required piece that fails. It does no rollback of its own; part_usage_with_rollback
// wraps it for callers that go on to try something else.
ParseResult<Node<PartUsageDecl>> read_part_usage(const ParseInput& input) {
  ParseInput cursor = skip_whitespace_and_comments(input);
  PartUsageDecl usage;
  if (auto then = parse_keyword(cursor, "then"); then.ok()) {
    usage.then_keyword = then.value();
    cursor = skip_whitespace_and_comments(then.rest());
  }
  auto visibility = parse_optional_visibility(cursor);
  // Visibility and prefix are both optional, so their results are used without a test for failure,
  // and reading goes on from wherever they stopped.
  usage.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  usage.prefix = prefix.take();
  cursor = prefix.rest();
  // The keyword must stand exactly where the prefix ended, as nothing is skipped in between. The 4
  // in the next line is the length of "part".
  if (!matches_keyword(cursor.fragment, "part")) return mismatch(cursor, ParseFailureKind::Literal);
  const ParseInput after_keyword = skip_whitespace_and_comments(cursor.advanced(4));
  // "part def Wheel;" begins like a usage but is a definition. Returning a plain mismatch, not a
  // hard failure, lets an ordered choice go on to the definition rule.
  if (matches_keyword(after_keyword.fragment, "def")) return mismatch(after_keyword, ParseFailureKind::Literal);

  // Without the stop words, "part redefines wheel;" would take "redefines" as the name. With them
  // the usage stays unnamed and the word is left for the specialization part that is read next.
  auto identification = parse_identification_with_stops(
      after_keyword, std::span<const std::string_view>(part_usage_name_stops.data(), part_usage_name_stops.size()));
  if (!identification.ok()) return identification.failed();
  usage.identification = identification.take();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  usage.specialization = specialization.take();
  cursor = specialization.rest();

  // The value is optional. A soft failure leaves the cursor in front of the body and reading
  // continues, while a hard one ends the whole usage.
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    usage.value = value.take();
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }

  auto body = parse_part_usage_body(cursor);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  // Comes after the specialization part has been stored in the usage, because clauses found behind
  // the body are merged into that stored part.
  const ParseInput rest = read_trailing_clauses(body.rest(), usage.specialization);
  // Has to follow the trailing clauses, since merging them may be what fills subsetting_value.
  // Called any earlier, it would see only a value written before the body.
  adopt_clause_value(usage.value, usage.specialization.subsetting_value);
  // The span starts at the input as passed in, including blanks the caller did not skip, and runs
  // to the end of the trailing clauses and their semicolon when those were accepted.
  return success(rest, with_span(input, rest, std::move(usage)));
}

// ---- the member dispatch ----

template <auto Rule>
PartUsageMemberResult alternative(const ParseInput& start, PartUsageMemberKind kind) {
  // Same forwarding as in the part definition body, with PartUsageMember as the member type. The
  // qualifier selects the shared template rather than this wrapper.
  return structure::alternative<PartUsageMember, Rule>(start, kind);
}

// For the rules tried both as prefixed usages and in the ordered choice; the second try at the
// same start finds the failure of the first.
template <auto Rule>
PartUsageMemberResult remembered_alternative(const ParseInput& start, PartUsageMemberKind kind) {
  return structure::remembered_alternative<PartUsageMember, Rule>(start, kind);
}

template <auto Rule>
PartUsageMemberResult gated(const ParseInput& start, std::string_view keyword, PartUsageMemberKind kind) {
  return structure::gated<PartUsageMember, Rule>(start, keyword, kind);
}

template <auto Rule>
PartUsageMemberResult alternative_when(bool gate, const ParseInput& start, PartUsageMemberKind kind) {
  return structure::alternative_when<PartUsageMember, Rule>(gate, start, kind);
}

template <auto Rule>
PartUsageMemberResult retried_alternative(bool keyword_ahead, const ParseInput& start, PartUsageMemberKind kind) {
  return structure::retried_alternative<PartUsageMember, Rule>(keyword_ahead, start, kind);
}

// Tests the same two keywords as the occurrence alternative of the ordered choice and runs the
// same remembered rule, so a failure met in stage 3 is not worked out again in stage 4.
PartUsageMemberResult occurrence_usage(const ParseInput& start) {
  if (!peek_keyword_after_prefixes(start, "occurrence") && !peek_keyword_after_prefixes(start, "event")) {
    return mismatch(start, ParseFailureKind::Literal);
  }
  return remembered_alternative<occurrence_usage_as_member>(start, PartUsageMemberKind::OccurrenceUsage);
}

// Stage 3: the usages that a member starting with a usage prefix ("#",
// "ref", "end" after the other prefix words) may be. Failures move on.
PartUsageMemberResult part_usage_prefixed_usage(const ParseInput& start) {
  if (peek_keyword_after_prefixes(start, "connection")) {
    // A hard failure here still lets the connection usage have its turn. In the ordered choice the
    // same remembered failure would end the member, so this stage is the more lenient of the two.
    if (auto r = remembered_alternative<parse_connection_definition>(start, PartUsageMemberKind::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_member<PartUsageMember>(start, try_connection_usage(start), PartUsageMemberKind::ConnectionUsage); r.ok()) return r;
  }
  if (auto r = occurrence_usage(start); r.ok()) return r;
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", PartUsageMemberKind::SatisfyRequirement); r.ok()) return r;
  if (auto r = gated<parse_item_usage>(start, "item", PartUsageMemberKind::ItemUsage); r.ok()) return r;
  if (auto r = as_member<PartUsageMember>(start, try_part_usage(start), PartUsageMemberKind::PartUsage); r.ok()) return r;
  if (auto r = as_member<PartUsageMember>(start, try_interface_usage(start), PartUsageMemberKind::InterfaceUsage); r.ok()) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", PartUsageMemberKind::CalcUsage); r.ok()) return r;
  if (auto r = as_member<PartUsageMember>(start, try_port_usage(start), PartUsageMemberKind::PortUsage); r.ok()) return r;
  // The last candidate goes back untested. The dispatch checks ok() and nothing else, so any
  // failure from here leads on to the ordered choice.
  return gated<parse_analysis_case_usage>(start, "analysis", PartUsageMemberKind::AnalysisCaseUsage);
}

// The members a definition body admits that the ordered choice below does
// not: packages, dependencies and the definitions of parts, attributes,
// interfaces, actions, allocations and cases, allocation usages and "first"
// successions. A usage body is a definition body in the notation, so these
// are valid here too; they are tried last.
PartUsageMemberResult part_usage_definition_body_member(const ParseInput& start) {
  // Packages come late here, whereas a part definition body tries them before anything else. A
  // hard failure from any alternative of the ordered choice therefore ends the member before it
  // can be read as a package.
  if (auto r = as_member<PartUsageMember>(start, try_package_member(start), PartUsageMemberKind::Package); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_library_package(start), PartUsageMemberKind::LibraryPackage); settled(r)) return r;
  // The keyword test in front of each rule below keeps it from being entered on text that cannot
  // be its own. Blocks whose keyword is absent are passed over, and a mismatch inside a block
  // falls through to the next.
  if (peek_keyword_after_prefixes(start, "dependency")) {
    if (auto r = alternative<parse_dependency>(start, PartUsageMemberKind::Dependency); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "attribute")) {
    if (auto r = alternative<parse_attribute_declaration>(start, PartUsageMemberKind::AttributeDefinition); settled(r)) return r;
  }
  // A part definition arrives here only after the part usage alternative has mismatched. The same
  // holds for actions and attributes, whose usages are also tried first in a usage body.
  if (peek_keyword_after_prefixes(start, "part")) {
    if (auto r = alternative<parse_part_definition>(start, PartUsageMemberKind::PartDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "interface")) {
    if (auto r = alternative<parse_interface_definition>(start, PartUsageMemberKind::InterfaceDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "action")) {
    if (auto r = alternative<parse_action_definition>(start, PartUsageMemberKind::ActionDefinition); settled(r)) return r;
  }
  // Both spellings lead to the same two rules. A member whose first word is "allocate" has already
  // been tried as an allocate member in the ordered choice and comes this far only if that
  // mismatched.
  if (peek_keyword_after_prefixes(start, "allocation") || peek_keyword_after_prefixes(start, "allocate")) {
    if (auto r = alternative<parse_allocation_definition>(start, PartUsageMemberKind::AllocationDefinition); settled(r)) return r;
    if (auto r = alternative<parse_allocation_usage>(start, PartUsageMemberKind::AllocationUsage); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "case")) {
    if (auto r = alternative<parse_case_definition>(start, PartUsageMemberKind::CaseDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "use")) {
    if (auto r = alternative<parse_use_case_definition>(start, PartUsageMemberKind::UseCaseDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "verification")) {
    auto r = alternative<parse_verification_case_definition>(start, PartUsageMemberKind::VerificationCaseDefinition);
    if (settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "individual")) {
    if (auto r = alternative<parse_individual_definition>(start, PartUsageMemberKind::IndividualDefinition); settled(r)) return r;
  }
  // Unlike the tests above, this one allows no prefix words: "first" must open the member.
  if (matches_keyword(start.fragment, "first")) {
    if (auto r = alternative<parse_first_succession>(start, PartUsageMemberKind::FirstSuccession); settled(r)) return r;
  }
  return mismatch(start, ParseFailureKind::Alternative);
}

// Stage 4: the ordered choice. A mismatch moves on, a hard failure ends the
// member.
PartUsageMemberResult part_usage_ordered_member(const ParseInput& start) {
  if (auto r = as_annotation<PartUsageMember>(start, try_annotating_member(start), PartUsageMemberKind::Annotation); settled(r)) return r;
  if (auto r = alternative<parameter_as_member>(start, PartUsageMemberKind::Parameter); settled(r)) return r;
  // End features are tried near the front here, but last in a part definition body, so the same
  // text can meet different rivals in the two kinds of body.
  if (auto r = alternative_when<parse_end_feature_member>(matches_keyword(start.fragment, "end"), start, PartUsageMemberKind::EndFeature);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartUsageMember>(start, parse_hash_metadata_member(start), PartUsageMemberKind::HashMember); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, parse_hash_prefix_keyword(start), PartUsageMemberKind::HashMember); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_exhibit_state_usage_member(start), PartUsageMemberKind::ExhibitState); settled(r)) {
    return r;
  }
  // The usage precedes the definition here, the reverse of a part definition body. An action
  // definition is found only if this rule and the other action alternatives mismatch on it without
  // failing hard.
  if (auto r = alternative<parse_action_usage>(start, PartUsageMemberKind::ActionUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_usage>(start, PartUsageMemberKind::StateUsage); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_action_usage_member(start), PartUsageMemberKind::PerformAction); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_perform_action_member(start), PartUsageMemberKind::PerformAction); settled(r)) return r;
  // A member with "succession" is tried as a succession usage well before the flow alternative,
  // whose gate admits that word too. A part definition body has these two the other way round, so
  // take care when copying lines between the dispatches.
  if (auto r = alternative<try_succession_usage_member>(start, PartUsageMemberKind::SuccessionUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_allocate_to_member>(matches_keyword(start.fragment, "allocate"), start,
                                                          PartUsageMemberKind::AllocateMember);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartUsageMember>(start, try_variant_member(start), PartUsageMemberKind::Variant); settled(r)) return r;
  // This rule and the next both yield AttributeUsage, so the kind does not show which of them
  // matched.
  if (auto r = alternative<attribute_usage_as_member>(start, PartUsageMemberKind::AttributeUsage); settled(r)) return r;
  if (auto r = alternative<parse_visible_feature_member>(start, PartUsageMemberKind::AttributeUsage); settled(r)) return r;
  if (auto r = alternative<feature_direction_as_member>(start, PartUsageMemberKind::FeatureMember); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_usage>(start, PartUsageMemberKind::EnumerationUsage); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_part_usage_member(start), PartUsageMemberKind::PartUsage); settled(r)) return r;
  // The prefixed stage may already have tried this rule here. Its keyword test is the same, so a
  // remembered failure is reused exactly when the earlier try could have happened; otherwise the
  // rule runs once under plain rollback.
  if (auto r = retried_alternative<occurrence_usage_as_member>(structure::occurrence_keyword_ahead(start), start,
                                                               PartUsageMemberKind::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_state_definition>(start, PartUsageMemberKind::StateDefinition); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_definition>(start, PartUsageMemberKind::EnumerationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_kerml_classifier>(start, PartUsageMemberKind::KermlClassifier); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, parse_metadata_annotation_member_step(start), PartUsageMemberKind::MetadataAnnotation);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_metadata_definition>(start, PartUsageMemberKind::MetadataDefinition); settled(r)) return r;
  if (auto r = alternative<parse_requirement_definition>(start, PartUsageMemberKind::RequirementDefinition); settled(r)) return r;
  if (auto r = alternative<requirement_usage_as_member>(start, PartUsageMemberKind::RequirementUsage); settled(r)) return r;
  if (auto r = alternative<parse_occurrence_definition>(start, PartUsageMemberKind::OccurrenceDefinition); settled(r)) return r;
  if (auto r = alternative<parse_calc_definition>(start, PartUsageMemberKind::CalcDefinition); settled(r)) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", PartUsageMemberKind::CalcUsage); settled(r)) return r;
  if (auto r = alternative<parse_constraint_definition>(start, PartUsageMemberKind::ConstraintDefinition); settled(r)) return r;
  if (auto r = gated<parse_constraint_usage>(start, "constraint", PartUsageMemberKind::ConstraintUsage); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_import_member(start), PartUsageMemberKind::Import); settled(r)) return r;
  if (auto r = retried_alternative<parse_connection_definition>(peek_keyword_after_prefixes(start, "connection"), start,
                                                                PartUsageMemberKind::ConnectionDefinition);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<PartUsageMember>(start, try_connection_usage_member(start), PartUsageMemberKind::ConnectionUsage); settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_port_definition>(start, PartUsageMemberKind::PortDefinition); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_port_usage_member(start), PartUsageMemberKind::PortUsage); settled(r)) return r;
  // Shared by the next two alternatives, so the prefixes are scanned once for both. The plain form
  // has precedence over the general one.
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = alternative_when<parse_plain_reference_usage>(ref_ahead, start, PartUsageMemberKind::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_reference_usage>(ref_ahead, start, PartUsageMemberKind::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_binding_connector>(structure::binding_keyword_first(start), start,
                                                         PartUsageMemberKind::BindingConnector);
      settled(r)) {
    return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", PartUsageMemberKind::SatisfyRequirement); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_assert_constraint_member(start), PartUsageMemberKind::AssertConstraint); settled(r)) {
    return r;
  }
  if (auto r = as_member<PartUsageMember>(start, try_interface_usage_member(start), PartUsageMemberKind::InterfaceUsage); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_connect_member(start), PartUsageMemberKind::Connect); settled(r)) return r;
  if (auto r = alternative<parse_flow_definition>(start, PartUsageMemberKind::FlowDefinition); settled(r)) return r;
  if (auto r = alternative_when<parse_flow_usage>(structure::flow_keyword_ahead(start), start, PartUsageMemberKind::FlowUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_item_definition>(start, PartUsageMemberKind::ItemDefinition); settled(r)) return r;
  if (auto r = retried_alternative<parse_item_usage>(peek_keyword_after_prefixes(start, "item"), start, PartUsageMemberKind::ItemUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_analysis_case_definition>(start, PartUsageMemberKind::AnalysisCaseDefinition); settled(r)) return r;
  if (auto r = gated<parse_analysis_case_usage>(start, "analysis", PartUsageMemberKind::AnalysisCaseUsage); settled(r)) return r;
  if (auto r = as_member<PartUsageMember>(start, try_alias_member(start), PartUsageMemberKind::Alias); settled(r)) return r;
  if (auto r = alternative<include_use_case_as_member>(start, PartUsageMemberKind::IncludeUseCase); settled(r)) return r;
  if (auto r = alternative<use_case_usage_as_member>(start, PartUsageMemberKind::UseCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_verification_case_usage>(start, PartUsageMemberKind::VerificationCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_case_usage>(start, PartUsageMemberKind::CaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_concern_usage>(start, PartUsageMemberKind::ConcernUsage); settled(r)) return r;
  if (auto r = alternative<parse_view_definition>(start, PartUsageMemberKind::ViewDefinition); settled(r)) return r;
  if (auto r = gated<parse_view_usage>(start, "view", PartUsageMemberKind::ViewUsage); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_definition>(start, PartUsageMemberKind::ViewpointDefinition); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_usage>(start, PartUsageMemberKind::ViewpointUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_definition>(start, PartUsageMemberKind::RenderingDefinition); settled(r)) return r;
  if (auto r = alternative<parse_attribute_or_rendering_usage>(start, PartUsageMemberKind::RenderingUsage); settled(r)) return r;
  // Comes after all the alternatives above, so a text that one of them accepts is never taken as
  // one of the extra definition body members.
  if (auto r = part_usage_definition_body_member(start); settled(r)) return r;
  // Stands in for the separate mismatches of all the alternatives, including those of the
  // definition body members, and points at the start of the member.
  return mismatch(start, ParseFailureKind::Alternative);
}

// Tries the stages in order from one start. A failure in stages 1 to 3 is thrown away, even a hard
// one, and the next stage begins again at the same place, so only stage 4 can make the member
// fail.
PartUsageMemberResult dispatch_part_usage_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // Stage 1: extended definitions and usages, written with "#" keywords.
  if (structure::may_be_extended_member(start)) {
    if (auto r = alternative<parse_extended_definition>(start, PartUsageMemberKind::GenericDefinition); r.ok()) return r;
    if (auto r = alternative<parse_extended_usage>(start, PartUsageMemberKind::GenericUsage); r.ok()) return r;
  }
  // Stage 2: a metadata member.
  if (matches_keyword(start.fragment, "metadata")) {
    if (auto r = as_member<PartUsageMember>(start, parse_metadata_annotation_member(start), PartUsageMemberKind::MetadataAnnotation); r.ok()) {
      return r;
    }
  }
  // Stage 3.
  if (starts_with_usage_prefix(start)) {
    if (auto r = part_usage_prefixed_usage(start); r.ok()) return r;
  }
  // Written only when the first three stages have not produced a member, so a member they accept
  // leaves no such line in the log.
  structure::log_part_usage_body_element(start);
  return part_usage_ordered_member(start);
}

// Writes the bytes as decimal numbers in brackets: "pa" gives "[112, 97]", and empty input gives
// "[]".
std::string byte_list(std::string_view bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) list += ", ";
    // A plain char may be signed, and then bytes from 128 up would print as negative numbers.
    // Through the cast, the two UTF-8 bytes of "é" come out as 195 and 169.
    list += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  list += "]";
  return list;
}

// Asked before a message needs a string built for it, so that a parse with debug logging off does
// not pay for the byte lists.
bool debug_enabled() noexcept { return common::log_enabled(log_target, common::LogLevel::Debug); }

}  // namespace

// The bare rule, with neither rollback nor memory. It is also the rule that
// part_usage_with_rollback passes to remembered, so the stored failures belong to this function.
ParseResult<Node<PartUsageDecl>> parse_part_usage(const ParseInput& input) { return read_part_usage(input); }

ParseResult<Node<PartUsageDecl>> part_usage_with_rollback(const ParseInput& input) {
  return remembered<parse_part_usage>(input);
}

// Peeks for the keyword before the full rule runs, which keeps members of other kinds cheap. "part
// def" passes this test and is turned down later, inside read_part_usage.
ParseResult<Node<PartUsageDecl>> try_part_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "part")) return mismatch(input, ParseFailureKind::Literal);
  return part_usage_with_rollback(input);
}

// Failures are stored under the offset passed in, before blanks are skipped. Calls in front of and
// behind the same blanks therefore count as different places.
ParseResult<Node<PartUsageBodyElement>> parse_part_usage_body_element(const ParseInput& input) {
  // A member that failed here fails the same way when an enclosing member
  // is tried again by another alternative.
  return remembered<dispatch_part_usage_member>(input);
}

namespace structure {

// The limit is in bytes, and shorter input is shown whole. The early return avoids building the
// byte list when nobody will read it.
void log_part_usage_body_start(const ParseInput& at) {
  if (!debug_enabled()) return;
  common::log_debug(log_target, "part_usage_body: first 40 bytes: {}", byte_list(at.fragment.substr(0, 40)));
}

// Has no test of its own, unlike its neighbours, because it passes on a plain number and builds no
// string.
void log_part_usage_body_braced(std::size_t members) {
  common::log_debug(log_target, "part_usage_body: brace ok, {} elements", members);
}

// Cutting at 60 bytes can split a multi-byte character, so the text goes through the lossy
// conversion before it is logged.
void log_part_usage_body_failed(const ParseInput& at) {
  if (!debug_enabled()) return;
  common::log_debug(log_target, "part_usage_body: failed at: {}", common::lossy_utf8(at.fragment.substr(0, 60)));
}

// Shows the same 30 bytes twice, as numbers and as text, so that blanks, control characters and a
// character cut at the limit can still be identified from the numbers.
void log_part_usage_body_element(const ParseInput& at) {
  if (!debug_enabled()) return;
  const std::string_view head = at.fragment.substr(0, 30);
  common::log_debug(log_target, "part_usage_body_element: first 30 bytes: {} (str: {})", byte_list(head),
                    common::lossy_utf8(head));
}

}  // namespace structure
}  // namespace velmar::sysml_parser
