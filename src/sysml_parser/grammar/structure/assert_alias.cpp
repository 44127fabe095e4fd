// Assert constraint usages and alias members.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

// Reads visibility, "assert" and an optional "not", then either a constraint declared in place or
// a reference to an existing one, then an optional type and a required body. The two forms fill
// different fields: `assert not constraint c : T;` sets `negated`, `name` and `typing`, while
// `assert c;` sets `reference` and leaves `name` empty.
ParseResult<Node<AssertConstraintDecl>> read_assert_constraint(const ParseInput& input) {
  AssertConstraintDecl assertion;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  assertion.visibility = visibility.value();
  // The visibility result is used without a test, so this rule relies on parse_optional_visibility
  // giving a value even when no visibility is written.
  auto keyword = structure::word_then_blanks(skip_whitespace_and_comments(visibility.rest()), "assert");
  if (!keyword.ok()) return keyword.failed();
  ParseInput cursor = keyword.rest();
  if (auto negation = structure::word_then_blanks(cursor, "not"); negation.ok()) {
    assertion.negated = true;
    cursor = negation.rest();
  }
  if (matches_keyword(cursor.fragment, "constraint")) {
    // The constraint form: "constraint" [short name] [name].
    auto short_name = parse_short_name(skip_whitespace_and_comments(cursor.advanced(10)));
    if (!short_name.ok()) return short_name.failed();
    assertion.short_name = short_name.value();
    cursor = skip_whitespace_and_comments(short_name.rest());
    // A name is required unless "{" or ";" follows. A ":" excuses the missing name only after a
    // short name: `constraint <c1> : T;` is nameless, but in `constraint : T;` parse_name is run
    // at the ":".
    const bool nameless = cursor.starts_with('{') || cursor.starts_with(';') ||
                          (assertion.short_name && cursor.starts_with(':'));
    if (!nameless) {
      auto name = parse_name(cursor);
      if (!name.ok()) return name.failed();
      assertion.name = name.value();
      cursor = name.rest();
    }
  } else {
    auto reference = parse_dotted_qualified_name(cursor);
    if (!reference.ok()) return reference.failed();
    assertion.reference = reference.value();
    cursor = reference.rest();
  }
  // ":" and a type; a type that cannot be read leaves the ":" to the body.
  if (const ParseInput colon = skip_whitespace_and_comments(cursor); colon.starts_with(':')) {
    auto type = parse_plain_qualified_name(colon.advanced(1));
    if (type.ok()) {
      assertion.typing = type.value();
      cursor = type.rest();
    } else if (type.is_hard()) {
      // Only a hard failure ends the rule here. After a plain mismatch `cursor` has not moved,
      // because it is advanced on success alone.
      return type.failed();
    }
  }
  auto body = parse_constraint_body(cursor);
  if (!body.ok()) return body.failed();
  assertion.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(assertion)));
}

ParseResult<Node<AliasMemberDecl>> read_alias_member(const ParseInput& input) {
  AliasMemberDecl alias;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  alias.visibility = visibility.value();
  auto keyword = structure::word_then_blanks(visibility.rest(), "alias");
  if (!keyword.ok()) return keyword.failed();
  // "for" is passed as a stop because the next step must still find it: in `alias <a> for P::Q;`
  // the identification has to end before "for".
  auto identification = parse_identification_with_stops(keyword.rest(), {"for"});
  if (!identification.ok()) return identification.failed();
  alias.identification = identification.take();
  auto for_keyword = structure::word_then_blanks(skip_whitespace_and_comments(identification.rest()), "for");
  if (!for_keyword.ok()) return for_keyword.failed();
  auto target = parse_plain_qualified_name(for_keyword.rest());
  if (!target.ok()) return target.failed();
  alias.target = target.value();
  // The body is as mandatory as the target. Whichever fails first has its failure returned, and
  // the half-filled `alias` is dropped.
  auto body = parse_relationship_body(target.rest());
  if (!body.ok()) return body.failed();
  alias.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(alias)));
}

}  // namespace

ParseResult<Node<AssertConstraintDecl>> parse_assert_constraint(const ParseInput& input) {
  return read_assert_constraint(input);
}

ParseResult<Node<AssertConstraintDecl>> try_assert_constraint_member(const ParseInput& input) {
  // The peek looks past prefixes such as visibility, so a member without "assert" is turned down
  // at `input` before the full rule runs.
  if (!peek_keyword_after_prefixes(input, "assert")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<parse_assert_constraint>(input);
}

ParseResult<Node<AliasMemberDecl>> parse_alias_member(const ParseInput& input) { return read_alias_member(input); }

// For callers that go on to another rule at the same place: read_alias_member can return from the
// middle of a member and undoes nothing itself.
ParseResult<Node<AliasMemberDecl>> alias_member_with_rollback(const ParseInput& input) {
  return attempt_with_rollback(parse_alias_member, input);
}

ParseResult<Node<AliasMemberDecl>> try_alias_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "alias")) return mismatch(input, ParseFailureKind::Literal);
  return alias_member_with_rollback(input);
}

}  // namespace velmar::sysml_parser
