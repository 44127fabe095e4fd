// Control nodes (fork, join, merge, decide), for loops, the gates of the
// while and loop actions, until clauses, assignments and terminate actions.

#include <array>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// "then" and the blanks after it, when both are there.
std::optional<Span> optional_then(ParseInput& cursor) {
  // The cursor moves only when the whole read succeeds. Any failure, such as a missing blank after
  // the word, counts as no "then" and leaves the cursor where it was.
  auto then = steps::keyword_then_gap(cursor, "then");
  if (!then.ok()) return std::nullopt;
  cursor = then.rest();
  return then.value();
}

// Blanks and notes, then ";": its span.
ParseResult<Span> closing_semicolon(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  return tag_with_span(";", p);
}

// Shared reader behind fork, join, merge and decide, which differ in the keyword alone. The text
// after the keyword is tried first as a plain name, then as a fuller declaration, and whatever is
// left has to read as a body.
ParseResult<Node<ControlNodeDecl>> parse_control_node(const ParseInput& input, std::string_view keyword) {
  ControlNodeDecl node;
  auto prefix = parse_control_node_prefix(input);
  node.prefix = prefix.take();
  if (!matches_keyword(prefix.rest().fragment, keyword)) return mismatch(prefix.rest(), ParseFailureKind::Literal);
  auto word = tag_with_span(keyword, prefix.rest());
  if (!word.ok()) return word.failed();
  node.keyword = word.value();
  ParseInput p = word.rest();
  // A plain name counts only if ";" or "{" comes next. In "fork a;" the name a is kept. In "fork a
  // :> b;" the name a reads well but ":" follows, so p stays just after the keyword and the
  // declaration reader below gets "a :> b" from its start.
  if (auto gap = whitespace1(p); gap.ok()) {
    const RecordMark mark = input.context->record_mark();
    auto name = attempt_with_rollback(parse_qualified_name_node, gap.rest());
    // A hard failure ends the read; a soft one just means that there is no plain name here.
    if (name.is_hard()) return name.failed();
    const ParseInput after = name.ok() ? skip_whitespace_and_comments(name.rest()) : gap.rest();
    if (name.ok() && (after.starts_with(';') || after.starts_with('{'))) {
      p = name.rest();
      node.name = ExprBox::from_node(name.take());
    } else {
      // The name may have been read with success, in which case attempt_with_rollback undid
      // nothing. Its records have to go before the same text is read again, or they would stay
      // beside those of the declaration.
      input.context->truncate_records(mark);
    }
  }
  if (const ParseInput at = skip_whitespace_and_comments(p); !node.name && !at.starts_with(';') && !at.starts_with('{')) {
    // A declaration with a short name or specializations.
    auto declaration = parse_named_feature_specialization(at);
    if (!declaration.ok()) return declaration.failed();
    // A declaration that consumed nothing leaves the field unset and p in place, so the body
    // reader is the one to judge the text.
    if (declaration.rest().offset > at.offset) {
      p = declaration.rest();
      node.declaration = declaration.take();
    }
  }
  auto body = parse_first_merge_body(p);
  if (!body.ok()) return body.failed();
  node.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(node)));
}

// A qualified-name node (name or feature chain) as a box.
ParseResult<ExprBox> name_node(const ParseInput& input) {
  // Gives a name the same result type as expression_as_value, so that parse_assignment_action can
  // hold either one in a single target variable.
  auto name = parse_qualified_name_node(input);
  if (!name.ok()) return name.failed();
  const ParseInput rest = name.rest();
  return success(rest, ExprBox::from_node(name.take()));
}

// The header readers get these words as stops because the keyword has to be left unread for the
// step that follows the header.
constexpr std::array<std::string_view, 1> assign_stop = {"assign"};
constexpr std::array<std::string_view, 1> terminate_stop = {"terminate"};

}  // namespace

// The lambda binds the keyword, because attempt_with_rollback calls its parser with the input
// alone. The join, merge and decide entries work alike.
ParseResult<Node<ControlNodeDecl>> parse_fork_node(const ParseInput& input) {
  return attempt_with_rollback([](const ParseInput& in) { return parse_control_node(in, "fork"); }, input);
}
ParseResult<Node<ControlNodeDecl>> parse_join_node(const ParseInput& input) {
  return attempt_with_rollback([](const ParseInput& in) { return parse_control_node(in, "join"); }, input);
}
ParseResult<Node<ControlNodeDecl>> parse_merge_node(const ParseInput& input) {
  return attempt_with_rollback([](const ParseInput& in) { return parse_control_node(in, "merge"); }, input);
}
ParseResult<Node<ControlNodeDecl>> parse_decide_node(const ParseInput& input) {
  return attempt_with_rollback([](const ParseInput& in) { return parse_control_node(in, "decide"); }, input);
}

// The word given to keyword_gated has to match the one that the paired parse_ function reads, or
// the gate would let in text which that parser then refuses.
ParseResult<Node<ControlNodeDecl>> try_fork_node(const ParseInput& input) {
  return keyword_gated("fork", parse_fork_node, input);
}
ParseResult<Node<ControlNodeDecl>> try_join_node(const ParseInput& input) {
  return keyword_gated("join", parse_join_node, input);
}
ParseResult<Node<ControlNodeDecl>> try_merge_node(const ParseInput& input) {
  return keyword_gated("merge", parse_merge_node, input);
}
ParseResult<Node<ControlNodeDecl>> try_decide_node(const ParseInput& input) {
  return keyword_gated("decide", parse_decide_node, input);
}

// The parts are read strictly in order, each from the rest of the one before. In "for i in items {
// }" i is the variable, items the sequence and the braces the body. Rollback of the whole action
// is left to try_for_loop_action, so a direct caller has to deal with the records of a failed read
// itself.
ParseResult<Node<ForLoopActionDecl>> parse_for_loop_action(const ParseInput& input) {
  ForLoopActionDecl loop;
  auto header = parse_prefixed_action_header(input);
  if (!header.ok()) return header.failed();
  loop.header = header.take();
  auto keyword = steps::keyword_then_gap(skip_whitespace_and_comments(header.rest()), "for");
  if (!keyword.ok()) return keyword.failed();
  loop.for_keyword = keyword.value();
  const ParseInput variable_start = keyword.rest();
  auto variable = parse_named_feature_specialization(variable_start);
  if (!variable.ok()) return variable.failed();
  loop.variable = variable.take();
  auto in = steps::keyword_then_gap(skip_whitespace_and_comments(variable.rest()), "in");
  if (!in.ok()) return in.failed();
  loop.in_span = in.value();
  auto sequence = attempt_with_rollback(expression_as_value, in.rest());
  if (!sequence.ok()) return sequence.failed();
  loop.sequence = sequence.take();
  auto body = parse_action_loop_body(sequence.rest());
  if (!body.ok()) return body.failed();
  loop.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(loop)));
}

ParseResult<Node<ForLoopActionDecl>> try_for_loop_action(const ParseInput& input) {
  // "action" passes as well, because a header may stand before "for". The same word also opens
  // other actions, so passing this gate promises nothing: the full read can still fail and is then
  // rolled back.
  if (!peek_keyword_after_prefixes(input, "for") && !peek_keyword_after_prefixes(input, "action")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_for_loop_action, input);
}

ParseResult<Node<LoopActionDecl>> try_loop_action(const ParseInput& input) {
  // "while" and "loop" can open the action directly, "action" does so through a header. Other text
  // is turned away before parse_loop_action does any work.
  if (!peek_keyword_after_prefixes(input, "while") && !peek_keyword_after_prefixes(input, "loop") &&
      !peek_keyword_after_prefixes(input, "action")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_loop_action, input);
}

ParseResult<Node<AssignmentActionDecl>> parse_assignment_action(const ParseInput& input) {
  AssignmentActionDecl assignment;
  ParseInput p = skip_whitespace_and_comments(input);
  assignment.then_keyword = optional_then(p);
  auto header = parse_prefixed_action_header_with_stops(p, assign_stop);
  if (!header.ok()) return header.failed();
  assignment.header = header.take();
  auto keyword = steps::keyword_then_gap(skip_whitespace_and_comments(header.rest()), "assign");
  if (!keyword.ok()) return keyword.failed();
  assignment.assign_keyword = keyword.value();
  // Taken after the header and keyword, so that dropping a trial target keeps the records made for
  // those.
  const RecordMark mark = input.context->record_mark();
  auto target = attempt_with_rollback(name_node, keyword.rest());
  // A target reached through an expression ("assign f(x).a := 1;").
  if (!target.ok() || !skip_whitespace_and_comments(target.rest()).starts_with(":=")) {
    // A failed attempt has been rolled back already; a successful one that is being discarded has
    // to be undone by hand.
    if (target.ok()) keyword.rest().context->truncate_records(mark);
    target = expression_as_value(keyword.rest());
  }
  if (!target.ok()) return target.failed();
  assignment.target = target.take();
  const ParseInput op = skip_whitespace_and_comments(target.rest());
  // The name path has passed this test above, but an expression target can end before anything.
  if (!op.starts_with(":=")) return mismatch(op, ParseFailureKind::Literal);
  auto value = attempt_with_rollback(expression_as_value, op.advanced(2));
  if (!value.ok()) return value.failed();
  assignment.value = value.take();
  if (const ParseInput open = skip_whitespace_and_comments(value.rest()); open.starts_with('{')) {
    auto body = parse_action_body_or_semicolon(open);
    if (!body.ok()) return body.failed();
    const ParseInput rest = body.rest();
    assignment.body = body.take();
    // Braces end the action without a ";", so the semicolon becomes a zero-length span at the end
    // of the body. Code that uses this span has to allow for length 0.
    assignment.semicolon = span_between(rest, rest);
    return success(rest, with_span(input, rest, std::move(assignment)));
  }
  auto semicolon = closing_semicolon(value.rest());
  if (!semicolon.ok()) return semicolon.failed();
  assignment.semicolon = semicolon.value();
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(input, rest, std::move(assignment)));
}

ParseResult<Node<AssignmentActionDecl>> try_assign_action(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "assign") && !peek_keyword_after_prefixes(input, "action")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_assignment_action, input);
}

namespace {

// What a terminate action ends with: the occurrence to terminate (when
// `with_target`), then ";" or the action body.
struct TerminateEnd {
  // Empty when no target was asked for, when ";" came at once, or when the text did not read as an
  // expression.
  std::optional<ExprBox> target;
  // A zero-length span at the end of the body when `body` is set.
  Span semicolon;
  std::optional<ActionBody> body;
};

ParseResult<TerminateEnd> terminate_end(const ParseInput& input, bool with_target) {
  TerminateEnd end;
  ParseInput p = input;
  if (const ParseInput at = skip_whitespace_and_comments(p); with_target && !at.starts_with(';')) {
    auto target = expression_as_value(at);
    if (target.is_hard()) return target.failed();
    // A soft failure leaves p unmoved, so the same text then has to start with "{" or ";" or the
    // whole read fails.
    if (target.ok()) {
      p = target.rest();
      end.target = target.take();
    }
  }
  if (skip_whitespace_and_comments(p).starts_with('{')) {
    auto body = parse_action_body(p);
    if (!body.ok()) return body.failed();
    end.semicolon = span_between(body.rest(), body.rest());
    end.body = body.take();
    return success(body.rest(), std::move(end));
  }
  auto semicolon = closing_semicolon(p);
  if (!semicolon.ok()) return semicolon.failed();
  end.semicolon = semicolon.value();
  return success(semicolon.rest(), std::move(end));
}

// Fixes `with_target`, since memoize_failure is given a parser that takes the input alone.
ParseResult<TerminateEnd> terminate_target_and_end(const ParseInput& input) { return terminate_end(input, true); }

}  // namespace

ParseResult<Node<TerminateActionDecl>> parse_terminate_action(const ParseInput& input) {
  TerminateActionDecl terminate;
  ParseInput p = skip_whitespace_and_comments(input);
  terminate.then_keyword = optional_then(p);
  auto header = parse_prefixed_action_header_with_stops(p, terminate_stop);
  if (!header.ok()) return header.failed();
  terminate.header = header.take();
  // Unlike "assign", this word is read without asking for a gap, since ";" or "{" may touch it.
  auto keyword = tag_with_span("terminate", skip_whitespace_and_comments(header.rest()));
  if (!keyword.ok()) return keyword.failed();
  terminate.terminate_keyword = keyword.value();
  p = keyword.rest();
  // Braces right after the keyword are the action's body unless an
  // expression goes on after them ("terminate { } . { };"); a target read
  // that fails there is remembered, so that reading the braces as the body
  // instead costs one more read of them at most.
  const ParseInput at = skip_whitespace_and_comments(p);
  const bool braces = at.starts_with('{');
  // A starting value only; both branches below overwrite it.
  ParseResult<TerminateEnd> end = mismatch(at, ParseFailureKind::Literal);
  if (braces && !braces_begin_node_parameter(at)) {
    end = terminate_end(p, false);
  } else {
    // The address of this static identifies the target read to memoize_failure and stays the same
    // from call to call.
    static const char tag = 0;
    end = memoize_failure(&tag, terminate_target_and_end, p);
    // Without braces there is no second way to read the text, so the failure stands. With them,
    // passing false makes terminate_end skip the target and take "{" as the start of the body.
    if (!end.ok() && braces) end = terminate_end(p, false);
  }
  if (!end.ok()) return end.failed();
  const ParseInput rest = end.rest();
  terminate.target = std::move(end.value().target);
  terminate.semicolon = end.value().semicolon;
  terminate.body = std::move(end.value().body);
  return success(rest, with_span(input, rest, std::move(terminate)));
}

}  // namespace velmar::sysml_parser
