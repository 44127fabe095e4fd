// Typing clauses.

#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether a typing operator starts at `p` (its "by" is not checked).
bool typing_operator_ahead(const ParseInput& p) noexcept {
  // A yes commits the caller: parse_typing_clause then reports a failure instead of an absent
  // clause. The relationship operators must therefore be ruled out here: ": T" gives true, while
  // ":> a", ":>> a" and "::> a" give false.
  const std::string_view t = p.fragment;
  if (t.starts_with(':')) return !t.starts_with(":>") && !t.starts_with("::>") && !t.starts_with(":=");
  return matches_keyword(t, "defined") || matches_keyword(t, "typed");
}

ParseResult<TypingClause> read_typing_clause(const ParseInput& input) {
  auto op = parse_typing_operator(skip_whitespace_and_comments(input));
  if (!op.ok()) return op.failed();
  auto first = parse_conjugated_type(skip_whitespace_and_comments(op.rest()));
  if (!first.ok()) return first.failed();
  // The list reader expects a separator before each type, so the first type is read apart and this
  // call takes only the tail.
  auto more = parse_type_reference_list(",", first.rest());
  if (!more.ok()) return more.failed();

  TypingClause clause;
  switch (op.value()) {
    case OperatorNotation::DefinedBy: clause.op = TypingOperator::DefinedBy; break;
    case OperatorNotation::TypedBy: clause.op = TypingOperator::TypedBy; break;
    default: clause.op = TypingOperator::Colon; break;
  }
  // The clause has a single flag, taken from the first type: ": ~T, U" gives true with the types T
  // and U.
  clause.conjugated = first.value().conjugated;
  clause.types.reserve(1 + more.value().size());
  clause.types.push_back(first.value().type);
  for (const ConjugatedType& t : more.value()) clause.types.push_back(t.type);
  // Measured from the input, not from the operator, so blanks skipped before the operator lie
  // inside the span.
  clause.span = span_between(input, more.rest());
  return success(more.rest(), std::move(clause));
}

}  // namespace

// Three outcomes: no operator ahead gives success with no value and the input unmoved, a full
// clause gives its value, and an operator without a readable type gives a failure.
ParseResult<std::optional<TypingClause>> parse_typing_clause(const ParseInput& input) {
  if (!typing_operator_ahead(skip_whitespace_and_comments(input))) {
    return ParseResult<std::optional<TypingClause>>(input, std::nullopt);
  }
  auto clause = attempt_with_rollback(read_typing_clause, input);
  if (!clause.ok()) return clause.failed();
  return success(clause.rest(), std::optional<TypingClause>(clause.take()));
}

ParseResult<ConjugatedType> parse_conjugated_type(const ParseInput& input) {
  // A type is a qualified name or a feature chain.
  const bool conjugated = input.starts_with('~');
  auto type = parse_dotted_qualified_name(conjugated ? input.advanced(1) : input);
  if (!type.ok()) return type.failed();
  return success(type.rest(), ConjugatedType{conjugated, type.value()});
}

// Reads separator and type pairs until one is missing, so an empty list is a success. From ", U, V
// ordered" it takes U and V.
ParseResult<std::vector<ConjugatedType>> parse_type_reference_list(std::string_view separator,
                                                                   const ParseInput& input) {
  std::vector<ConjugatedType> types;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(cursor);
    if (!p.starts_with(separator)) break;
    auto type = attempt_with_rollback(parse_conjugated_type, skip_whitespace_and_comments(p.advanced(separator.size())));
    // A separator without a type after it is not consumed, as the cursor moves only after a whole
    // pair; a hard failure is passed on.
    if (!type.ok()) {
      if (type.is_hard()) return type.failed();
      break;
    }
    types.push_back(type.value());
    cursor = type.rest();
  }
  return success(cursor, std::move(types));
}

}  // namespace velmar::sysml_parser
