/*
 * Reads the payload clause of a flow: the word "of", at least one blank, then a payload in one of
 * three forms. The entry point runs the clause reader under rollback, and that reader picks a form
 * from the opening tokens and from which attempt succeeds. Readers take a position and return
 * either a value with the position after it or a failure, so the caller's position is kept for the
 * next attempt. A hard failure of the first attempt ends the choice, while an ordinary mismatch
 * lets the other forms be tried.
 */
#include "velmar/sysml_parser/grammar/flow_payload.hpp"

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether a specialization clause follows a type ("::>", ":>", ":>>", ":",
// "=>" or their keywords): the payload is then a declaration.
bool starts_with_specialization_clause(const ParseInput& at) noexcept {
  // A lone ":" as well as ":>" and ":>>" pass here. Excluding "::" keeps the separator of a
  // qualified name out, and the next line lets "::>" back in.
  if (at.starts_with(':') && !at.starts_with("::") ) return true;
  if (at.starts_with("::>") || at.starts_with("=>")) return true;
  return starts_with_any_keyword(at.fragment, {"subsets", "redefines", "references", "crosses", "specializes",
                                               "defined", "typed"});
}

// `name typing [multiplicity] [value]`; a mismatch (nothing kept) when the
// name or the typing clause is missing.
ParseResult<FlowPayloadFeature> typed_payload(const ParseInput& input) {
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return name.failed();
  auto typing = parse_typing_clause(name.rest());
  if (!typing.ok()) return typing.failed();
  // The typing parser can succeed without finding a clause. For "of Fuel" the name is read, no
  // typing follows, and the mismatch here lets the same word be read again as a type.
  if (!typing.value()) return mismatch(name.rest(), ParseFailureKind::Literal);
  FlowPayloadFeature feature;
  feature.name = name.value();
  // front() needs a non-empty list; with an empty one type_reference stays unset.
  if (!typing.value()->types.empty()) feature.type_reference = typing.value()->types.front();
  feature.conjugated = typing.value()->conjugated;
  ParseInput cursor = typing.rest();
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  feature.multiplicity = multiplicity.take();
  cursor = multiplicity.rest();
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    // A value is optional: when none begins here the cursor stays after the multiplicity, and only
    // a hard failure rejects the payload.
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

// The forms the two above do not read: `[identification] specializations
// [value]`, `identification value` and `multiplicity [Type]`.
ParseResult<FlowPayloadFeature> declared_payload(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  auto declaration = parse_named_feature_specialization(at);
  if (!declaration.ok()) return declaration.failed();
  ParseInput cursor = declaration.rest();
  // The declaration parser can succeed without reading anything. The offset is compared with the
  // position after leading blanks, so blanks alone do not count as a declaration.
  if (cursor.offset == at.offset) return mismatch(at, ParseFailureKind::Literal);
  FlowPayloadFeature feature;
  FeatureSpecialization& d = declaration.value().payload;
  const bool named = d.identification.name || d.identification.short_name;
  const bool clauses = d.typing || d.subsets || d.redefines || d.references || d.crosses || d.intersects;
  // With neither a name nor a clause, the multiplicity opens the `multiplicity [Type]` form: in
  // "[2] Fuel" the declaration gives "[2]" and the type is looked for after it.
  if (!named && !clauses && d.multiplicity) {
    // A multiplicity, then the type.
    const ParseInput type_at = skip_whitespace_and_comments(cursor);
    if (auto type = parse_conjugated_type(type_at); type.ok()) {
      feature.type_reference = type.value().type;
      feature.conjugated = type.value().conjugated;
      // The multiplicity can be moved out of the declaration because this path returns without
      // keeping the declaration.
      feature.multiplicity = std::move(d.multiplicity);
      return success(type.rest(), std::move(feature));
    } else if (type.is_hard()) {
      return type.failed();
    }
    // SysML needs the type after a leading multiplicity. In the other case the code goes on to the
    // value, and the multiplicity stays inside the declaration.
    if (at.context->dialect() == Dialect::SysML) return mismatch(type_at, ParseFailureKind::Literal);
  }
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    feature.value = Box<Node<FeatureValue>>(value.take());
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  } else if (!clauses && !d.multiplicity) {
    return mismatch(at, ParseFailureKind::Literal);  // a name alone is a type
  }
  if (!clauses && !d.multiplicity && at.context->dialect() == Dialect::SysML) {
    return mismatch(at, ParseFailureKind::Literal);  // "of x = 1" is KerML only
  }
  feature.declaration = declaration.take();
  return success(cursor, std::move(feature));
}

ParseResult<Node<FlowPayloadClause>> read_payload_clause(const ParseInput& input) {
  const ParseInput of = skip_whitespace_and_comments(input);
  // This test alone would accept "offset"; the blank demanded after the two letters is what
  // rejects it.
  if (!of.starts_with("of")) return mismatch(of, ParseFailureKind::Literal);
  const ParseInput after_of = of.advanced(2);
  auto blanks = whitespace1(after_of);
  if (!blanks.ok()) return blanks.failed();
  const ParseInput feature_start = blanks.rest();
  // A payload that opens with a relationship keyword or "ordered" /
  // "nonunique" has no name or type first: only the declared form reads it.
  const bool clause_first = starts_with_specialization_clause(feature_start) ||
                            starts_with_any_keyword(feature_start.fragment, {"ordered", "nonunique"});
  auto feature = clause_first ? attempt_with_rollback(declared_payload, feature_start)
                              : attempt_with_rollback(typed_payload, feature_start);
  if (!clause_first && !feature.ok() && !feature.is_hard()) {
    // The type form when nothing but the type and a multiplicity follows.
    auto type = attempt_with_rollback(type_payload, feature_start);
    // "Fuel :> x" reads as the type Fuel with ":> x" left over. A clause right after the type
    // therefore sends the text to the declared form, which can read the name and the clause
    // together.
    if (type.ok() && !starts_with_specialization_clause(skip_whitespace_and_comments(type.rest()))) {
      feature = std::move(type);
    } else {
      auto declared = attempt_with_rollback(declared_payload, feature_start);
      // The declared form wins when it succeeds, and its failure is the one reported when the type
      // form failed too. If only the type form succeeded, its result stands and the rest of the
      // text is left to the caller.
      feature = declared.ok() || !type.ok() ? std::move(declared) : std::move(type);
    }
  }
  if (!feature.ok()) return feature.failed();
  const ParseInput rest = feature.rest();
  // The clause keeps the span of the word "of" apart from the payload, whose own span starts after
  // the blanks.
  FlowPayloadClause clause{span_between(of, after_of), with_span(feature_start, rest, feature.take())};
  return success(rest, with_span(of, rest, std::move(clause)));
}

}  // namespace

ParseResult<Node<FlowPayloadClause>> parse_flow_payload_clause(const ParseInput& input) {
  return attempt_with_rollback(read_payload_clause, input);
}

}  // namespace velmar::sysml_parser
