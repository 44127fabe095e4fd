// Allocation definitions, allocation usages and allocate members.

#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// The visibility of an allocation usage or allocate member: only tried when
// the text starts with "p"; absent, it is a zero-length span at the input.
ParseResult<OptionalVisibility> allocation_visibility(const ParseInput& input) {
  // No blanks are skipped here, so a visibility is seen only if the caller's input starts right at
  // the word.
  if (!input.starts_with('p')) return success(input, OptionalVisibility{std::nullopt, span_between(input, input)});
  return parse_optional_visibility(input);
}

// `keyword` (bytes only) followed by one or more blanks; the rest after them.
ParseResult<Span> allocation_keyword_and_blanks(const ParseInput& input, std::string_view keyword) {
  return parse_keyword_then_blanks(input, keyword);
}

// "to" and blanks, then one end.
ParseResult<Node<ConnectorEndDecl>> to_end(const ParseInput& input) {
  // Blanks are needed behind "to", and its failure is passed on unchanged: the callers come here
  // only after a source end, when a target has to follow.
  auto to = allocation_keyword_and_blanks(skip_whitespace_and_comments(input), "to");
  if (!to.ok()) return to.failed();
  return parse_references_clause(to.rest());
}

// "(" end ("," end)* ")" after "allocate"; the ends in source order.
ParseResult<std::vector<Node<ConnectorEndDecl>>> allocation_parenthesised_ends(const ParseInput& input) {
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('(')) return mismatch(open, ParseFailureKind::Literal);
  // At least one end is needed, so "()" fails, while "(a)" gives one end and "(a, b)" two.
  auto ends = separated_one_or_more(",", parse_references_clause, skip_whitespace_and_comments(open.advanced(1)));
  if (!ends.ok()) return ends.failed();
  const ParseInput close = skip_whitespace_and_comments(ends.rest());
  if (!close.starts_with(')')) return mismatch(close, ParseFailureKind::Literal);
  return success(close.advanced(1), ends.take());
}

}  // namespace

ParseResult<Node<DefinitionDecl>> parse_allocation_definition(const ParseInput& input) {
  // The configuration is looked up on the first call and kept for later ones; the table must hold
  // an entry for "allocation".
  static const DefinitionHeaderConfig config = *definition_header_config("allocation");
  return parse_header_then_body<DefinitionDecl>(
      input, config, [](const ParseInput& at) { return parse_body_or_semicolon(at, BodyKindId::Definition); });
}

// Reads visibility, "abstract", "allocation", identification and specialization, then an optional
// "allocate" part and a body. The part has two forms that fill different fields: "allocate (a, b)"
// fills ends, "allocate a to b" fills source_end and target_end. The local rest marks where the
// body begins and moves only when one of the forms was read whole.
ParseResult<Node<AllocationUsageDecl>> parse_allocation_usage(const ParseInput& input) {
  AllocationUsageDecl decl;
  auto visibility = allocation_visibility(input);
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  // A failure of any kind here just means that the word is absent; p then stays and "allocation"
  // is tried at the same place.
  if (auto abstract = allocation_keyword_and_blanks(p, "abstract"); abstract.ok()) {
    decl.abstract_keyword = abstract.value();
    p = abstract.rest();
  }
  auto keyword = allocation_keyword_and_blanks(p, "allocation");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  decl.short_name = identification.value().short_name;
  decl.name = identification.value().name;
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  decl.specialization = specialization.take();
  const ParseInput at = skip_whitespace_and_comments(specialization.rest());
  ParseInput rest = at;

  bool parenthesised = false;
  // The parenthesis decides the form. No blank is needed before it, so "allocate(a, b)" is read
  // here. Once "(" is seen, a failure in the list ends the usage and the "to" form is not tried.
  if (matches_keyword(at.fragment, "allocate")) {
    const ParseInput after = skip_whitespace_and_comments(at.advanced(8));
    if (after.starts_with('(')) {
      parenthesised = true;
      auto ends = allocation_parenthesised_ends(after);
      if (!ends.ok()) return ends.failed();
      decl.ends = ends.take();
      rest = ends.rest();
    }
  }
  if (!parenthesised) {
    // The "to" form is optional as a whole until its source end is read.
    auto allocate = allocation_keyword_and_blanks(at, "allocate");
    if (allocate.ok()) {
      auto source = parse_references_clause(allocate.rest());
      if (source.is_hard()) return source.failed();
      // If no source end can be read, rest still points at the word "allocate", so the body reader
      // meets that word and not the text behind it.
      if (source.ok()) {
        auto target = to_end(source.rest());
        // With a source end read, the target is required: "allocation l allocate a;" fails here
        // for want of "to".
        if (!target.ok()) return target.failed();
        decl.source_end = source.take();
        rest = target.rest();
        decl.target_end = target.take();
      }
    }
  }

  // With no allocate part, rest equals at and the body follows the specialization directly, as in
  // "allocation l;".
  auto body = parse_body_or_semicolon(rest, BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

// The short member form "allocate a to b;". It fills the same declaration type as
// parse_allocation_usage, but leaves abstract_keyword, the names, the specialization and the ends
// list unset. Both ends are required here, so every failure is returned at once.
ParseResult<Node<AllocationUsageDecl>> parse_allocate_member(const ParseInput& input) {
  AllocationUsageDecl decl;
  auto visibility = allocation_visibility(input);
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  auto keyword = allocation_keyword_and_blanks(skip_whitespace_and_comments(visibility.rest()), "allocate");
  if (!keyword.ok()) return keyword.failed();
  auto source = parse_references_clause(keyword.rest());
  if (!source.ok()) return source.failed();
  auto target = to_end(source.rest());
  if (!target.ok()) return target.failed();
  decl.source_end = source.take();
  const ParseInput after_target = target.rest();
  decl.target_end = target.take();
  auto body = parse_body_or_semicolon(after_target, BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

}  // namespace velmar::sysml_parser
