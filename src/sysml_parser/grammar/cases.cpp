// The members of use case bodies (the bodies of every case declaration):
// include, actor, objective, return and ref case members, the result
// expression, the use case body recovery and the member dispatch; the
// package-level actor member and the return reference body.

#include <algorithm>
#include <array>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {
namespace {

using UseCaseMember = UseCaseBodyElement;
using UseCaseMemberResult = ParseResult<Node<UseCaseMember>>;

// Wraps whatever node the rule yields as a use case body member, so a row of the dispatch table
// can stay a single call. Both the rule and the wrapper get the same start position.
template <class Rule>
UseCaseMemberResult use_case_rolled(const ParseInput& start, Rule&& rule) {
  return steps::as_member<UseCaseMember>(start, attempt_with_rollback(rule, start));
}

// The keyword variant of use_case_rolled: keyword_gated gets the word together with the rule, so
// the rule is tied to that word and a row needs no lookahead of its own.
template <class Rule>
UseCaseMemberResult gated(const ParseInput& start, std::string_view keyword, Rule&& rule) {
  return steps::as_member<UseCaseMember>(start, keyword_gated(keyword, rule, start));
}

// Use case, verification and plain case usages share the node type CaseUsageDecl, so the node
// alone cannot tell a later reader which keyword introduced it. The kind is therefore stamped on
// the wrapped member, and only after a match, because a failed result has no payload to write to.
UseCaseMemberResult case_member(const ParseInput& start, ParseResult<Node<CaseUsageDecl>> usage, UseCaseMember::CaseKind kind) {
  auto member = steps::as_member<UseCaseMember>(start, std::move(usage));
  if (member.ok()) member.value().payload.case_kind = kind;
  return member;
}

// The member of an action body when one of these words follows the prefixes.
constexpr std::array<std::string_view, 13> action_keywords = {
    "accept", "decide", "exhibit", "fork", "if", "item", "join", "loop", "merge", "send", "state", "terminate", "while"};

bool peek_any_after_prefixes(const ParseInput& at, std::span<const std::string_view> words) {
  for (const std::string_view word : words) {
    // Every word is peeked from the same position and nothing is consumed, so the order of the
    // words does not affect the answer.
    if (peek_keyword_after_prefixes(at, word)) return true;
  }
  return false;
}

// Whether a direction keyword (after an optional visibility) begins the member.
bool starts_with_direction(const ParseInput& at) {
  // Works on a copy of the position. The caller's rule starts again at the original position and
  // must read the visibility itself, so `private in x` answers true without using up "private".
  ParseInput p = at;
  if (auto visibility = parse_optional_visibility(p); visibility.ok()) p = visibility.rest();
  return starts_with_any_keyword(p.fragment, {"in", "out", "inout"});
}

// Bridges to the action body grammar. The dispatch calls this at several points: before the table
// for certain keywords, inside some rows, and near the end as a catch-all. A change here affects
// all of them.
UseCaseMemberResult action_member(const ParseInput& at) {
  return steps::as_member<UseCaseMember>(at, attempt_with_rollback(parse_action_body_element, at));
}

// `then include ...`.
ParseResult<Node<ThenIncludeDecl>> parse_then_include_use_case(const ParseInput& input) {
  auto then = tag_with_span("then", skip_whitespace_and_comments(input));
  if (!then.ok()) return then.failed();
  auto blanks = whitespace1(then.rest());
  if (!blanks.ok()) return blanks.failed();
  // Only looks at the next word. parse_include_use_case reads "include" itself, so it has to start
  // at the same position, in front of the word.
  if (!steps::next_word_is(blanks.rest(), "include")) return mismatch(blanks.rest(), ParseFailureKind::Literal);
  auto include = attempt_with_rollback(parse_include_use_case, blanks.rest());
  if (!include.ok()) return include.failed();
  const ParseInput rest = include.rest();
  return success(rest, with_span(input, rest, ThenIncludeDecl{include.take()}));
}

// `then use case <name> ...`: the usage must be named.
ParseResult<Node<ThenUseCaseDecl>> parse_then_use_case_usage(const ParseInput& input) {
  auto then = tag_with_span("then", skip_whitespace_and_comments(input));
  if (!then.ok()) return then.failed();
  auto blanks = whitespace1(then.rest());
  if (!blanks.ok()) return blanks.failed();
  // The inner usage node starts here, after "then", while the outer node starts at the input. For
  // `then use case Pay;` the usage spans `use case Pay;` and the wrapper also covers "then".
  const ParseInput usage_start = blanks.rest();
  const ParseInput use = skip_whitespace_and_comments(usage_start);
  auto use_keyword = steps::literal_then_blanks(use, "use");
  if (!use_keyword.ok()) return mismatch(use, ParseFailureKind::Literal);
  auto case_keyword = steps::literal_then_blanks(use_keyword.rest(), "case");
  // Reports the mismatch at "use" and not at the word after it, so both keywords count as one
  // unit.
  if (!case_keyword.ok()) return mismatch(use, ParseFailureKind::Literal);
  // A probe only: the name it reads is dropped, and the tail below starts again from the same
  // position and reads it once more. In `then use case Pay;` both start at "Pay". The probe is
  // what turns away a usage without a name, so removing it would leave that decision to
  // parse_case_tail.
  auto name = parse_name(case_keyword.rest());
  if (!name.ok()) return name.failed();
  // "abstract" and a visibility are not read in this form, so the tail gets false and an empty
  // prefix.
  auto tail = parse_case_tail(case_keyword.rest(), false, MemberPrefix{});
  if (!tail.ok()) return tail.failed();
  const ParseInput rest = tail.rest();
  Node<CaseUsageDecl> usage = with_span(usage_start, rest, tail.take());
  return success(rest, with_span(input, rest, ThenUseCaseDecl{std::move(usage)}));
}

// The words that never begin a result expression.
constexpr std::array<std::string_view, 20> member_words = {
    "in",     "out",     "inout",   "return", "calc",   "requirement", "attribute", "part",    "private", "protected",
    "public", "action",  "analysis", "for",   "assign", "perform",     "subject",   "actor",   "objective", "flow"};

// An expression standing last in the body; followed by ";" it is kept as a
// recovered member that reports the ";".
UseCaseMemberResult try_result_expression_member(const ParseInput& w) {
  // A result expression may have a visibility of its own.
  auto visibility = parse_optional_visibility(w);
  // Without a visibility the start stays at w. With one, the word test and the expression both
  // begin behind it.
  const ParseInput at = visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : w;
  // The test comes after the visibility, so `private part x` is turned away because of "part". It
  // is a mismatch and not a failure, which lets the dispatch go on to its remaining rows.
  if (starts_with_any_keyword(at.fragment, member_words)) return mismatch(w, ParseFailureKind::Literal);
  auto expression = expression_as_value(at);
  if (!expression.ok()) return expression.failed();
  const ParseInput after = skip_whitespace_and_comments(expression.rest());
  // The closing brace is only looked at. The member ends at expression.rest(), so for `a + b }`
  // the blank and the brace stay unread for whoever parses the body. End of input counts as an end
  // of the body here too.
  if (after.empty() || after.starts_with('}')) {
    const ParseInput rest = expression.rest();
    return success(rest, with_span(w, rest, UseCaseMember{Node<ExpressionMemberDecl>{
                                                 ExpressionMemberDecl{expression.take(), visibility.value()},
                                                 span_between(w, rest)}}));
  }
  // Any other text after the expression means that it was not the last thing in the body, so the
  // whole attempt is dropped, including the expression already read.
  if (!after.starts_with(';')) return mismatch(w, ParseFailureKind::Literal);
  // The semicolon is consumed, so parsing resumes behind it. For `a + b;` the record's span covers
  // just the ";", while the member's span runs from the start of the expression, or its
  // visibility, through the ";". The parsed expression itself is not stored in the recovered
  // member.
  const ParseInput rest = after.advanced(1);
  RecoveryRecord record;
  record.span = span_between(after, rest);
  record.message = "a result expression must not end with a semicolon";
  record.code = std::string(codes::result_expression_semicolon);
  record.expected = "a result expression without a semicolon";
  record.found = ";";
  record.hint = "Remove the semicolon after the result expression.";
  return success(rest, with_span(w, rest, UseCaseMember{Box<RecoveredMember>(with_span(w, rest, std::move(record)))}));
}

// The codes whose members the body's own recovery handles unless a ":>>"
// follows somewhere later in the text.
constexpr std::array<std::string_view, 6> deferred_codes = {
    codes::missing_type_reference,        codes::malformed_annotation_head,
    codes::unexpected_keyword_in_scope,   codes::unsupported_annotation_syntax,
    codes::unrecognized_declaration_in_scope, codes::missing_expression_after_operator};

// Last row of the dispatch. It either turns the unreadable text into a recovered member, which
// counts as a match, or returns a mismatch that becomes the result of the whole dispatch.
UseCaseMemberResult recover_use_case_body_element(const ParseInput& input) {
  const ParseInput w = skip_whitespace_and_comments(input);
  const BodyKind& kind = body_kind(BodyKindId::UseCase);
  const bool redefinition_follows = w.context->redefines_operator_at_or_after(w.offset);
  // The diagnosis is made here for its code alone, which decides who recovers. The record that is
  // kept comes from recover_member below, once the end of the skipped text is known.
  const std::string code = diagnose_member_failure(w, w, kind).code;
  // A "#" member the body cannot read gets the body's own code.
  const bool deferred = std::find(deferred_codes.begin(), deferred_codes.end(), code) != deferred_codes.end() ||
                        (code == kind.recovery_code && w.starts_with('#'));
  // Both conditions are needed: a deferred code is still recovered here when a redefinition
  // operator follows, and any other code is recovered here regardless of the operator.
  if (deferred && !redefinition_follows) return mismatch(w, ParseFailureKind::Alternative);
  auto skipped = skip_balanced_body(w);
  if (!skipped.ok()) return skipped.failed();
  // Demands progress. If skipping moved no further than the blanks, a match would be a member
  // without text, and a caller looping over members would meet the same offset again.
  if (skipped.rest().offset == skip_whitespace_and_comments(w).offset) {
    return mismatch(w, ParseFailureKind::Alternative);
  }
  const ParseInput end = skipped.rest();
  return success(end, with_span(w, end, UseCaseMember{Box<RecoveredMember>(recover_member(w, end, kind))}));
}

}  // namespace

// ---- use case definitions and usages ----

ParseResult<Node<CaseDefinitionDecl>> parse_use_case_definition(const ParseInput& input) {
  // Looked up on the first call and reused by later ones. The result is dereferenced without a
  // test, so the header configuration must keep an entry for "use".
  static const DefinitionHeaderConfig config = *definition_header_config("use");
  return parse_header_then_body<CaseDefinitionDecl>(input, config, parse_case_body);
}

ParseResult<Node<CaseUsageDecl>> parse_use_case_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  ParseInput cursor = visibility.rest();
  bool is_abstract = false;
  bool is_variation = false;
  // At most one of the two words is read. After `abstract variation use case x;` the cursor stands
  // at "variation", the test for "use" does not match, and the rule ends in a mismatch.
  if (auto word = steps::literal_then_blanks(cursor, "abstract"); word.ok()) {
    is_abstract = true;
    cursor = word.rest();
  } else if (auto variation = steps::literal_then_blanks(cursor, "variation"); variation.ok()) {
    is_variation = true;
    cursor = variation.rest();
  }
  auto use = steps::literal_then_blanks(cursor, "use");
  if (!use.ok()) return mismatch(cursor, ParseFailureKind::Literal);
  // "case" is tested as a word without asking for blanks behind it, so `use case;` and `use case{`
  // get through to the tail. The 4 characters skipped below are the length of "case".
  if (!steps::at_word(use.rest(), "case")) return mismatch(use.rest(), ParseFailureKind::Literal);
  const MemberPrefix prefix{visibility.value().span, 1, visibility.value().visibility};
  auto tail = parse_case_tail(use.rest().advanced(4), is_abstract, prefix);
  if (!tail.ok()) return tail.failed();
  CaseUsageDecl usage = tail.take();
  // parse_case_tail takes the abstract flag as an argument but is given nothing about "variation",
  // so that flag has to be set on the finished declaration.
  usage.is_variation = is_variation;
  return success(tail.rest(), with_span(input, tail.rest(), std::move(usage)));
}

// Adds nothing to the rule it calls. The dispatch uses it under this name and then tags the member
// with CaseKind::UseCase.
ParseResult<Node<CaseUsageDecl>> use_case_usage_as_member(const ParseInput& input) {
  return parse_use_case_usage(input);
}

// ---- include, actor, objective, ref and return members ----

ParseResult<Node<IncludeUseCaseDecl>> parse_include_use_case(const ParseInput& input) {
  // Two forms share this rule. `include use case pay : Payment;` declares a use case in place and
  // fills declaration; `include shop.pay [2];` points to an existing one and fills target and
  // multiplicity. Code that reads the node should test which of the two is present.
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "include");
  if (!keyword.ok()) return keyword.failed();
  IncludeUseCaseDecl include;
  ParseInput p = keyword.rest();
  // Any failure to read the keywords selects the reference form, so this test must come first:
  // otherwise "use" could be taken for the start of a target name.
  if (auto words = parse_use_case_keywords(p); words.ok()) {
    include.use_case_keywords = words.value();
    const ParseInput start = skip_whitespace_and_comments(words.rest());
    auto identification = parse_identification(start);
    if (!identification.ok()) return identification.failed();
    // The specialization is parsed with both the start and the end of the identification, so the
    // declaration node can begin at the name and not at the first clause behind it.
    auto declaration = parse_feature_specialization_node(start, identification.rest(), identification.take());
    if (!declaration.ok()) return declaration.failed();
    include.declaration = declaration.take();
    p = declaration.rest();
  } else {
    // Dots are allowed so that a target can be reached through a chain of features, as in
    // `shop.pay`.
    auto target = parse_qualified_name(p, QualifiedNameOptions{.allow_dot = true});
    if (!target.ok()) return target.failed();
    include.target = target.value();
    auto multiplicity = parse_optional_multiplicity(target.rest());
    if (!multiplicity.ok()) return multiplicity.failed();
    include.multiplicity = std::move(multiplicity.value());
    p = multiplicity.rest();
  }
  auto body = parse_case_body(p);
  if (!body.ok()) return body.failed();
  include.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(include)));
}

ParseResult<Node<IncludeUseCaseDecl>> include_use_case_as_member(const ParseInput& input) {
  // Checks the word before the attempt, so a member that does not start with "include" costs one
  // lookahead and gives a plain mismatch.
  if (!steps::next_word_is(input, "include")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_include_use_case, input);
}

// The short form: a short name, a name and a semicolon. `actor <u> User;` matches, while `actor u
// : User;` stops at the colon because a semicolon is required there. Types, multiplicities and
// values are the business of parse_actor_usage.
ParseResult<Node<ActorMemberDecl>> parse_actor_member(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(input, "actor");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  auto semicolon = parse_semicolon(identification.rest());
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), ActorMemberDecl{identification.take()}));
}

ParseResult<Node<ActorUsageDecl>> parse_actor_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  ActorUsageDecl actor;
  // The visibility rule also succeeds when no keyword is written, so the optional inside it must
  // be tested before it is dereferenced.
  if (visibility.value().visibility) {
    actor.visibility = VisibilityKeyword{*visibility.value().visibility, visibility.value().span};
  }
  auto keyword = tag_with_span("actor", skip_whitespace_and_comments(visibility.rest()));
  if (!keyword.ok()) return keyword.failed();
  // "redefines" is passed as a stop word so that it is not read as the actor's name. `actor
  // redefines user;` leaves the name empty and hands the word to the clause below.
  auto identification = parse_identification_with_stops(keyword.rest(), {"redefines"});
  if (!identification.ok()) return identification.failed();
  actor.short_name = identification.value().short_name;
  actor.name = identification.value().name;
  auto redefines = parse_redefinition_clause(identification.rest());
  if (!redefines.ok()) return redefines.failed();
  actor.redefines = std::move(redefines.value());
  ParseInput p = redefines.rest();
  const ParseInput colon = skip_whitespace_and_comments(p);
  // A "::" belongs to a qualified name and must not be taken for a typing colon. If no type name
  // follows a single colon, p stays in front of it and the next clauses see the colon again; only
  // a hard failure ends the rule here.
  if (colon.starts_with(':') && !colon.starts_with("::")) {
    auto type = parse_plain_qualified_name(skip_whitespace_and_comments(colon.advanced(1)));
    if (type.is_hard()) return type.failed();
    if (type.ok()) {
      actor.type = type.value();
      p = type.rest();
    }
  }
  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  actor.multiplicity = std::move(multiplicity.value());
  p = multiplicity.rest();
  // The redefinition may stand before the type or after the multiplicity, but only once. `actor a
  // redefines b : T;` is caught above and `actor a : T redefines b;` here. When the first place
  // was used, a second clause is left unread and the required semicolon fails on it.
  if (!actor.redefines) {
    auto later = parse_redefinition_clause(p);
    if (!later.ok()) return later.failed();
    actor.redefines = std::move(later.value());
    p = later.rest();
  }
  // The value is optional, so a mismatch just means there is none and p keeps its place. A hard
  // failure must be passed on, or a broken value would be reported as a missing semicolon.
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    actor.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto semicolon = parse_semicolon(p);
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), std::move(actor)));
}

ParseResult<Node<ObjectiveRequirementDecl>> parse_objective_requirement_member(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  std::optional<VisibilityKeyword> visibility;
  // Tries the words in turn and stops at the first hit. A word counts only with blanks behind it,
  // so a longer name that merely begins with "private" leaves p untouched and the search goes on.
  for (const auto& [word, value] : {std::pair{"private", Visibility::Private},
                                    std::pair{"protected", Visibility::Protected}, std::pair{"public", Visibility::Public}}) {
    auto keyword = tag_with_span(word, p);
    if (!keyword.ok()) continue;
    auto blanks = whitespace1(keyword.rest());
    if (!blanks.ok()) continue;
    visibility = VisibilityKeyword{value, keyword.value()};
    p = blanks.rest();
    break;
  }
  if (!steps::at_word(p, "objective")) return mismatch(p, ParseFailureKind::Literal);
  // Skips the 9 characters of "objective". Everything after the keyword is read as a requirement,
  // so an objective accepts what parse_requirement_tail accepts.
  auto tail = parse_requirement_tail(p.advanced(9), false);
  if (!tail.ok()) return tail.failed();
  const ParseInput rest = tail.rest();
  // The requirement gets the same span as the objective around it, keyword and visibility
  // included.
  Node<RequirementUsageDecl> requirement = with_span(input, rest, tail.take());
  return success(rest, with_span(input, rest, ObjectiveRequirementDecl{std::move(requirement), visibility}));
}

ParseResult<Node<RefCaseRedefinitionDecl>> parse_ref_case_redefinition(const ParseInput& input) {
  auto ref = tag_with_span("ref", skip_whitespace_and_comments(input));
  if (!ref.ok()) return ref.failed();
  auto op = tag_with_span(":>>", skip_whitespace_and_comments(ref.rest()));
  if (!op.ok()) return op.failed();
  auto target = parse_plain_qualified_name(op.rest());
  if (!target.ok()) return target.failed();
  // Blanks are skipped before the body so that the body node starts at its first character and not
  // right behind the target name.
  const ParseInput body_start = skip_whitespace_and_comments(target.rest());
  auto body = parse_case_body(body_start);
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  RefCaseRedefinitionDecl redefinition{target.value(), with_span(body_start, rest, body.take())};
  return success(rest, with_span(input, rest, std::move(redefinition)));
}

ParseResult<Node<ReturnParameterDecl>> parse_return_parameter(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "return");
  if (!keyword.ok()) return keyword.failed();
  ParseInput p = skip_whitespace_and_comments(keyword.rest());
  // `return ref ...` belongs to parse_return_member. Without this test "ref" could be read as the
  // parameter's name, and the later table row would not get its turn.
  if (steps::at_word(p, "ref")) return mismatch(p, ParseFailureKind::Literal);
  ReturnParameterDecl parameter;
  // The skipped lengths, 9 and 4, are those of "attribute" and "part". With neither word the kind
  // keeps the default of ReturnParameterDecl.
  if (steps::at_word(p, "attribute")) {
    parameter.kind = ReturnParameterKind::Attribute;
    p = skip_whitespace_and_comments(p.advanced(9));
  } else if (steps::at_word(p, "part")) {
    parameter.kind = ReturnParameterKind::Part;
    p = skip_whitespace_and_comments(p.advanced(4));
  }
  // Three openings are told apart. `return :>> r;` stores the redefined feature, `return : Real;`
  // has no name and goes straight to the type, and anything else must begin with a name. A leading
  // ":>" falls under the last case, so a subsetting needs a name in front of it.
  if (p.starts_with(":>>")) {
    auto redefined = parse_plain_qualified_name(p.advanced(3));
    if (!redefined.ok()) return redefined.failed();
    parameter.redefined_feature = redefined.value();
    p = redefined.rest();
  } else if (!(p.starts_with(':') && !p.starts_with(":>"))) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    parameter.name = name.value();
    p = name.rest();
  }
  const ParseInput type_at = skip_whitespace_and_comments(p);
  // ":>>" has to be ruled out first because it also begins with ":" and ":>"; it is left to the
  // redefinition clause below. For `return x :> y;` the subsetting flag is set, 2 characters are
  // skipped and y becomes the type reference. For `return x : T;` 1 character is skipped.
  if (!type_at.starts_with(":>>") && type_at.starts_with(':') && !type_at.starts_with("::")) {
    parameter.is_subsetting = type_at.starts_with(":>");
    auto type = parse_plain_qualified_name(type_at.advanced(parameter.is_subsetting ? 2 : 1));
    if (!type.ok()) return type.failed();
    parameter.type_reference = type.value();
    p = type.rest();
  }
  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  parameter.multiplicity = std::move(multiplicity.value());
  auto redefines = parse_redefinition_clause(multiplicity.rest());
  if (!redefines.ok()) return redefines.failed();
  parameter.redefines = std::move(redefines.value());
  p = redefines.rest();
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    parameter.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto semicolon = parse_semicolon(p);
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), std::move(parameter)));
}

ParseResult<Node<ReturnMemberDecl>> parse_return_member(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "return");
  if (!keyword.ok()) return keyword.failed();
  // The word "ref" is required here, which makes this rule the counterpart of
  // parse_return_parameter: for one input at most one of the two can match.
  auto ref = steps::literal_then_blanks(keyword.rest(), "ref");
  if (!ref.ok()) return ref.failed();
  auto identification = parse_identification(ref.rest());
  if (!identification.ok()) return identification.failed();
  ReturnMemberDecl member;
  member.short_name = identification.value().short_name;
  member.name = identification.value().name;
  auto multiplicity = parse_optional_multiplicity(identification.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  member.multiplicity = std::move(multiplicity.value());
  const ParseInput body_start = skip_whitespace_and_comments(multiplicity.rest());
  auto body = parse_return_ref_body(body_start);
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  // The body is stored as a node of its own, with a span that leaves out the blanks before it.
  member.body = with_span(body_start, rest, body.take());
  return success(rest, with_span(input, rest, std::move(member)));
}

ParseResult<Node<ReturnRefBodyElement>> parse_return_ref_body_element(const ParseInput& input) {
  using M = ReturnRefBodyElement;
  // Both generic attempts start at the raw input and swallow every kind of failure. The annotation
  // test below differs: a hard failure there ends the element.
  if (auto r = steps::as_member<M>(input, attempt_with_rollback(parse_extended_definition, input)); r.ok()) return r;
  if (auto r = steps::as_member<M>(input, attempt_with_rollback(parse_extended_usage, input)); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);
  if (auto r = steps::as_inline_member<M>(w, parse_annotating_member(w)); r.ok() || r.is_hard()) return r;
  // "return" expression ";".
  auto keyword = steps::literal_then_blanks(w, "return");
  if (!keyword.ok()) return keyword.failed();
  auto expression = expression_as_value(keyword.rest());
  if (!expression.ok()) return expression.failed();
  // The semicolon is mandatory here, unlike after the result expression of a case body, where it
  // is reported as an error.
  auto semicolon = parse_semicolon(expression.rest());
  if (!semicolon.ok()) return semicolon.failed();
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(w, rest, M{with_span(w, rest, ExpressionMemberDecl{expression.take()})}));
}

// ---- the use case body member dispatch ----

ParseResult<Node<UseCaseBodyElement>> parse_use_case_body_element(const ParseInput& input) {
  // Generic members: any failure goes on.
  if (auto r = use_case_rolled(input, parse_extended_definition); r.ok()) return r;
  if (auto r = use_case_rolled(input, parse_extended_usage); r.ok()) return r;
  // The generic attempts above start at the raw input; everything from here on starts at w, with
  // blanks and comments already skipped.
  const ParseInput w = skip_whitespace_and_comments(input);

  // Lookahead-guarded attempts; any outcome but a match goes on.
  if (!w.starts_with("/*") && peek_keyword_after_prefixes(w, "variant")) {
    if (auto r = use_case_rolled(w, parse_variant_member); r.ok()) return r;
  }
  // Members that open with a usage prefix get these three rules ahead of the table. The table
  // lists the same rules again further down, behind the attribute, case and reference rows, for
  // members that do not match here.
  if (starts_with_usage_prefix(w)) {
    if (auto r = gated(w, "analysis", parse_analysis_case_usage); r.ok()) return r;
    if (auto r = gated(w, "part", parse_part_usage); r.ok()) return r;
    if (auto r = gated(w, "calc", parse_calc_usage); r.ok()) return r;
  }
  // An action node, or a send node declared without "action" ("x send;").
  if (peek_any_after_prefixes(w, action_keywords) || send_word_ahead(w)) {
    // Only a match returns. A keyword such as "item" or "state" that the action grammar cannot
    // read here still goes through the whole table.
    if (auto r = action_member(w); r.ok()) return r;
  }

  // The ordered choice: a mismatch tries the next row, a failure ends the member.
  using Row = UseCaseMemberResult (*)(const ParseInput&);
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be
  // constexpr. The order of the rows is part of the grammar: narrow rules must stay in front of
  // broader ones that could read the same text, and recovery must stay last.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return steps::as_inline_member<UseCaseMember>(at, try_annotating_member(at)); },
      [](const ParseInput& at) { return steps::as_member<UseCaseMember>(at, parse_hash_metadata_member(at)); },
      [](const ParseInput& at) { return steps::as_member<UseCaseMember>(at, parse_hash_prefix_keyword(at)); },
      [](const ParseInput& at) { return steps::as_member<UseCaseMember>(at, try_import_member(at)); },
      [](const ParseInput& at) { return use_case_rolled(at, parse_attribute_declaration); },
      [](const ParseInput& at) {
        // The lambda declares no return type, so both returns must have the same type; hence the
        // mismatch is converted explicitly.
        if (!starts_with_direction(at)) return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        return use_case_rolled(at, parse_directed_attribute_usage);
      },
      [](const ParseInput& at) { return use_case_rolled(at, attribute_usage_as_member); },
      [](const ParseInput& at) { return steps::as_member<UseCaseMember>(at, subject_member_as_member(at)); },
      [](const ParseInput& at) {
        return steps::as_inline_member<UseCaseMember>(at, attempt_with_rollback(parse_bare_subject_member, at));
      },
      [](const ParseInput& at) { return gated(at, "actor", parse_actor_usage); },
      [](const ParseInput& at) { return use_case_rolled(at, parse_objective_requirement_member); },
      [](const ParseInput& at) {
        if (!steps::at_word(at, "first")) return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        // The first outcome is kept so that, when the action grammar does not match either, the
        // loop sees the succession's own failure and not that of the fallback.
        auto first = use_case_rolled(at, parse_first_succession);
        if (first.ok()) return first;
        // A guarded succession ("first a if c then b;") is an action member.
        if (auto r = action_member(at); r.ok()) return r;
        return first;
      },
      [](const ParseInput& at) { return use_case_rolled(at, parse_then_include_use_case); },
      [](const ParseInput& at) { return use_case_rolled(at, parse_then_use_case_usage); },
      [](const ParseInput& at) {
        return case_member(at, attempt_with_rollback(use_case_usage_as_member, at), UseCaseMember::CaseKind::UseCase);
      },
      [](const ParseInput& at) {
        return case_member(at, attempt_with_rollback(parse_verification_case_usage, at),
                           UseCaseMember::CaseKind::Verification);
      },
      [](const ParseInput& at) {
        return case_member(at, attempt_with_rollback(parse_case_usage, at), UseCaseMember::CaseKind::Case);
      },
      [](const ParseInput& at) { return steps::as_member<UseCaseMember>(at, include_use_case_as_member(at)); },
      [](const ParseInput& at) {
        // Takes `ref :>> target` with a case body. Other members that start with "ref" mismatch
        // here and reach the reference usage in the next row.
        if (!steps::at_word(at, "ref")) return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        return use_case_rolled(at, parse_ref_case_redefinition);
      },
      [](const ParseInput& at) { return use_case_rolled(at, parse_reference_usage); },
      [](const ParseInput& at) {
        // Directed members that the directed attribute row did not match are offered to the action
        // grammar.
        if (!starts_with_direction(at)) return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        return action_member(at);
      },
      [](const ParseInput& at) { return gated(at, "assert", parse_assert_constraint); },
      [](const ParseInput& at) { return use_case_rolled(at, parse_return_parameter); },
      [](const ParseInput& at) { return use_case_rolled(at, [](const ParseInput& in) { return parse_return_member(in); }); },
      [](const ParseInput& at) {
        // "then" is safe to accept broadly at this point because the rows for `then include` and
        // `then use case` come earlier and have already had their turn.
        if (!peek_keyword_after_prefixes(at, "assign") && !peek_keyword_after_prefixes(at, "for") &&
            !peek_keyword_after_prefixes(at, "action") && !steps::at_word(at, "then")) {
          return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        }
        return action_member(at);
      },
      [](const ParseInput& at) { return use_case_rolled(at, parse_action_usage); },
      [](const ParseInput& at) { return gated(at, "analysis", parse_analysis_case_usage); },
      [](const ParseInput& at) { return gated(at, "calc", parse_calc_usage); },
      [](const ParseInput& at) {
        auto direction = parse_direction_keyword(at);
        // A successful parse can still hold no direction, so the value is tested as well. For `in
        // requirement r;` the usage is parsed from "requirement" on and the direction is written
        // into its payload afterwards.
        if (!direction.ok() || !direction.value()) return UseCaseMemberResult(mismatch(at, ParseFailureKind::Literal));
        auto usage = attempt_with_rollback(parse_requirement_usage, direction.rest());
        if (!usage.ok()) return UseCaseMemberResult(usage.failed());
        usage.value().payload.direction = *direction.value();
        return steps::as_member<UseCaseMember>(at, std::move(usage));
      },
      [](const ParseInput& at) { return use_case_rolled(at, requirement_usage_as_member); },
      [](const ParseInput& at) { return gated(at, "part", parse_part_usage); },
      [](const ParseInput& at) { return use_case_rolled(at, parse_flow_usage); },
      [](const ParseInput& at) { return use_case_rolled(at, feature_direction_as_member); },
      [](const ParseInput& at) { return try_result_expression_member(at); },
      // Every action body member is a case body member too (successions
      // with a visibility or a source multiplicity, "else" targets).
      [](const ParseInput& at) {
        // Any failure, even a hard one, becomes an Alternative mismatch. The loop below stops at a
        // hard failure, so passing it on would keep the recovery row from running.
        if (auto r = action_member(at); r.ok()) return r;
        return UseCaseMemberResult(mismatch(at, ParseFailureKind::Alternative));
      },
      [](const ParseInput& at) { return recover_use_case_body_element(at); },
  };
  // Gives the result a value before the loop. If all rows mismatch, the caller receives the
  // outcome of the last one, which is the mismatch of the recovery row.
  UseCaseMemberResult result = mismatch(w, ParseFailureKind::Alternative);
  for (const Row row : rows) {
    result = row(w);
    if (result.ok() || result.is_hard()) return result;
  }
  return result;
}

}  // namespace velmar::sysml_parser
