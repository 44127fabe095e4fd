// Connection definitions and the members of their bodies.

#include "grammar/memo.hpp"
#include "grammar/element.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

using ConnDefMember = ConnectionDefinitionBodyElement;
using ConnDefMemberKind = ConnectionDefinitionBodyElement::Kind;
using ConnDefMemberResult = ParseResult<Node<ConnectionDefinitionBodyElement>>;


// Passing the rule as a template argument lets a gated row in the member lists read like a
// rolled_back one. The keyword is handed over separately and has to be the word the rule is built
// around.
template <auto Rule>
auto gated(std::string_view keyword, const ParseInput& input) {
  return keyword_gated(keyword, Rule, input);
}

// Everything up to the last line is lookahead on a copy of the position. With "abstract perform
// action a;" the copy moves past "abstract ", finds "perform", then "action", and only then is the
// real rule run.
ParseResult<Node<PerformActionDecl>> perform_action_member(const ParseInput& input) {
  // "perform" "action" after an optional "abstract" or "variation".
  ParseInput p = skip_whitespace_and_comments(input);
  // At most one of the two words is skipped. When no blank follows it, p stays on that word and
  // the "perform" test below turns the input down.
  for (const std::string_view word : {std::string_view("abstract"), std::string_view("variation")}) {
    if (matches_keyword(p.fragment, word)) {
      auto blanks = whitespace1(p.advanced(word.size()));
      if (blanks.ok()) p = blanks.rest();
      break;
    }
  }
  // A plain "perform a;" passes this test but fails the one for "action", so it is left to the
  // gated perform row that follows this one in later_rows.
  if (!matches_keyword(p.fragment, "perform")) return mismatch(input, ParseFailureKind::Literal);
  if (!matches_keyword(skip_whitespace_and_comments(p.advanced(7)).fragment, "action")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // The rule starts again from input, not from p, so it reads the optional "abstract" or
  // "variation" itself.
  return attempt_with_rollback(parse_perform_action_usage, input);
}

// Rows 8 to 34: a mismatch goes on, a hard failure ends the member.
ConnDefMemberResult later_rows(const ParseInput& s) {
  // This value only sets the type and a starting state, since the attempts below overwrite it.
  ConnDefMemberResult last = mismatch(s, ParseFailureKind::Alternative);
  // Stores the outcome in last before reporting whether to stop, so "return last" after a true
  // answer hands back exactly that row's success or hard failure. A mismatch gives false and the
  // next row starts again from the same s.
  const auto attempt = [&](ConnDefMemberResult r) {
    const bool done = r.ok() || r.is_hard();
    last = std::move(r);
    return done;
  };
  // Row order is part of the grammar here: the first rule that accepts the text decides the member
  // kind, so moving a row can change how an input is classified.
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_reference_usage>(s), ConnDefMemberKind::ReferenceUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_connect_usage>(s), ConnDefMemberKind::Connect))) return last;
  {
    // Annotations bypass the attempt helper because the value is turned into a member directly,
    // without a kind being passed. A mismatch falls through to the hash rows and leaves last as it
    // was.
    auto annotation = try_annotating_member(s);
    if (annotation.ok()) {
      const ParseInput rest = annotation.rest();
      return success(rest, with_span(s, rest, ConnDefMember(annotation.take())));
    }
    if (annotation.is_hard()) return annotation.failed();
  }
  // Two rules share the HashMember kind. The metadata form goes first and the prefix keyword form
  // is tried only when the first one mismatches.
  if (attempt(as_kind_member<ConnDefMember>(s, parse_hash_metadata_member(s), ConnDefMemberKind::HashMember))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, parse_hash_prefix_keyword(s), ConnDefMemberKind::HashMember))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_attribute_declaration>(s), ConnDefMemberKind::AttributeDefinition))) {
    return last;
  }
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<attribute_usage_as_member>(s), ConnDefMemberKind::AttributeUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_item_definition>(s), ConnDefMemberKind::ItemDefinition))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_item_usage>(s), ConnDefMemberKind::ItemUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_port_definition>(s), ConnDefMemberKind::PortDefinition))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, gated<parse_port_usage>("port", s), ConnDefMemberKind::PortUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, gated<parse_assert_constraint>("assert", s), ConnDefMemberKind::AssertConstraint))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<occurrence_usage_as_member>(s), ConnDefMemberKind::OccurrenceUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, try_succession_usage_member(s), ConnDefMemberKind::SuccessionFlow))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, gated<parse_exhibit_state_usage>("exhibit", s), ConnDefMemberKind::ExhibitState))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_action_definition>(s), ConnDefMemberKind::ActionDefinition))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_action_usage>(s), ConnDefMemberKind::ActionUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_state_definition>(s), ConnDefMemberKind::StateDefinition))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_state_usage>(s), ConnDefMemberKind::StateUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_calc_definition>(s), ConnDefMemberKind::CalcDefinition))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, try_calc_usage_member(s), ConnDefMemberKind::CalcUsage))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, rolled_back<parse_constraint_definition>(s), ConnDefMemberKind::ConstraintDefinition))) {
    return last;
  }
  if (attempt(as_kind_member<ConnDefMember>(s, try_constraint_usage_member(s), ConnDefMemberKind::ConstraintUsage))) return last;
  // The "perform action" form has to precede the general perform row. Both give the PerformAction
  // kind, so later code cannot tell from the kind which row matched.
  if (attempt(as_kind_member<ConnDefMember>(s, perform_action_member(s), ConnDefMemberKind::PerformAction))) return last;
  if (attempt(as_kind_member<ConnDefMember>(s, gated<parse_perform_action_usage>("perform", s), ConnDefMemberKind::PerformAction))) {
    return last;
  }
  if (attempt(as_kind_member<ConnDefMember>(s, gated<parse_part_usage>("part", s), ConnDefMemberKind::PartUsage))) return last;
  // The answer of the last attempt is not needed, as last is returned either way. When no row
  // fits, the caller therefore sees the mismatch of this feature row, not the Alternative set at
  // the top.
  attempt(as_kind_member<ConnDefMember>(s, rolled_back<feature_direction_as_member>(s), ConnDefMemberKind::Feature));
  return last;
}

}  // namespace

// Header and body are read in sequence, the body from where the header stopped. A failure of
// either is passed on as it is, and the span runs from input itself to the end of the body.
ParseResult<Node<ConnectionDefinitionDecl>> parse_connection_definition(const ParseInput& input) {
  auto header = parse_definition_header(input, *definition_header_config("connection"));
  if (!header.ok()) return header.failed();
  auto body = parse_connection_definition_body(header.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, ConnectionDefinitionDecl{header.take(), body.take()}));
}

ParseResult<Node<ConnectionDefinitionDecl>> connection_definition_as_member(const ParseInput& input) {
  return parse_connection_definition(input);
}

// Holds the rows that come before later_rows. They test only for success, so a hard failure here
// is dropped and the next row is tried, while in later_rows a hard failure ends the member.
ParseResult<Node<ConnectionDefinitionBodyElement>> parse_connection_definition_body_element(const ParseInput& input) {
  // The generic definition rule gets the untouched input; the rows after it work from s, where
  // blanks and notes have been skipped.
  if (auto r = as_kind_member<ConnDefMember>(input, rolled_back<parse_extended_definition>(input), ConnDefMemberKind::GenericDefinition);
      r.ok()) {
    return r;
  }
  const ParseInput s = skip_whitespace_and_comments(input);
  // Prefixed usages are tried early so that neither the end feature rule nor the generic usage
  // rule can claim them first. If none of these rows accepts the text, it still passes through all
  // the rows below.
  if (starts_with_usage_prefix(s)) {
    // The occurrence rule is tried this early only when "occurrence" or "event" follows the
    // prefixes. Other prefixed text meets that rule later, after the item, part and port rows.
    if (peek_keyword_after_prefixes(s, "occurrence") || peek_keyword_after_prefixes(s, "event")) {
      if (auto r = as_kind_member<ConnDefMember>(s, rolled_back<occurrence_usage_as_member>(s), ConnDefMemberKind::OccurrenceUsage); r.ok()) {
        return r;
      }
    }
    if (auto r = as_kind_member<ConnDefMember>(s, rolled_back<parse_item_usage>(s), ConnDefMemberKind::ItemUsage); r.ok()) return r;
    if (auto r = as_kind_member<ConnDefMember>(s, gated<parse_part_usage>("part", s), ConnDefMemberKind::PartUsage); r.ok()) return r;
    if (auto r = as_kind_member<ConnDefMember>(s, gated<parse_port_usage>("port", s), ConnDefMemberKind::PortUsage); r.ok()) return r;
  }
  if (!s.starts_with("/*")) {
    if (auto r = as_kind_member<ConnDefMember>(s, rolled_back<parse_end_feature_member>(s), ConnDefMemberKind::End); r.ok()) return r;
  }
  // Being ahead of later_rows, this rule wins whenever both it and one of those rows would accept
  // the same text.
  if (auto r = as_kind_member<ConnDefMember>(s, rolled_back<parse_extended_usage>(s), ConnDefMemberKind::GenericUsage); r.ok()) return r;
  return later_rows(s);
}

}  // namespace velmar::sysml_parser
