// Exhibit state usages.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::word_then_blanks;

// "parallel" or "initial" followed by blanks (consumed); absent otherwise.
ParseResult<std::optional<SpannedKeyword<StateKindMarker>>> state_kind_marker(const ParseInput& input) {
  // Blanks are skipped before the loop so that the marker's span starts at the word itself and
  // covers its letters alone, although the blanks after it are consumed too.
  const ParseInput at = skip_whitespace_and_comments(input);
  for (const auto& [word, marker] : {std::pair{std::string_view("parallel"), StateKindMarker::Parallel},
                                     std::pair{std::string_view("initial"), StateKindMarker::Initial}}) {
    if (auto taken = word_then_blanks(at, word); taken.ok()) {
      return success(taken.rest(), std::optional<SpannedKeyword<StateKindMarker>>(SpannedKeyword<StateKindMarker>{
                                       marker, span_between(at, at.advanced(word.size()))}));
    }
  }
  // No marker is a success that returns the input as it came, before the skipped blanks. Both ways
  // out succeed, which is why the caller reads value() without testing ok().
  return ParseResult<std::optional<SpannedKeyword<StateKindMarker>>>(input, std::nullopt);
}

// A prefix word followed by blanks; the flag set and the input moved when
// it is there.
void take_word(ParseInput& cursor, std::string_view word, bool& flag) {
  // Without the word, cursor and flag stay as they were, so calls can be chained for a row of
  // optional prefixes.
  if (auto taken = word_then_blanks(cursor, word); taken.ok()) {
    flag = true;
    cursor = taken.rest();
  }
}

// Reads the usage from left to right with one cursor: prefixes, "exhibit", the state, clauses
// around an optional multiplicity, marker, body, and a redefinition after the body. The prefixes
// and the marker may be missing; a failure in a required part is returned at once and the
// half-filled usage is dropped.
ParseResult<Node<ExhibitStateUsageDecl>> read_exhibit_state_usage(const ParseInput& input) {
  ExhibitStateUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  ParseInput cursor = skip_whitespace_and_comments(visibility.rest());
  if (auto direction = parse_direction(cursor); direction.ok()) {
    usage.direction = direction.value();
    cursor = direction.rest();
  }
  // The prefixes are taken in this one order. "abstract ref exhibit" sets both flags, but with
  // "ref abstract exhibit" the cursor stops at "abstract", where "exhibit" is then looked for and
  // not found.
  take_word(cursor, "derived", usage.is_derived);
  take_word(cursor, "abstract", usage.is_abstract);
  take_word(cursor, "ref", usage.is_ref);
  take_word(cursor, "individual", usage.is_individual);
  auto keyword = word_then_blanks(cursor, "exhibit");
  if (!keyword.ok()) return keyword.failed();
  cursor = keyword.rest();

  // The word "state" chooses the form. "exhibit state s;" declares a state named s, while "exhibit
  // a.b;" has no such word and stores a.b as a reference, leaving name and short_name unset.
  if (auto state = word_then_blanks(cursor, "state"); state.ok()) {
    auto identification = parse_identification(state.rest());
    if (!identification.ok()) return identification.failed();
    usage.exhibited.form = ExhibitedState::Form::Declared;
    usage.short_name = identification.value().short_name;
    usage.name = identification.value().name;
    cursor = identification.rest();
  } else {
    auto referenced = parse_dotted_qualified_name(cursor);
    if (!referenced.ok()) return referenced.failed();
    usage.exhibited.form = ExhibitedState::Form::Referenced;
    usage.exhibited.referenced = referenced.value();
    cursor = referenced.rest();
  }

  auto first = parse_feature_relationship_clauses(cursor, true);
  if (!first.ok()) return first.failed();
  cursor = first.rest();
  auto typing = parse_typing_clause(cursor);
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    // The span is copied first because the next line moves the clause it belongs to.
    const Span span = typing.value()->span;
    usage.typing = Node<TypingClause>{std::move(*typing.value()), span};
  }
  auto multiplicity = parse_optional_multiplicity(typing.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = multiplicity.take();
  // The properties are stepped over and not stored in the usage.
  const ParseInput after_properties = skip_multiplicity_properties(multiplicity.rest());
  auto second = parse_feature_relationship_clauses(after_properties, true);
  if (!second.ok()) return second.failed();
  // The clauses before and after the multiplicity both count, in source
  // order.
  usage.subsettings = merge_feature_relationships(std::move(first.value().subsets), std::move(second.value().subsets));
  usage.redefinitions =
      merge_feature_relationships(std::move(first.value().redefines), std::move(second.value().redefines));
  auto marker = state_kind_marker(second.rest());
  usage.marker = marker.value();
  auto body = parse_state_body(marker.rest());
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  ParseInput rest = body.rest();

  // ":>>" and one name after the body, closed by ";".
  ParseContext& context = *input.context;
  // Marks the records before the trailing clause is tried, because it counts only with its ";".
  // "exhibit a; :>> x;" adds x to the redefinitions and ends after the second ";".
  const RecordMark mark = context.record_mark();
  if (auto trailing = structure::trailing_relationship(rest, ":>>", FeatureRelationshipKind::Redefines);
      trailing.ok()) {
    if (auto semicolon = structure::closing_semicolon(trailing.rest()); semicolon.ok()) {
      append_feature_relationship(usage.redefinitions, trailing.take());
      rest = semicolon.rest();
    } else {
      // The clause was read but no ";" follows: its records are dropped and rest still points just
      // after the body, leaving ":>>" for whatever is parsed next.
      context.truncate_records(mark);
    }
  }
  return success(rest, with_span(input, rest, std::move(usage)));
}

}  // namespace

ParseResult<Node<ExhibitStateUsageDecl>> parse_exhibit_state_usage(const ParseInput& input) {
  return read_exhibit_state_usage(input);
}

// The look ahead turns input without "exhibit" away with a mismatch before the full rule is
// started.
ParseResult<Node<ExhibitStateUsageDecl>> try_exhibit_state_usage_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "exhibit")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<parse_exhibit_state_usage>(input);
}

}  // namespace velmar::sysml_parser
