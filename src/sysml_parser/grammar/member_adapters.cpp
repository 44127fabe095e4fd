// Member adapters of the dispatchers, the flow payload clause and flow
// definitions.

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// The typed form of a payload feature: `name : T [m] [= v]`. A mismatch
// when no name and typing clause start here.
ParseResult<FlowPayloadFeature> typed_payload_feature(const ParseInput& input) {
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return mismatch(input, ParseFailureKind::Literal);
  auto typing = parse_typing_clause(name.rest());
  if (!typing.ok() || !typing.value() || typing.value()->types.empty()) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  FlowPayloadFeature feature;
  feature.name = name.value();
  feature.type_reference = typing.value()->types.front();
  feature.conjugated = typing.value()->conjugated;
  auto multiplicity = parse_optional_multiplicity(typing.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  feature.multiplicity = std::move(multiplicity.value());
  ParseInput cursor = multiplicity.rest();
  if (auto value = parse_feature_value(cursor); value.ok()) {
    cursor = value.rest();
    feature.value = Box<Node<FeatureValue>>(value.take());
  } else if (value.is_hard()) {
    return value.failed();
  }
  return success(cursor, std::move(feature));
}

// The type form: `[~]T [m]`.
ParseResult<FlowPayloadFeature> type_payload_feature(const ParseInput& input) {
  auto type = parse_conjugated_type(skip_whitespace_and_comments(input));
  if (!type.ok()) return type.failed();
  FlowPayloadFeature feature;
  feature.type_reference = type.value().type;
  feature.conjugated = type.value().conjugated;
  auto multiplicity = parse_optional_multiplicity(type.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  feature.multiplicity = std::move(multiplicity.value());
  return success(multiplicity.rest(), std::move(feature));
}

}  // namespace

ParseResult<Node<CaseUsageDecl>> case_usage_as_member(const ParseInput& input) { return parse_case_usage(input); }

ParseResult<Node<CaseUsageDecl>> verification_case_usage_as_member(const ParseInput& input) {
  return parse_verification_case_usage(input);
}

ParseResult<Node<FlowUsageDecl>> flow_usage_as_member(const ParseInput& input) { return parse_flow_usage(input); }

ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage(const ParseInput& input) {
  return keyword_gated("analysis", parse_analysis_case_usage, input);
}

ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage_member(const ParseInput& input) {
  return try_analysis_case_usage(input);
}

ParseResult<Node<ExhibitStateDecl>> try_exhibit_state_member(const ParseInput& input) {
  return keyword_gated("exhibit", parse_exhibit_state_usage, input);
}

ParseResult<Node<ConnectionUsageDecl>> try_connection_usage_member(const ParseInput& input) {
  return keyword_gated("connection", parse_connection_usage, input);
}

ParseResult<AnnotatingMember> parse_metadata_or_annotating_member(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!matches_keyword(at.fragment, "metadata")) return parse_annotating_member(at);
  auto usage = parse_metadata_usage(at);
  if (!usage.ok()) return usage.failed();
  AnnotatingMember member;
  member.kind = AnnotatingMember::Kind::MetadataUsage;
  member.value = Box<Node<MetadataUsageDecl>>(usage.take());
  return success(usage.rest(), std::move(member));
}

ParseResult<AnnotatingMember> metadata_or_annotating_member_step(const ParseInput& input) {
  return parse_metadata_or_annotating_member(input);
}

ParseResult<Node<FlowPayloadClause>> parse_flow_payload_clause(const ParseInput& input) {
  const ParseInput of = skip_whitespace_and_comments(input);
  auto keyword = tag_with_span("of", of);
  if (!keyword.ok()) return keyword.failed();
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  const ParseInput feature_start = blanks.rest();
  auto feature = attempt_with_rollback(typed_payload_feature, feature_start);
  if (feature.is_mismatch()) feature = attempt_with_rollback(type_payload_feature, feature_start);
  if (!feature.ok()) return feature.failed();
  const ParseInput rest = feature.rest();
  FlowPayloadClause clause{keyword.value(), with_span(feature_start, rest, feature.take())};
  return success(rest, with_span(of, rest, std::move(clause)));
}

ParseResult<Node<DefinitionDecl>> parse_flow_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("flow");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_body_or_semicolon(header.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  DefinitionDecl definition;
  definition.header = header.take();
  definition.header.prefix_metadata.clear();
  definition.member_prefix = MemberPrefix{definition.header.visibility_span, 0, definition.header.visibility};
  definition.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

}  // namespace velmar::sysml_parser
