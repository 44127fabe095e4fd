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
using Element = PartUsageBodyElement;
using K = Element::Kind;
using ElementResult = ParseResult<Node<Element>>;

constexpr std::string_view log_target = "sysml_parser::part_usage";

// Words never read as the name of a part usage: they begin its clauses.
constexpr std::array<std::string_view, 11> part_usage_name_stops = {
    "redefines", "subsets", "references", "crosses", "intersects", "defined",
    "typed",     "specializes", "ordered", "nonunique", "default"};

void append_present(std::optional<FeatureRelationship>& slot, std::optional<FeatureRelationship> added) {
  if (added) append_feature_relationship(slot, std::move(*added));
}

// Adds relationship clauses written after the body to the specialization
// part: the part's own targets first; its subsetting value wins.
void merge_trailing(FeatureSpecializationPart& part, FeatureRelationshipSet trailing) {
  append_present(part.subsets, std::move(trailing.subsets));
  append_present(part.redefines, std::move(trailing.redefines));
  append_present(part.references, std::move(trailing.references));
  append_present(part.crosses, std::move(trailing.crosses));
  append_present(part.intersects, std::move(trailing.intersects));
  if (!part.subsetting_value) part.subsetting_value = std::move(trailing.subsetting_value);
  part.any_clause = true;
}

// Relationship clauses written after a part usage's body count only when a
// ";" closes them; otherwise the usage ends with its body and the clauses
// are the next member's text (as in "part p; :>> mass = 1;").
ParseInput read_trailing_clauses(const ParseInput& after_body, FeatureSpecializationPart& part) {
  ParseContext& context = *after_body.context;
  const RecordMark mark = context.record_mark();
  auto trailing = parse_feature_relationship_clauses(after_body, true);
  if (!trailing.ok() || !trailing.value().any_clause) {
    context.truncate_records(mark);
    return after_body;
  }
  auto semicolon = structure::closing_semicolon(trailing.rest());
  if (!semicolon.ok()) {
    context.truncate_records(mark);
    return after_body;
  }
  merge_trailing(part, trailing.take());
  return semicolon.rest();
}

ParseResult<Node<PartUsageDecl>> read_part_usage(const ParseInput& input) {
  ParseInput cursor = skip_whitespace_and_comments(input);
  PartUsageDecl usage;
  if (auto then = parse_keyword(cursor, "then"); then.ok()) {
    usage.then_keyword = then.value();
    cursor = skip_whitespace_and_comments(then.rest());
  }
  auto visibility = parse_optional_visibility(cursor);
  usage.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  usage.prefix = prefix.take();
  cursor = prefix.rest();
  if (!matches_keyword(cursor.fragment, "part")) return mismatch(cursor, ParseFailureKind::Literal);
  const ParseInput after_keyword = skip_whitespace_and_comments(cursor.advanced(4));
  if (matches_keyword(after_keyword.fragment, "def")) return mismatch(after_keyword, ParseFailureKind::Literal);

  auto identification = parse_identification_with_stops(
      after_keyword, std::span<const std::string_view>(part_usage_name_stops.data(), part_usage_name_stops.size()));
  if (!identification.ok()) return identification.failed();
  usage.identification = identification.take();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  usage.specialization = specialization.take();
  cursor = specialization.rest();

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
  const ParseInput rest = read_trailing_clauses(body.rest(), usage.specialization);
  return success(rest, with_span(input, rest, std::move(usage)));
}

// ---- the member dispatch ----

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

ElementResult occurrence_usage(const ParseInput& start) {
  if (!peek_keyword_after_prefixes(start, "occurrence") && !peek_keyword_after_prefixes(start, "event")) {
    return mismatch(start, ParseFailureKind::Literal);
  }
  return remembered_alternative<occurrence_usage_as_member>(start, K::OccurrenceUsage);
}

// Stage 3: the usages that a member starting with a usage prefix ("#",
// "ref", "end" after the other prefix words) may be. Failures move on.
ElementResult prefixed_usage(const ParseInput& start) {
  if (peek_keyword_after_prefixes(start, "connection")) {
    if (auto r = remembered_alternative<parse_connection_definition>(start, K::ConnectionDefinition); r.ok()) return r;
    if (auto r = as_member<Element>(start, try_connection_usage(start), K::ConnectionUsage); r.ok()) return r;
  }
  if (auto r = occurrence_usage(start); r.ok()) return r;
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", K::SatisfyRequirement); r.ok()) return r;
  if (auto r = gated<parse_item_usage>(start, "item", K::ItemUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_part_usage(start), K::PartUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_interface_usage(start), K::InterfaceUsage); r.ok()) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", K::CalcUsage); r.ok()) return r;
  if (auto r = as_member<Element>(start, try_port_usage(start), K::PortUsage); r.ok()) return r;
  return gated<parse_analysis_case_usage>(start, "analysis", K::AnalysisCaseUsage);
}

// The members a definition body admits that the ordered choice below does
// not: packages, dependencies and the definitions of parts, attributes,
// interfaces, actions, allocations and cases, allocation usages and "first"
// successions. A usage body is a definition body in the notation, so these
// are valid here too; they are tried last.
ElementResult definition_body_member(const ParseInput& start) {
  if (auto r = as_member<Element>(start, try_package_member(start), K::Package); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_library_package(start), K::LibraryPackage); settled(r)) return r;
  if (peek_keyword_after_prefixes(start, "dependency")) {
    if (auto r = alternative<parse_dependency>(start, K::Dependency); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "attribute")) {
    if (auto r = alternative<parse_attribute_declaration>(start, K::AttributeDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "part")) {
    if (auto r = alternative<parse_part_definition>(start, K::PartDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "interface")) {
    if (auto r = alternative<parse_interface_definition>(start, K::InterfaceDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "action")) {
    if (auto r = alternative<parse_action_definition>(start, K::ActionDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "allocation") || peek_keyword_after_prefixes(start, "allocate")) {
    if (auto r = alternative<parse_allocation_definition>(start, K::AllocationDefinition); settled(r)) return r;
    if (auto r = alternative<parse_allocation_usage>(start, K::AllocationUsage); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "case")) {
    if (auto r = alternative<parse_case_definition>(start, K::CaseDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "use")) {
    if (auto r = alternative<parse_use_case_definition>(start, K::UseCaseDefinition); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "verification")) {
    auto r = alternative<parse_verification_case_definition>(start, K::VerificationCaseDefinition);
    if (settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "individual")) {
    if (auto r = alternative<parse_individual_definition>(start, K::IndividualDefinition); settled(r)) return r;
  }
  if (matches_keyword(start.fragment, "first")) {
    if (auto r = alternative<parse_first_succession>(start, K::FirstSuccession); settled(r)) return r;
  }
  return mismatch(start, ParseFailureKind::Alternative);
}

// Stage 4: the ordered choice. A mismatch moves on, a hard failure ends the
// member.
ElementResult ordered_member(const ParseInput& start) {
  if (auto r = as_annotation<Element>(start, try_annotating_member(start), K::Annotation); settled(r)) return r;
  if (auto r = alternative<parameter_as_member>(start, K::Parameter); settled(r)) return r;
  if (auto r = alternative_when<parse_end_feature_member>(matches_keyword(start.fragment, "end"), start, K::EndFeature);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, parse_hash_metadata_member(start), K::HashMember); settled(r)) return r;
  if (auto r = as_member<Element>(start, parse_hash_prefix_keyword(start), K::HashMember); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_exhibit_state_usage_member(start), K::ExhibitState); settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_action_usage>(start, K::ActionUsage); settled(r)) return r;
  if (auto r = alternative<parse_state_usage>(start, K::StateUsage); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_action_usage_member(start), K::PerformAction); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_perform_action_member(start), K::PerformAction); settled(r)) return r;
  if (auto r = alternative<try_succession_usage_member>(start, K::SuccessionUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_allocate_to_member>(matches_keyword(start.fragment, "allocate"), start,
                                                          K::AllocateMember);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_variant_member(start), K::Variant); settled(r)) return r;
  if (auto r = alternative<attribute_usage_as_member>(start, K::AttributeUsage); settled(r)) return r;
  if (auto r = alternative<parse_visible_feature_member>(start, K::AttributeUsage); settled(r)) return r;
  if (auto r = alternative<feature_direction_as_member>(start, K::FeatureMember); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_usage>(start, K::EnumerationUsage); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_part_usage_member(start), K::PartUsage); settled(r)) return r;
  if (auto r = retried_alternative<occurrence_usage_as_member>(structure::occurrence_keyword_ahead(start), start,
                                                               K::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_state_definition>(start, K::StateDefinition); settled(r)) return r;
  if (auto r = alternative<parse_enumeration_definition>(start, K::EnumerationDefinition); settled(r)) return r;
  if (auto r = alternative<parse_kerml_classifier>(start, K::KermlClassifier); settled(r)) return r;
  if (auto r = as_member<Element>(start, parse_metadata_annotation_member_step(start), K::MetadataAnnotation);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_metadata_definition>(start, K::MetadataDefinition); settled(r)) return r;
  if (auto r = alternative<parse_requirement_definition>(start, K::RequirementDefinition); settled(r)) return r;
  if (auto r = alternative<requirement_usage_as_member>(start, K::RequirementUsage); settled(r)) return r;
  if (auto r = alternative<parse_occurrence_definition>(start, K::OccurrenceDefinition); settled(r)) return r;
  if (auto r = alternative<parse_calc_definition>(start, K::CalcDefinition); settled(r)) return r;
  if (auto r = gated<parse_calc_usage>(start, "calc", K::CalcUsage); settled(r)) return r;
  if (auto r = alternative<parse_constraint_definition>(start, K::ConstraintDefinition); settled(r)) return r;
  if (auto r = gated<parse_constraint_usage>(start, "constraint", K::ConstraintUsage); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_import_member(start), K::Import); settled(r)) return r;
  if (auto r = retried_alternative<parse_connection_definition>(peek_keyword_after_prefixes(start, "connection"), start,
                                                                K::ConnectionDefinition);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_connection_usage_member(start), K::ConnectionUsage); settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_port_definition>(start, K::PortDefinition); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_port_usage_member(start), K::PortUsage); settled(r)) return r;
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = alternative_when<parse_plain_reference_usage>(ref_ahead, start, K::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_reference_usage>(ref_ahead, start, K::ReferenceUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_binding_connector>(structure::binding_keyword_first(start), start,
                                                         K::BindingConnector);
      settled(r)) {
    return r;
  }
  if (auto r = gated<parse_satisfy_requirement>(start, "satisfy", K::SatisfyRequirement); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_assert_constraint_member(start), K::AssertConstraint); settled(r)) {
    return r;
  }
  if (auto r = as_member<Element>(start, try_interface_usage_member(start), K::InterfaceUsage); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_connect_member(start), K::Connect); settled(r)) return r;
  if (auto r = alternative<parse_flow_definition>(start, K::FlowDefinition); settled(r)) return r;
  if (auto r = alternative_when<parse_flow_usage>(structure::flow_keyword_ahead(start), start, K::FlowUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_item_definition>(start, K::ItemDefinition); settled(r)) return r;
  if (auto r = retried_alternative<parse_item_usage>(peek_keyword_after_prefixes(start, "item"), start, K::ItemUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<parse_analysis_case_definition>(start, K::AnalysisCaseDefinition); settled(r)) return r;
  if (auto r = gated<parse_analysis_case_usage>(start, "analysis", K::AnalysisCaseUsage); settled(r)) return r;
  if (auto r = as_member<Element>(start, try_alias_member(start), K::Alias); settled(r)) return r;
  if (auto r = alternative<include_use_case_as_member>(start, K::IncludeUseCase); settled(r)) return r;
  if (auto r = alternative<use_case_usage_as_member>(start, K::UseCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_verification_case_usage>(start, K::VerificationCaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_case_usage>(start, K::CaseUsage); settled(r)) return r;
  if (auto r = alternative<parse_concern_usage>(start, K::ConcernUsage); settled(r)) return r;
  if (auto r = alternative<parse_view_definition>(start, K::ViewDefinition); settled(r)) return r;
  if (auto r = gated<parse_view_usage>(start, "view", K::ViewUsage); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_definition>(start, K::ViewpointDefinition); settled(r)) return r;
  if (auto r = alternative<parse_viewpoint_usage>(start, K::ViewpointUsage); settled(r)) return r;
  if (auto r = alternative<parse_rendering_definition>(start, K::RenderingDefinition); settled(r)) return r;
  if (auto r = alternative<parse_attribute_or_rendering_usage>(start, K::RenderingUsage); settled(r)) return r;
  if (auto r = definition_body_member(start); settled(r)) return r;
  return mismatch(start, ParseFailureKind::Alternative);
}

ElementResult dispatch_part_usage_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // Stage 1: extended definitions and usages, written with "#" keywords.
  if (structure::may_be_extended_member(start)) {
    if (auto r = alternative<parse_extended_definition>(start, K::GenericDefinition); r.ok()) return r;
    if (auto r = alternative<parse_extended_usage>(start, K::GenericUsage); r.ok()) return r;
  }
  // Stage 2: a metadata member.
  if (matches_keyword(start.fragment, "metadata")) {
    if (auto r = as_member<Element>(start, parse_metadata_annotation_member(start), K::MetadataAnnotation); r.ok()) {
      return r;
    }
  }
  // Stage 3.
  if (starts_with_usage_prefix(start)) {
    if (auto r = prefixed_usage(start); r.ok()) return r;
  }
  structure::log_part_usage_body_element(start);
  return ordered_member(start);
}

std::string byte_list(std::string_view bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  list += "]";
  return list;
}

bool debug_enabled() noexcept { return common::log_enabled(log_target, common::LogLevel::Debug); }

}  // namespace

ParseResult<Node<PartUsageDecl>> parse_part_usage(const ParseInput& input) { return read_part_usage(input); }

ParseResult<Node<PartUsageDecl>> part_usage_with_rollback(const ParseInput& input) {
  return remembered<parse_part_usage>(input);
}

ParseResult<Node<PartUsageDecl>> try_part_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "part")) return mismatch(input, ParseFailureKind::Literal);
  return part_usage_with_rollback(input);
}

ParseResult<Node<PartUsageBodyElement>> parse_part_usage_body_element(const ParseInput& input) {
  // A member that failed here fails the same way when an enclosing member
  // is tried again by another alternative.
  return remembered<dispatch_part_usage_member>(input);
}

namespace structure {

void log_part_usage_body_start(const ParseInput& at) {
  if (!debug_enabled()) return;
  common::log_debug(log_target, "part_usage_body: first 40 bytes: {}", byte_list(at.fragment.substr(0, 40)));
}

void log_part_usage_body_braced(std::size_t members) {
  common::log_debug(log_target, "part_usage_body: brace ok, {} elements", members);
}

void log_part_usage_body_failed(const ParseInput& at) {
  if (!debug_enabled()) return;
  common::log_debug(log_target, "part_usage_body: failed at: {}", common::lossy_utf8(at.fragment.substr(0, 60)));
}

void log_part_usage_body_element(const ParseInput& at) {
  if (!debug_enabled()) return;
  const std::string_view head = at.fragment.substr(0, 30);
  common::log_debug(log_target, "part_usage_body_element: first 30 bytes: {} (str: {})", byte_list(head),
                    common::lossy_utf8(head));
}

}  // namespace structure
}  // namespace velmar::sysml_parser
