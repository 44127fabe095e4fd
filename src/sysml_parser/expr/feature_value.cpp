// Feature values and body expressions.

#include <atomic>

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// Null means that no rule has been installed. The pointer is process-wide, so every parse shares
// it, and it is atomic so that a store and a load on different threads do not race.
std::atomic<BodyExpressionRule> installed_body_rule{nullptr};

}  // namespace

// Replaces the rule for all later calls of parse_calc_body_members. Passing null brings back the
// built-in reading of bodies.
void set_body_expression_rule(BodyExpressionRule rule) noexcept { installed_body_rule.store(rule); }

// Loads the pointer once into a local, so the null test and the call see the same rule even if
// another thread installs a new one in between.
ParseResult<Node<BodyExpressionDecl>> parse_calc_body_members(const ParseInput& input) {
  const BodyExpressionRule rule = installed_body_rule.load();
  return rule != nullptr ? rule(input) : parse_unparsed_body_expression(input);
}

// Reads only two shapes, `{ }` and `{ expression }`. Anything else between the braces, such as `{
// a; b }`, is a mismatch placed at the first token inside the brace.
ParseResult<Node<BodyExpressionDecl>> parse_unparsed_body_expression(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput inside = skip_whitespace_and_comments(at.advanced(1));
  // Expects `closing` to stand on the `}`. The body's span then runs from the opening brace
  // through the closing one, while body.closing covers the `}` alone.
  const auto finish = [&](BodyExpressionDecl body, const ParseInput& closing) {
    const ParseInput rest = closing.advanced(1);
    body.closing = span_between(closing, rest);
    return success(rest, with_span(at, rest, std::move(body)));
  };
  if (inside.starts_with('}')) return finish(BodyExpressionDecl{}, inside);

  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  if (auto result = expression_as_value(inside); result.ok()) {
    const ParseInput closing = skip_whitespace_and_comments(result.rest());
    if (closing.starts_with('}')) {
      BodyExpressionDecl body;
      body.result = std::move(result.value());
      return finish(std::move(body), closing);
    }
    // The expression was read but no `}` follows it, so what it recorded in the context is dropped
    // before the mismatch is returned.
    context.truncate_records(mark);
  }
  return mismatch(inside, ParseFailureKind::Literal);
}

// A cheap look at the next characters, not a parse. It may answer true where no operator can be
// read, as for a lone `?`, so a caller must be ready for the longer reading to fail. A single `=`
// does not continue an expression, but `==` does.
bool continues_expression(const ParseInput& at) noexcept {
  if (at.empty()) return false;
  if (at.starts_with('=')) return at.starts_with("==");
  if (std::string_view(".[-+*/%^<>!?@|&#").find(at.fragment.front()) != std::string_view::npos) return true;
  return starts_with_any_keyword(at.fragment, {"or", "and", "xor", "implies", "istype", "hastype", "as", "meta"});
}

Node<FeatureValue> clause_value(ExprBox value) {
  // The span has to be copied out before `value` is moved into the feature value below.
  const Span span = value->span;
  FeatureValue feature_value;
  feature_value.has_operator = true;
  feature_value.value = std::move(value);
  return Node<FeatureValue>{std::move(feature_value), span};
}

// Accepts `= e`, `:= e`, `default e`, `default = e` and `default := e`. The flags add up: `default
// := 3` sets is_default, is_initial and has_operator, while `default 3` sets is_default alone.
ParseResult<Node<FeatureValue>> parse_feature_value(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  FeatureValue value;
  ParseInput q = p;
  if (p.starts_with(":=")) {
    value.is_initial = true;
    value.has_operator = true;
    q = p.advanced(2);
  } else if (p.starts_with('=')) {
    value.has_operator = true;
    q = p.advanced(1);
  } else if (matches_keyword(p.fragment, "default")) {
    value.is_default = true;
    // 7 is the length of `default`. The operator after it is optional, so without one the value
    // starts right here.
    const ParseInput r = skip_whitespace_and_comments(p.advanced(7));
    if (r.starts_with(":=")) {
      value.is_initial = true;
      value.has_operator = true;
      q = r.advanced(2);
    } else if (r.starts_with('=')) {
      value.has_operator = true;
      q = r.advanced(1);
    } else {
      q = r;
    }
  } else {
    return mismatch(input, ParseFailureKind::Literal);
  }
  q = skip_whitespace_and_comments(q);

  if (q.starts_with('{')) {
    ParseContext& context = *input.context;
    // Taken before the body is read, so going back to it drops the records of the body as well as
    // those of the operator attempt.
    const RecordMark mark = context.record_mark();
    auto body = parse_calc_body_members(q);
    if (!body.ok()) return body.failed();
    const Span span = body.value().span;
    ExprBox operand = make_expression(expr::Body{BodyBox(std::move(body.value().payload))}, span);
    ParseInput rest = body.rest();
    // A body that an operator follows is the first operand of a longer
    // expression ("{ }.a", "{ } [i]", "{ } or b"), read on from the body:
    // the body is read once, however deep values of this form nest. Only
    // when the operator leads nowhere is the body read again, as the value.
    if (continues_expression(skip_whitespace_and_comments(rest))) {
      if (auto expression = expression_after_operand(std::move(operand), rest); expression.ok()) {
        value.value = std::move(expression.value());
        rest = expression.rest();
        return success(rest, with_span(input, rest, std::move(value)));
      }
      // The operand was moved into the failed attempt and cannot be reused. Truncating to the mark
      // and reading the body again rebuilds both the node and its records, without leaving
      // duplicates.
      context.truncate_records(mark);
      body = parse_calc_body_members(q);
      if (!body.ok()) return body.failed();
      operand = make_expression(expr::Body{BodyBox(std::move(body.value().payload))}, body.value().span);
      rest = body.rest();
    }
    value.value = std::move(operand);
    return success(rest, with_span(input, rest, std::move(value)));
  }
  auto expression = expression_as_value(q);
  if (!expression.ok()) return expression.failed();
  value.value = std::move(expression.value());
  const ParseInput rest = expression.rest();
  return success(rest, with_span(input, rest, std::move(value)));
}

}  // namespace velmar::sysml_parser
