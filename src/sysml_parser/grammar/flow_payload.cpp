#include "velmar/sysml_parser/grammar/flow_payload.hpp"

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// `name typing [multiplicity] [value]`; a mismatch (nothing kept) when the
// name or the typing clause is missing.
ParseResult<FlowPayloadFeature> typed_payload(const ParseInput& input) {
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return name.failed();
  auto typing = parse_typing_clause(name.rest());
  if (!typing.ok()) return typing.failed();
  if (!typing.value()) return mismatch(name.rest(), ParseFailureKind::Literal);
  FlowPayloadFeature feature;
  feature.name = name.value();
  if (!typing.value()->types.empty()) feature.type_reference = typing.value()->types.front();
  feature.conjugated = typing.value()->conjugated;
  ParseInput cursor = typing.rest();
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  feature.multiplicity = multiplicity.take();
  cursor = multiplicity.rest();
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    feature.value = Box<Node<FeatureValue>>(value.take());
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }
  return success(cursor, std::move(feature));
}

// `[~]Type [multiplicity]`.
ParseResult<FlowPayloadFeature> type_payload(const ParseInput& input) {
  auto type = parse_conjugated_type(skip_whitespace_and_comments(input));
  if (!type.ok()) return type.failed();
  FlowPayloadFeature feature;
  feature.type_reference = type.value().type;
  feature.conjugated = type.value().conjugated;
  auto multiplicity = parse_optional_multiplicity(type.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  feature.multiplicity = multiplicity.take();
  return success(multiplicity.rest(), std::move(feature));
}

ParseResult<Node<FlowPayloadClause>> read_payload_clause(const ParseInput& input) {
  const ParseInput of = skip_whitespace_and_comments(input);
  if (!of.starts_with("of")) return mismatch(of, ParseFailureKind::Literal);
  const ParseInput after_of = of.advanced(2);
  auto blanks = whitespace1(after_of);
  if (!blanks.ok()) return blanks.failed();
  const ParseInput feature_start = blanks.rest();
  auto feature = attempt_with_rollback(typed_payload, feature_start);
  if (!feature.ok() && !feature.is_hard()) feature = attempt_with_rollback(type_payload, feature_start);
  if (!feature.ok()) return feature.failed();
  const ParseInput rest = feature.rest();
  FlowPayloadClause clause{span_between(of, after_of), with_span(feature_start, rest, feature.take())};
  return success(rest, with_span(of, rest, std::move(clause)));
}

}  // namespace

ParseResult<Node<FlowPayloadClause>> parse_flow_payload_clause(const ParseInput& input) {
  return attempt_with_rollback(read_payload_clause, input);
}

}  // namespace velmar::sysml_parser
