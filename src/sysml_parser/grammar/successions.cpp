// Successions, "then" members and their targets, guarded successions and
// the accept target.

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

using TargetKind = SuccessionTarget::Kind;
using TargetResult = ParseResult<SuccessionTarget>;

// Reads a qualified name and boxes it as an expression, the form in which succession sources and
// targets are stored. The rest is read before the node is moved out.
ParseResult<ExprBox> succession_target_name(const ParseInput& input) {
  auto name = parse_qualified_name_node(input);
  if (!name.ok()) return name.failed();
  const ParseInput rest = name.rest();
  return success(rest, ExprBox::from_node(name.take()));
}

// "succession" blanks [short name] [name] [":" type] [multiplicity].
ParseResult<SuccessionDeclaration> succession_declaration(const ParseInput& input) {
  SuccessionDeclaration declaration;
  auto keyword = steps::keyword_then_gap(input, "succession");
  if (!keyword.ok()) return keyword.failed();
  declaration.keyword = keyword.value();
  auto short_name = parse_short_name(keyword.rest());
  if (!short_name.ok()) return short_name.failed();
  declaration.short_name = short_name.value();
  ParseInput p = skip_whitespace_and_comments(short_name.rest());
  // Tells a typing from ":>", which starts with the same character. It lets "succession : T first
  // a then b" go without a name.
  const bool typing_next = p.starts_with(':') && !p.starts_with(":>");
  // KerML "succession all first a then b" is the sufficient succession of
  // the KerML grammar, not one named "all".
  if (p.context->dialect() == Dialect::KerML && matches_keyword(p.fragment, "all")) {
    // The mismatch makes read_succession roll the declaration back; it then looks for "first"
    // while still standing at "succession", fails, and so declines the whole text.
    return mismatch(p, ParseFailureKind::Literal);
  }
  // A name is required unless the next thing is "first", a multiplicity or a typing. "succession s
  // first a" takes "s" as the name, while "succession first a" has none.
  if (!matches_keyword(p.fragment, "first") && !p.starts_with('[') && !typing_next) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    declaration.name = name.value();
    p = skip_whitespace_and_comments(name.rest());
  }
  // The colon is tested afresh instead of reusing `typing_next`, because `p` may have moved past a
  // name in the meantime, as in "succession s : T".
  if (p.starts_with(':') && !p.starts_with(":>")) {
    const ParseInput at = skip_whitespace_and_comments(p.advanced(1));
    auto type = parse_plain_qualified_name(at);
    if (!type.ok()) return type.failed();
    // The span starts at `at`, behind the colon and its blanks, so it covers the type and not the
    // operator.
    declaration.typing = with_span(at, type.rest(), type.value());
    p = type.rest();
  }
  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  declaration.multiplicity = multiplicity.take();
  return success(multiplicity.rest(), std::move(declaration));
}

// Carries the pieces of a "then" part together, so that read_succession stores them only once the
// whole part has been read and never keeps half of it.
struct ThenPart {
  Span then_keyword;
  std::optional<Node<MultiplicityClause>> multiplicity;
  ExprBox target;
};

// "then" [multiplicity] target.
ParseResult<ThenPart> succession_then_part(const ParseInput& input) {
  ThenPart part;
  auto keyword = tag_with_span("then", skip_whitespace_and_comments(input));
  if (!keyword.ok()) return keyword.failed();
  part.then_keyword = keyword.value();
  auto multiplicity = parse_optional_multiplicity(keyword.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  part.multiplicity = multiplicity.take();
  auto target = succession_target_name(skip_whitespace_and_comments(multiplicity.rest()));
  if (!target.ok()) return target.failed();
  part.target = target.take();
  return success(target.rest(), std::move(part));
}

// Both the declaration in front and the "then" part are optional; "first", the source and the body
// are not. So "first a;" is accepted with an empty target, and "succession s first a then b;"
// fills in everything.
ParseResult<Node<FirstSuccessionDecl>> read_succession(const ParseInput& input) {
  FirstSuccessionDecl succession;
  ParseInput p = skip_whitespace_and_comments(input);
  // On a mismatch `p` stays where it was, so text that begins directly with "first" carries on at
  // the next step. A hard failure ends the rule.
  if (auto declaration = attempt_with_rollback(succession_declaration, p); declaration.ok()) {
    p = declaration.rest();
    succession.declaration = declaration.take();
  } else if (declaration.is_hard()) {
    return declaration.failed();
  }
  auto first = steps::keyword_then_gap(skip_whitespace_and_comments(p), "first");
  if (!first.ok()) return first.failed();
  succession.first_keyword = first.value();
  auto multiplicity = parse_optional_multiplicity(first.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  succession.source_multiplicity = multiplicity.take();
  auto source = succession_target_name(skip_whitespace_and_comments(multiplicity.rest()));
  if (!source.ok()) return source.failed();
  succession.source = source.take();
  p = source.rest();
  if (auto then = attempt_with_rollback(succession_then_part, p); then.ok()) {
    p = then.rest();
    succession.then_keyword = then.value().then_keyword;
    succession.target_multiplicity = std::move(then.value().multiplicity);
    succession.target = std::move(then.value().target);
  } else if (then.is_hard()) {
    return then.failed();
  }
  auto body = parse_first_merge_body(p);
  // A failure of the body is turned into a mismatch even if it was hard, with its position and
  // kind kept. In "first a if g then b;" the body step meets "if", and the text can still be
  // offered to the guarded form.
  if (!body.ok()) return mismatch(body.failure().position, body.failure().kind);
  succession.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(succession)));
}

// Reads the guarded form, "first a if g then b;", with an optional declaration in front. Unlike in
// read_succession, the "if" guard and the "then" target are both required.
ParseResult<Node<TransitionDecl>> read_transition(const ParseInput& input) {
  TransitionDecl transition;
  ParseInput p = skip_whitespace_and_comments(input);
  // The keyword settles it: once "succession" is seen, a failure in the declaration fails the
  // transition instead of being taken as absence.
  if (matches_keyword(p.fragment, "succession")) {
    auto keyword = steps::keyword_then_gap(p, "succession");
    if (!keyword.ok()) return keyword.failed();
    const ParseInput q = skip_whitespace_and_comments(keyword.rest());
    // With "first", ":" or "[" next there is no name, so the specialization is read with an empty
    // identification. Here ":" also covers ":>", so a nameless declaration may begin with a
    // subsetting.
    auto specialization = matches_keyword(q.fragment, "first") || q.starts_with(':') || q.starts_with('[')
                              ? parse_feature_specialization_node(q, q, Identification{})
                              : parse_named_feature_specialization(q);
    if (!specialization.ok()) return specialization.failed();
    p = specialization.rest();
    transition.declaration = TransitionDeclaration{keyword.value(), specialization.take()};
  }
  auto first = steps::keyword_then_gap(skip_whitespace_and_comments(p), "first");
  if (!first.ok()) return first.failed();
  transition.first_keyword = first.value();
  const ParseInput source_at = skip_whitespace_and_comments(first.rest());
  auto source = parse_dotted_qualified_name(source_at);
  if (!source.ok()) return source.failed();
  transition.source = with_span(source_at, source.rest(), source.value());
  // This word separates the guarded form from the plain one, as both may begin with the same text
  // up to the end of the source.
  auto if_keyword = steps::keyword_then_gap(skip_whitespace_and_comments(source.rest()), "if");
  if (!if_keyword.ok()) return if_keyword.failed();
  transition.if_span = if_keyword.value();
  auto guard = attempt_with_rollback(expression_as_value, if_keyword.rest());
  if (!guard.ok()) return guard.failed();
  transition.guard = guard.take();
  auto then = steps::keyword_then_gap(skip_whitespace_and_comments(guard.rest()), "then");
  if (!then.ok()) return then.failed();
  transition.then_span = then.value();
  // The target is read as a references clause, which gives a connector end, whereas the plain
  // succession stores its target as a boxed name.
  auto target = parse_references_clause(then.rest());
  if (!target.ok()) return target.failed();
  transition.target = Box<Node<ConnectorEndDecl>>(target.take());
  auto body = parse_body_or_semicolon(target.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  transition.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(transition)));
}

// Turns the result of one specific rule into a target of the given kind. Failures pass through
// unchanged, so a hard one stays hard and parse_succession_target can stop on it.
template <class T>
TargetResult target_of(ParseResult<Node<T>> result, TargetKind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  SuccessionTarget target;
  target.kind = kind;
  target.value = Box<Node<T>>(result.take());
  return success(rest, std::move(target));
}

// "perform" "action" after an optional "abstract" or "variation".
ParseResult<Node<PerformActionDecl>> perform_action_declaration(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  // At most one of the two words is skipped: the loop ends at the first match. If no blank follows
  // the word, `p` stays on it and the test for "perform" below fails.
  for (const std::string_view word : {std::string_view("abstract"), std::string_view("variation")}) {
    if (matches_keyword(p.fragment, word)) {
      if (auto blanks = whitespace1(p.advanced(word.size())); blanks.ok()) p = blanks.rest();
      break;
    }
  }
  // Advancing by 7 steps over "perform". Both words must be present, so "perform a;" is a mismatch
  // here and is left to the more general "perform" alternative.
  if (!matches_keyword(p.fragment, "perform") ||
      !matches_keyword(skip_whitespace_and_comments(p.advanced(7)).fragment, "action")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // Parsing starts again from `input`, not from `p`: the steps above only look ahead, and the
  // skipped "abstract" or "variation" still has to be read by the rule itself.
  return attempt_with_rollback(parse_perform_action_usage, input);
}

// A reference target: [multiplicity] [name "references"] a qualified name
// or feature chain, then ";" or a body.
TargetResult reference_target(const ParseInput& input) {
  ReferenceTarget reference;
  ParseInput p = skip_whitespace_and_comments(input);
  if (p.starts_with('[')) {
    auto multiplicity = parse_multiplicity(p);
    if (!multiplicity.ok()) return multiplicity.failed();
    reference.multiplicity = multiplicity.take();
    p = skip_whitespace_and_comments(multiplicity.rest());
  }
  // A keyword begins a member of its own, which "then" (and the source
  // multiplicity) lead to ("then [*] loop { } until c;", "then constraint
  // { }").
  if (is_reserved_name(p)) return mismatch(p, ParseFailureKind::Literal);
  // The name is read on trial, and `p` moves only if "references" or "::>" follows. In "e
  // references a.b;" the end name is "e" and reading goes on at "a.b"; in "a;" no operator
  // follows, so "a" is read again below as the target.
  if (auto end_name = parse_name(p); end_name.ok()) {
    const ParseInput q = skip_whitespace_and_comments(end_name.rest());
    std::optional<ParseInput> after;
    if (matches_keyword(q.fragment, "references")) {
      // Advancing by 10 steps over "references", which needs a blank behind it to count as the
      // operator; the symbol form "::>" needs none.
      if (auto gap = whitespace1(q.advanced(10)); gap.ok()) after = gap.rest();
    } else if (q.starts_with("::>")) {
      after = q.advanced(3);
    }
    if (after) {
      reference.end_name = end_name.value();
      p = skip_whitespace_and_comments(*after);
    }
  }
  // A usage kind word names no target: "then requirement { }" is a usage
  // after "then".
  if (p.context->dialect() == Dialect::SysML && starts_with_usage_keyword(p)) {
    return mismatch(p, ParseFailureKind::Identifier);
  }
  auto name = succession_target_name(p);
  if (!name.ok()) return name.failed();
  reference.name = name.take();
  ParseInput rest = name.rest();
  // The target must be closed by ";" or by a body. When neither is there, the failure returned is
  // that of the missing semicolon, since the body rule is tried only when "{" comes next.
  if (auto semicolon = tag_with_span(";", skip_whitespace_and_comments(rest)); semicolon.ok()) {
    reference.semicolon = semicolon.value();
    rest = semicolon.rest();
  } else {
    if (!skip_whitespace_and_comments(rest).starts_with('{')) return semicolon.failed();
    auto body = parse_body_or_semicolon(rest, BodyKindId::Definition);
    if (!body.ok()) return body.failed();
    rest = body.rest();
    reference.body = body.take();
  }
  SuccessionTarget target;
  target.kind = TargetKind::Reference;
  target.value = std::move(reference);
  return success(rest, std::move(target));
}

}  // namespace

// Runs the reader with rollback, but without looking at the first word; try_succession does that
// before it comes here.
ParseResult<Node<FirstSuccessionDecl>> parse_succession_usage(const ParseInput& input) {
  return attempt_with_rollback(read_succession, input);
}

// Looks at the first word before trying the full rule, so text that begins with neither "first"
// nor "succession" is declined cheaply.
ParseResult<Node<FirstSuccessionDecl>> try_succession(const ParseInput& input) {
  const std::string_view t = skip_whitespace_and_comments(input).fragment;
  if (!matches_keyword(t, "first") && !matches_keyword(t, "succession")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return parse_succession_usage(input);
}

ParseResult<Node<FirstSuccessionDecl>> parse_first_succession(const ParseInput& input) { return try_succession(input); }

ParseResult<Node<TransitionDecl>> parse_transition_usage(const ParseInput& input) {
  return attempt_with_rollback(read_transition, input);
}

// The gate admits the same two words as try_succession, so passing it does not mean the text is
// guarded; read_transition finds that out when it reaches "if".
ParseResult<Node<TransitionDecl>> try_guarded_succession(const ParseInput& input) {
  const std::string_view t = skip_whitespace_and_comments(input).fragment;
  if (!matches_keyword(t, "first") && !matches_keyword(t, "succession")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return parse_transition_usage(input);
}

// Reads "accept", a payload and at least one ";". A different ending gives a mismatch rather than
// a hard failure, so parse_succession_target can go on to its later alternatives.
ParseResult<Node<AcceptActionDecl>> parse_accept_action_node(const ParseInput& input) {
  const ParseInput keyword = skip_whitespace_and_comments(input);
  if (!matches_keyword(keyword.fragment, "accept")) return mismatch(input, ParseFailureKind::Literal);
  // 6 is the length of "accept". The payload starts directly behind the word, and its span is
  // measured from there.
  const ParseInput after = keyword.advanced(6);
  auto payload = attempt_with_rollback(accept_parameter_part_for_action_usage, after);
  if (!payload.ok()) return payload.failed();
  const ParseInput p = skip_whitespace_and_comments(payload.rest());
  if (!p.starts_with(';')) return mismatch(p, ParseFailureKind::Literal);
  // One or more ";", all taken.
  ParseInput end = p.advanced(1);
  // `end` moves only past a semicolon and not past the blanks behind it. For "accept x; ; y" it
  // stops right after the second ";", leaving " y" for the next rule.
  for (ParseInput q = skip_whitespace_and_comments(end); q.starts_with(';'); q = skip_whitespace_and_comments(end)) {
    end = q.advanced(1);
  }
  // The recorded semicolon is the first one alone, although the node itself stretches over all
  // that were taken.
  AcceptActionDecl accept{span_between(keyword, after), with_span(after, payload.rest(), payload.take()),
                          span_between(p, p.advanced(1))};
  return success(end, with_span(input, end, std::move(accept)));
}

// Reads the connecting word and the blanks behind it, leaves the target to
// parse_succession_target, and then writes the word and the source multiplicity into the returned
// target.
ParseResult<Node<SuccessionTarget>> parse_then_succession(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // "[m] then target" (the multiplicity of the source), "then target", and
  // "else target" after a guarded succession.
  std::optional<Node<MultiplicityClause>> multiplicity;
  ParseInput at = start;
  if (start.starts_with('[')) {
    auto source = parse_optional_multiplicity(start);
    if (!source.ok()) return source.failed();
    multiplicity = source.take();
    at = skip_whitespace_and_comments(source.rest());
  }
  bool is_else = false;
  auto then = tag_with_span("then", at);
  // "else" is considered only without a leading multiplicity. With "[2] else x" the failed "then"
  // stands and its failure is returned.
  if (!then.ok() && !multiplicity && matches_keyword(at.fragment, "else")) {
    then = tag_with_span("else", at);
    is_else = true;
  }
  if (!then.ok()) return then.failed();
  // The required blank also makes the tag a whole word: a longer word that merely begins with
  // "then" is refused here.
  auto gap = whitespace1(then.rest());
  if (!gap.ok()) return gap.failed();
  auto target = parse_succession_target(gap.rest());
  if (!target.ok()) return target.failed();
  // One of the two keyword spans is filled in, which is how the two forms stay distinguishable in
  // the tree. This must happen before the target is moved into its node below.
  if (is_else) {
    target.value().else_keyword = then.value();
  } else {
    target.value().then_keyword = then.value();
  }
  target.value().source_multiplicity = std::move(multiplicity);
  const ParseInput rest = target.rest();
  return success(rest, with_span(input, rest, target.take()));
}

// Tries the alternatives in a fixed order and returns the first that succeeds or fails hard; a
// mismatch alone lets the search continue. Specific keywords come before general forms, so the
// order is part of the grammar.
ParseResult<SuccessionTarget> parse_succession_target(const ParseInput& input) {
  TargetResult last = mismatch(input, ParseFailureKind::Alternative);
  // Records each result in `last` and says whether to stop. The outcome is worked out before the
  // result is moved, since it should not be queried afterwards.
  const auto attempt = [&](TargetResult r) {
    const bool done = r.ok() || r.is_hard();
    last = std::move(r);
    return done;
  };
  if (attempt(target_of(try_merge_node(input), TargetKind::Merge))) return last;
  if (attempt(target_of(try_fork_node(input), TargetKind::Fork))) return last;
  if (attempt(target_of(try_decide_node(input), TargetKind::Decide))) return last;
  if (attempt(target_of(try_join_node(input), TargetKind::Join))) return last;
  if (attempt(target_of(parse_accept_action_node(input), TargetKind::Accept))) return last;
  if (attempt(target_of(try_send_action(input), TargetKind::Send))) return last;
  if (attempt(target_of(perform_action_declaration(input), TargetKind::PerformAction))) return last;
  // Takes the "perform" forms that the stricter rule above declined because "action" did not
  // follow.
  if (attempt(target_of(keyword_gated("perform", parse_perform_action_usage, input), TargetKind::PerformAction))) {
    return last;
  }
  {
    auto loop = try_loop_action(input);
    // The kind depends on the form of the loop, so it is chosen before the result is moved into
    // target_of. For a failed result the kind does not matter, because target_of returns the
    // failure.
    const TargetKind kind = loop.ok() && loop.value().payload.form == LoopActionDecl::Form::While
                                ? TargetKind::WhileLoop
                                : TargetKind::Loop;
    if (attempt(target_of(std::move(loop), kind))) return last;
  }
  if (attempt(target_of(try_for_loop_action(input), TargetKind::ForLoop))) return last;
  // "action n if c { }": an if node with its declaration.
  if (matches_keyword(skip_whitespace_and_comments(input).fragment, "action")) {
    if (attempt(target_of(if_action_as_target(input), TargetKind::If))) return last;
  }
  if (attempt(target_of(attempt_with_rollback(parse_action_usage, input), TargetKind::ActionUsage))) return last;
  {
    const ParseInput p = skip_whitespace_and_comments(input);
    // The blank after the two characters makes "if" a whole word, so a target named "iffy" is not
    // taken for a condition and goes on to the reference rule.
    if (p.starts_with("if") && whitespace1(p.advanced(2)).ok()) {
      if (attempt(target_of(if_action_as_target(input), TargetKind::If))) return last;
    }
  }
  // A bare name is the least specific form, so it comes last. Whatever it gives is returned, which
  // means that when nothing matched, the caller sees the failure of the reference rule and not
  // those of the earlier alternatives.
  attempt(attempt_with_rollback(reference_target, input));
  return last;
}

// Wraps a target as a node without reading any keyword: the input must already stand behind
// "else", and neither keyword span is set here.
ParseResult<Node<SuccessionTarget>> else_target_node(const ParseInput& input) {
  auto target = parse_succession_target(input);
  if (!target.ok()) return target.failed();
  const ParseInput rest = target.rest();
  return success(rest, with_span(input, rest, target.take()));
}

}  // namespace velmar::sysml_parser
