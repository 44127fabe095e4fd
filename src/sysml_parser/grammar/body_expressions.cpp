// Body expressions: braced bodies used as values, with their documentation,
// parameters, members and result expression.

#include "grammar/calc_members.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether an undirected parameter starts here: name ":" (not ":>" or "::")
// qualified-name, then ";" or "{". Leaves no records.
bool undirected_parameter_ahead(const ParseInput& at) {
  // A reserved word is no name: "metadata : M;" is a metadata feature.
  if (is_reserved_name(at)) return false;
  auto name = scan_name_token(at);
  if (!name.ok()) return false;
  const ParseInput colon = skip_whitespace_and_comments(name.rest());
  if (!colon.starts_with(':') || colon.starts_with(":>") || colon.starts_with("::")) return false;
  return with_records_restored(
      [](const ParseInput& after_colon) {
        auto type = parse_plain_qualified_name(skip_whitespace_and_comments(after_colon));
        if (!type.ok()) return false;
        const ParseInput end = skip_whitespace_and_comments(type.rest());
        return end.starts_with(';') || end.starts_with('{');
      },
      colon.advanced(1));
}

bool parameter_ahead(const ParseInput& at) {
  const std::string_view t = at.fragment;
  // "in accept a;" is an action node, read as a member.
  return ((matches_keyword(t, "in") || matches_keyword(t, "out") || matches_keyword(t, "inout")) &&
          !action_node_after_prefix_words(at)) ||
         undirected_parameter_ahead(at);
}

struct ResultMember {
  OptionalVisibility visibility;
  ExprBox value;
};

// `[visibility] expression` followed by the "}" of the body (not consumed).
ParseResult<ResultMember> result_expression_then_close(const ParseInput& input) {
  auto visibility = parse_optional_visibility(input);
  auto value = with_stack_guard(expression_as_value, skip_whitespace_and_comments(visibility.rest()));
  if (!value.ok()) return value.failed();
  const ParseInput rest = skip_whitespace_and_comments(value.rest());
  if (!rest.starts_with('}')) return mismatch(rest, ParseFailureKind::Literal);
  // Without a visibility the record stays empty (no position of its own).
  OptionalVisibility written = visibility.value().visibility ? visibility.value() : OptionalVisibility{};
  return success(rest, ResultMember{written, value.take()});
}

}  // namespace

ParseResult<Node<BodyParameterDecl>> parse_body_parameter(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  BodyParameterDecl parameter;
  auto direction = parse_direction_keyword(start);
  parameter.direction = direction.value();
  ParseInput p = skip_whitespace_and_comments(direction.rest());
  if (matches_keyword(p.fragment, "ref")) {
    const ParseInput after = p.advanced(3);
    parameter.ref_keyword = span_between(p, after);
    p = skip_whitespace_and_comments(after);
  }
  // KerML: a prefix word after the direction ("out const x;") makes the
  // parameter a feature member of the body.
  if (p.context->dialect() == Dialect::KerML && is_reserved_name(p)) return mismatch(p, ParseFailureKind::Literal);
  // SysML: a usage keyword makes it a directed usage member ("in constraint;",
  // "out viewpoint v;").
  if (p.context->dialect() == Dialect::SysML && starts_with_usage_keyword(p)) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  auto identification = parse_identification(p);
  if (!identification.ok()) return identification.failed();
  auto declaration = parse_feature_specialization_node(p, identification.rest(), identification.take());
  if (!declaration.ok()) return declaration.failed();
  parameter.declaration = declaration.take();
  p = skip_whitespace_and_comments(declaration.rest());

  if (p.starts_with('{')) {
    const ParseInput open = p.advanced(1);
    parameter.has_body = true;
    parameter.terminator_span = span_between(p, open);
    ParseInput q = open;
    auto doc = parse_documentation(open);
    if (doc.is_hard()) return doc.failed();
    if (doc.ok()) {
      q = doc.rest();
      parameter.documentation = Box<Node<TextualAnnotationDecl>>(doc.take());
    }
    q = skip_whitespace_and_comments(q);
    auto close = tag_with_span("}", q);
    if (!close.ok()) return close.failed();
    parameter.closing_span = close.value();
    const ParseInput rest = close.rest();
    return success(rest, with_span(start, rest, std::move(parameter)));
  }
  auto semicolon = tag_with_span(";", p);
  if (!semicolon.ok()) return semicolon.failed();
  parameter.terminator_span = semicolon.value();
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(start, rest, std::move(parameter)));
}

namespace {

ParseResult<Node<BodyExpressionDecl>> read_body_expression(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (!start.starts_with('{')) return mismatch(start, ParseFailureKind::Literal);
  BodyExpressionDecl body;
  ParseInput p = start.advanced(1);

  auto doc = parse_documentation(p);
  if (doc.is_hard()) return doc.failed();
  if (doc.ok()) {
    p = doc.rest();
    body.documentation = doc.take();
  }

  for (;;) {
    p = skip_whitespace_and_comments(p);
    if (!parameter_ahead(p)) break;
    auto parameter = attempt_with_rollback(parse_body_parameter, p);
    // A directed feature of another kind is a member of the body: KerML "in
    // binding;", "out succession flow f;"; SysML "in viewpoint = v;",
    // "inout action = a;", "in first a then b;", "in #M;".
    if (!parameter.ok() && (p.context->dialect() == Dialect::SysML || !parameter.is_hard())) break;
    if (!parameter.ok()) return parameter.failed();
    p = parameter.rest();
    body.parameters.push_back(parameter.take());
  }

  // Members, then the result expression (with a visibility of its own)
  // when one ends the body.
  for (;;) {
    p = skip_whitespace_and_comments(p);
    if (p.empty() || p.starts_with('}')) break;
    auto result = attempt_with_rollback(result_expression_then_close, p);
    if (result.ok()) {
      body.result_visibility = result.value().visibility;
      body.result = std::move(result.value().value);
      p = result.rest();
      break;
    }
    auto member = with_stack_guard(parse_calc_body_member, p);
    if (!member.ok()) return result.is_hard() ? result.failed() : member.failed();
    if (member.rest().offset == p.offset) return mismatch(p, ParseFailureKind::Repetition);
    // Text a member could only recover, or an expression statement ("x;"),
    // is no member of a body expression. A KerML "return" member reads as in
    // a function body.
    using MemberKind = CalcBodyElement::Kind;
    const bool kerml = p.context->dialect() == Dialect::KerML;
    if (const MemberKind kind = member.value().payload.kind;
        kind == MemberKind::Recovered || kind == MemberKind::ResultExpression ||
        (kind == MemberKind::ReturnExpression && !kerml)) {
      return mismatch(p, ParseFailureKind::Other);
    }
    p = member.rest();
    body.members.push_back(member.take());
  }
  p = skip_whitespace_and_comments(p);
  auto close = tag_with_span("}", p);
  if (!close.ok()) return close.failed();
  body.closing = close.value();
  const ParseInput rest = close.rest();
  return success(rest, with_span(start, rest, std::move(body)));
}

}  // namespace

// A body that fails is remembered: a member of the enclosing body whose
// text begins with it is tried as the result expression and then as a member,
// and without the memo each level of nesting would read the body twice.
ParseResult<Node<BodyExpressionDecl>> parse_body_expression(const ParseInput& input) {
  return memoized<read_body_expression>(input);
}

void install_calc_body_grammar() noexcept { set_body_expression_rule(&parse_body_expression); }

}  // namespace velmar::sysml_parser
