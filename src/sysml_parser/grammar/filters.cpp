/*
 * Reads a run of one or more bracketed filter conditions, such as "[a][b]", into a list. Each
 * condition is one expression between brackets, kept with the spans of both brackets. The list
 * rule calls the single-condition rule until it no longer matches.
 */
#include "velmar/sysml_parser/grammar/filters.hpp"

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// One "[" condition "]": the condition is an expression that must fill the
// brackets.
ParseResult<Node<FilterCondition>> parse_filter_condition(const ParseInput& input) {
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('[')) return mismatch(open, ParseFailureKind::Literal);
  const ParseInput inner = skip_whitespace_and_comments(open.advanced(1));
  // Taken before the expression is parsed, so that records it adds can be dropped if the closing
  // bracket is missing.
  const RecordMark mark = inner.context->record_mark();
  auto expression = expression_as_value(inner);
  if (!expression.ok()) return expression.failed();
  const ParseInput close = skip_whitespace_and_comments(expression.rest());
  if (!close.starts_with(']')) {
    inner.context->truncate_records(mark);
    return mismatch(close, ParseFailureKind::Literal);
  }
  const ParseInput rest = close.advanced(1);
  // The span is read before the expression is moved out; braced initializers are evaluated left to
  // right, so this order matters.
  FilterCondition condition{span_between(open, open.advanced(1)), expression.value()->span,
                            span_between(close, rest), std::move(expression.value())};
  return success(rest, with_span(open, rest, std::move(condition)));
}

}  // namespace

ParseResult<std::vector<Node<FilterCondition>>> parse_filter_conditions(const ParseInput& input) {
  auto first = parse_filter_condition(input);
  if (!first.ok()) return first.failed();
  std::vector<Node<FilterCondition>> conditions;
  conditions.push_back(first.take());
  ParseInput cursor = first.rest();
  for (;;) {
    auto next = parse_filter_condition(cursor);
    if (!next.ok()) {
      // A soft failure ends the list after the last complete condition; a hard one discards the
      // list.
      if (next.is_hard()) return next.failed();
      break;
    }
    conditions.push_back(next.take());
    cursor = next.rest();
  }
  return success(cursor, std::move(conditions));
}

}  // namespace velmar::sysml_parser
