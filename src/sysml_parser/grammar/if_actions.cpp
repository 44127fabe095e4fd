// If actions: "if" condition then-part, then any number of "else if"
// branches and an optional final else part. Else-if chains are read in a
// loop into a flat list, so a long chain never deepens the stack.

#include "grammar/calc_members.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// "if" followed by one or more blanks (notes do not count): the span of the
// word and the rest after the blanks.
ParseResult<Span> if_keyword(const ParseInput& at) {
  if (!at.starts_with("if")) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after = at.advanced(2);
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return blanks.failed();
  return success(blanks.rest(), span_between(at, after));
}

// "action", its declaration and a braced action body.
ParseResult<ActionClausePart> declared_clause_body(const ParseInput& at) {
  auto body = parse_action_loop_body(at);
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  ActionLoopBody& loop = body.value();
  return success(rest, ActionClausePart{std::move(loop.body), std::move(loop.header)});
}

// A braced action body (after "action" and a declaration when written),
// else the "then" succession.
ParseResult<ActionClausePart> if_then_part(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (matches_keyword(at.fragment, "action")) return declared_clause_body(at);
  if (at.starts_with('{')) {
    auto body = parse_action_body(at);
    if (!body.ok()) return body.failed();
    const ParseInput rest = body.rest();
    return success(rest, ActionClausePart{body.take()});
  }
  auto target = parse_then_succession(at);
  if (!target.ok()) return target.failed();
  const ParseInput rest = target.rest();
  return success(rest, ActionClausePart{Box<Node<SuccessionTarget>>(target.take())});
}

// The condition and then part after "if" and its blanks.
struct Branch {
  ExprBox condition;
  ActionClausePart then_part;
};
ParseResult<Branch> condition_and_then(const ParseInput& input) {
  auto condition = attempt_with_rollback(expression_as_value, input);
  if (!condition.ok()) return condition.failed();
  auto part = if_then_part(condition.rest());
  if (!part.ok()) return part.failed();
  const ParseInput rest = part.rest();
  return success(rest, Branch{condition.take(), part.take()});
}

// Prefix words, or "action" and a declaration, then "if" and its blanks
// ("individual if", "action n if"): the header and the span of "if".
struct PrefixedIf {
  PrefixedActionHeader header;
  Span if_keyword;
};
ParseResult<PrefixedIf> prefixed_if_head(const ParseInput& input) {
  static constexpr std::string_view stops[] = {"if"};
  auto header = parse_prefixed_action_header_with_stops(input, stops);
  if (!header.ok()) return header.failed();
  if (header.value().prefix.empty() && !header.value().header) return mismatch(input, ParseFailureKind::Literal);
  auto keyword = if_keyword(skip_whitespace_and_comments(header.rest()));
  if (!keyword.ok()) return keyword.failed();
  const ParseInput rest = keyword.rest();
  return success(rest, PrefixedIf{header.take(), keyword.value()});
}

}  // namespace

ParseResult<Node<IfActionDecl>> parse_if_action(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (matches_keyword(start.fragment, "action")) return attempt_with_rollback(parse_declared_if_action, input);
  auto keyword = if_keyword(start);
  if (!keyword.ok()) return keyword.failed();
  auto first = condition_and_then(keyword.rest());
  if (!first.ok()) return first.failed();
  IfActionDecl decl;
  decl.if_keyword = keyword.value();
  ParseInput end = first.rest();
  decl.condition = std::move(first.value().condition);
  decl.then_part = std::move(first.value().then_part);

  for (;;) {
    const ParseInput at_else = skip_whitespace_and_comments(end);
    // A whole word: "elsewhere;" after the then part is a member of its own.
    if (!matches_keyword(at_else.fragment, "else")) break;
    const Span else_span = span_between(at_else, at_else.advanced(4));
    const ParseInput p = skip_whitespace_and_comments(at_else.advanced(4));
    if (matches_keyword(p.fragment, "action")) {
      auto body = declared_clause_body(p);
      if (body.is_hard()) return body.failed();
      if (body.ok()) {
        end = body.rest();
        decl.else_keyword = else_span;
        decl.else_part = body.take();
        break;
      }
    }
    if (p.starts_with('{')) {
      auto body = parse_action_body(p);
      if (body.is_hard()) return body.failed();
      if (body.ok()) {
        end = body.rest();
        decl.else_keyword = else_span;
        decl.else_part = ActionClausePart{body.take()};
        break;
      }
    }
    if (auto keyword_if = if_keyword(p); keyword_if.ok()) {
      auto branch = condition_and_then(keyword_if.rest());
      if (branch.is_hard()) return branch.failed();
      if (branch.ok()) {
        end = branch.rest();
        decl.else_ifs.push_back(ElseIfBranch{else_span, PrefixedActionHeader{}, keyword_if.value(),
                                             std::move(branch.value().condition),
                                             std::move(branch.value().then_part)});
        continue;
      }
    }
    // An if action with prefix words or a declaration of its own ("else
    // action n if c { }", "else individual if c { }").
    if (p.starts_with('#') || starts_with_any_keyword(p.fragment, action_node_prefix_words) ||
        matches_keyword(p.fragment, "action")) {
      const RecordMark mark = p.context->record_mark();
      if (auto head = attempt_with_rollback(prefixed_if_head, p); head.ok()) {
        auto branch = condition_and_then(head.rest());
        if (branch.is_hard()) return branch.failed();
        if (branch.ok()) {
          end = branch.rest();
          decl.else_ifs.push_back(ElseIfBranch{else_span, std::move(head.value().header), head.value().if_keyword,
                                               std::move(branch.value().condition),
                                               std::move(branch.value().then_part)});
          continue;
        }
        p.context->truncate_records(mark);
      }
    }
    auto target = else_target_node(p);
    if (target.is_hard()) return target.failed();
    if (target.ok()) {
      end = target.rest();
      decl.else_keyword = else_span;
      decl.else_part = ActionClausePart{Box<Node<SuccessionTarget>>(target.take())};
    }
    break;  // otherwise "else" is left to the caller
  }
  return success(end, with_span(input, end, std::move(decl)));
}

// "action" and its declaration before "if" ("action n if c { }"). Only an
// if node with a body takes a declaration: "action n if c then b;" is no
// if node (the guarded succession has no declaration).
ParseResult<Node<IfActionDecl>> parse_declared_if_action(const ParseInput& input) {
  static constexpr std::string_view stops[] = {"if"};
  // A declaration the header cannot read is left to the action usage rule.
  auto header = parse_prefixed_action_header_with_stops(input, stops);
  if (!header.ok() || !header.value().header) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput at = skip_whitespace_and_comments(header.rest());
  if (!matches_keyword(at.fragment, "if")) return mismatch(at, ParseFailureKind::Literal);
  auto node = parse_if_action(at);
  if (!node.ok()) return node.failed();
  IfActionDecl& decl = node.value().payload;
  if (std::holds_alternative<Box<Node<SuccessionTarget>>>(decl.then_part.form)) {
    return mismatch(at, ParseFailureKind::Literal);
  }
  decl.header = header.take();
  const ParseInput rest = node.rest();
  return success(rest, with_span(input, rest, std::move(decl)));
}

}  // namespace velmar::sysml_parser
