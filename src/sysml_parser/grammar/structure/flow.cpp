// Flow, message and succession flow usages.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/flow_payload.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

// What may stand directly after the flow keyword without a blank: the body,
// a typing, a multiplicity or a short name of a declaration.
constexpr std::string_view flow_keyword_punctuation = ";{:[<";

// The declaration parts after the keyword.
struct FlowDeclaration {
  std::optional<Node<FeatureSpecialization>> specialization;
  // Filled by a value clause of its own or by one that was read together with the subsetting
  // clause.
  std::optional<Node<FeatureValue>> value;
  std::vector<Node<FlowPayloadClause>> payloads;
  // A source that is not set means that no ends were written.
  FlowEnds ends;
  DefinitionBodyOrSemicolon body;
};

// "to" (or "from") as a whole word, blanks, then an end.
ParseResult<Node<ConnectorEndDecl>> word_and_end(const ParseInput& input, std::string_view word) {
  // The word is matched at the first character that is neither blank nor comment, and both the
  // blanks after it and the end itself are required.
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!matches_keyword(at.fragment, word)) return mismatch(at, ParseFailureKind::Literal);
  auto blanks = whitespace1(at.advanced(word.size()));
  if (!blanks.ok()) return blanks.failed();
  return parse_references_clause(blanks.rest());
}

// Reads "from a to b" or "a to b". Finding no ends is a success with empty FlowEnds and nothing
// consumed, so callers have to test source. After "from", or once "to" has been seen, a missing
// part is a failure instead.
ParseResult<FlowEnds> read_flow_ends(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // The body starts here, so there are no ends to read.
  if (at.starts_with('{') || at.starts_with(';')) return success(input, FlowEnds{});
  ParseInput source_rest = input;
  Node<ConnectorEndDecl> source;
  if (matches_keyword(at.fragment, "from")) {
    auto end = word_and_end(at, "from");
    if (!end.ok()) return end.failed();
    source = end.take();
    source_rest = end.rest();
  } else {
    // Without "from", the text may be the name of the flow and not an end, so it is read on trial
    // and its records can be dropped again.
    const RecordMark mark = input.context->record_mark();
    auto end = parse_references_clause(at);
    if (!end.ok()) return end.failed();
    source = end.take();
    source_rest = end.rest();
    // An end without "to" after it is not an end.
    if (!matches_keyword(skip_whitespace_and_comments(source_rest).fragment, "to")) {
      // In "flow f from a to b;" the first try reads f as an end, finds "from" where "to" is
      // needed and gives f back. flow_by_ends then reports a mismatch, and flow_declaration reads
      // f as the name and the ends after it.
      input.context->truncate_records(mark);
      return success(input, FlowEnds{});
    }
  }
  auto target = word_and_end(source_rest, "to");
  if (!target.ok()) return target.failed();
  const ParseInput rest = target.rest();
  return success(rest, FlowEnds{std::move(source), target.take()});
}

// The short form, ends and body with no declaration, as in "flow a to b;". It is tried before
// flow_declaration, which would start by reading "a" as the name of the flow.
ParseResult<FlowDeclaration> flow_by_ends(const ParseInput& input) {
  auto ends = parse_flow_ends(input);
  if (!ends.ok()) return ends.failed();
  // Empty ends are a success of parse_flow_ends, so they are turned into a mismatch here. "flow;"
  // takes this way and is left to flow_declaration.
  if (!ends.value().source) return mismatch(input, ParseFailureKind::Literal);
  auto body = parse_body_or_semicolon(ends.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  FlowDeclaration declaration;
  declaration.ends = ends.take();
  declaration.body = body.take();
  return success(body.rest(), std::move(declaration));
}

// The long form, read in a fixed order: identification, specialization, value, payload clauses,
// ends, body. All but the body may be missing.
ParseResult<FlowDeclaration> flow_declaration(const ParseInput& input) {
  FlowDeclaration declaration;
  ParseInput part_start = input;
  Identification identification;
  // With "of" right at the start there is no name, and identification stays empty. Otherwise "of"
  // and "from" are passed as stops, since they begin the payload and the ends.
  if (!matches_keyword(input.fragment, "of")) {
    auto id = parse_identification_with_stops(input, {"of", "from"});
    if (!id.ok()) return id.failed();
    identification = id.take();
    part_start = id.rest();
  }
  // The identification is moved into the specialization node, which is why FlowDeclaration has no
  // name field.
  auto specialization = parse_feature_specialization_node(input, part_start, std::move(identification));
  if (!specialization.ok()) return specialization.failed();
  declaration.specialization = specialization.take();
  ParseInput cursor = specialization.rest();
  auto value = parse_feature_value(cursor);
  // A soft failure means that no value was written and the cursor stays; a hard one is an error in
  // a value that had begun and is passed up.
  if (value.ok()) {
    declaration.value = value.take();
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // A value may already have been read as part of the subsetting clause. It is handed on here so
  // that it can end up in the declaration's own value field.
  if (declaration.specialization && declaration.specialization->payload.subsets) {
    adopt_clause_value(declaration.value, declaration.specialization->payload.subsets->value);
  }
  // Takes payload clauses until one fails softly. The cursor moves only after a success, so it
  // then stands behind the last clause read, or where it was if there was none.
  for (;;) {
    auto payload = parse_flow_payload_clause(cursor);
    if (!payload.ok()) {
      if (payload.is_hard()) return payload.failed();
      break;
    }
    declaration.payloads.push_back(payload.take());
    cursor = payload.rest();
  }
  // For "flow f of P;" this succeeds with empty ends, and source and target of the usage stay
  // unset.
  auto ends = parse_flow_ends(cursor);
  if (!ends.ok()) return ends.failed();
  declaration.ends = ends.take();
  auto body = parse_body_or_semicolon(ends.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  declaration.body = body.take();
  return success(body.rest(), std::move(declaration));
}

// Reads "then", visibility and "abstract", all optional, then the keyword, and leaves the
// remainder to one of two declaration forms. Their result is a FlowDeclaration, whose parts are
// moved into the node at the end.
ParseResult<Node<FlowUsageDecl>> read_flow_usage(const ParseInput& input) {
  ParseInput cursor = skip_whitespace_and_comments(input);
  FlowUsageDecl flow;
  if (auto then = parse_keyword(cursor, "then"); then.ok()) {
    flow.then_keyword = then.value();
    cursor = skip_whitespace_and_comments(then.rest());
  }
  auto visibility = parse_optional_visibility(cursor);
  flow.visibility = visibility.value();
  cursor = skip_whitespace_and_comments(visibility.rest());
  if (auto abstract = structure::word_then_blanks(cursor, "abstract"); abstract.ok()) {
    // The span covers the 8 letters of "abstract"; the blanks consumed with the word are left out.
    flow.abstract_keyword = span_between(cursor, cursor.advanced(8));
    cursor = abstract.rest();
  }
  auto kind = parse_flow_keyword(cursor);
  if (!kind.ok()) return kind.failed();
  flow.kind = kind.value();
  // parse_flow_keyword compares only the first letters, so the end of the word is checked here:
  // "flow:" and "flow a" go on, "flows" does not.
  auto separator = structure::blanks_or_punctuation(kind.rest(), flow_keyword_punctuation);
  if (!separator.ok()) return separator.failed();
  // KerML "flow all": the general feature grammar reads it.
  if (cursor.context->dialect() == Dialect::KerML &&
      matches_keyword(skip_whitespace_and_comments(separator.rest()).fragment, "all")) {
    return mismatch(separator.rest(), ParseFailureKind::Literal);
  }
  // Both forms start at the same place, and the rollback keeps a failed first try from leaving
  // traces for the second. When both fail, the failure reported is that of flow_declaration.
  auto declaration = attempt_with_rollback(flow_by_ends, separator.rest());
  if (!declaration.ok()) declaration = attempt_with_rollback(flow_declaration, separator.rest());
  if (!declaration.ok()) return declaration.failed();
  // A reference into the result: its parts are moved out below, while the position read by rest()
  // is not touched.
  FlowDeclaration& parts = declaration.value();
  flow.specialization = std::move(parts.specialization);
  flow.value = std::move(parts.value);
  flow.payloads = std::move(parts.payloads);
  flow.source = std::move(parts.ends.source);
  flow.target = std::move(parts.ends.target);
  flow.body = std::move(parts.body);
  const ParseInput rest = declaration.rest();
  return success(rest, with_span(input, rest, std::move(flow)));
}

}  // namespace

// The input must stand at the keyword, since no blanks are skipped before it. "succession" needs
// blanks and "flow" after it; with another word there, the two tests below fail as well and the
// result is a mismatch. The end of the word is left to the caller to check: "flowing" gives Flow
// with "ing" remaining.
ParseResult<FlowKind> parse_flow_keyword(const ParseInput& input) {
  if (auto succession = structure::word_then_blanks(input, "succession"); succession.ok()) {
    if (succession.rest().starts_with("flow")) return success(succession.rest().advanced(4), FlowKind::SuccessionFlow);
  }
  if (input.starts_with("message")) return success(input.advanced(7), FlowKind::Message);
  if (input.starts_with("flow")) return success(input.advanced(4), FlowKind::Flow);
  return mismatch(input, ParseFailureKind::Literal);
}

// Runs with rollback because a failure can come after the source has been read, as in "from a"
// without "to".
ParseResult<FlowEnds> parse_flow_ends(const ParseInput& input) { return attempt_with_rollback(read_flow_ends, input); }

ParseResult<Node<FlowUsageDecl>> parse_flow_usage(const ParseInput& input) { return read_flow_usage(input); }

}  // namespace velmar::sysml_parser
