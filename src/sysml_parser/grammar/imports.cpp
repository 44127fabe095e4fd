/*
 * Reads one import member from its optional visibility word to its relationship body and stores it
 * in an ImportDecl, and builds recovery records for two faulty spellings of an import. The main
 * path runs from the head through an optional "all", the qualified name, the star and filter
 * suffix and then the body, with each step starting where the one before stopped. The two
 * functions that detect a faulty spelling return no node: they read from the same input again with
 * the same helpers and give back a record or nothing. Offsets and spans refer to the whole text
 * held by the parse context, which also holds the qualified names.
 */
#include "velmar/sysml_parser/grammar/imports.hpp"

#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/filters.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "reported_pieces.hpp"

namespace velmar::sysml_parser {
namespace {

// "import" followed by the end of the text or a byte that is not a name character.
bool at_import_keyword(const ParseInput& at) noexcept { return matches_keyword(at.fragment, "import"); }

// The optional visibility and "import" of an import head: the rest after
// "import", the visibility and the span of "import".
struct ImportHead {
  // Empty when no visibility word stands before "import"; the import is still read in that case.
  std::optional<VisibilityKeyword> visibility;
  Span import_keyword;
  // Starts right after the last letter of "import", so callers still have to skip blanks and
  // notes.
  ParseInput after_import;
};

// Looks ahead without reading the target. The result is empty unless "import" follows as a whole
// word, so "private part x" is no import head even though its visibility was read.
std::optional<ImportHead> read_import_head(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  ImportHead head;
  if (auto visibility = parse_visibility(p); visibility.ok()) {
    head.visibility = visibility.value();
    p = skip_whitespace_and_comments(visibility.rest());
  }
  if (!at_import_keyword(p)) return std::nullopt;
  head.after_import = p.advanced(6);
  head.import_keyword = span_between(p, head.after_import);
  return head;
}

// "all" followed by blanks; otherwise the unchanged input (so that names
// such as "allocations" or "all::x" are read as the qualified name).
ParseInput skip_all_keyword(const ParseInput& at, std::optional<Span>& all) {
  auto keyword = tag_with_span("all", at);
  if (!keyword.ok()) return at;
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return at;
  // Set only after both the word and the blanks have matched, so both early returns leave the
  // caller's span untouched.
  all = keyword.value();
  return blanks.rest();
}

std::uint64_t saturating_end(const Span& span) noexcept { return span.end(); }

}  // namespace

// The look-ahead turns other members away before any name is read. After it, parse_import runs
// with rollback, so a read that fails halfway leaves no records behind for the next rule.
ParseResult<Node<ImportDecl>> try_import_member(const ParseInput& input) {
  if (!read_import_head(input)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_import, input);
}

// The "::" must stand exactly at the input, so callers skip blanks first; between "::" and the
// star, blanks and notes are allowed. The last span of the result covers both pieces and whatever
// lies between them.
ParseResult<ImportMarker> parse_import_marker(const ParseInput& input, std::string_view marker) {
  auto separator = tag_with_span("::", input);
  if (!separator.ok()) return separator.failed();
  const ParseInput at = skip_whitespace_and_comments(separator.rest());
  auto mark = tag_with_span(marker, at);
  if (!mark.ok()) return mark.failed();
  return success(mark.rest(), ImportMarker{separator.value(), mark.value(), span_between(input, mark.rest())});
}

// The second step of "::*::**". Its failure is not an error for the caller, which then keeps the
// plain "::*" form.
ParseResult<ImportMarker> parse_recursive_marker_step(const ParseInput& input) {
  return parse_import_marker(input, "**");
}

// Reads what follows the name: "::**" gives RecursiveMembership, "::*" gives Namespace, and
// "::*::**" gives RecursiveNamespace. Filters may follow each of them, or the bare name.
ParseResult<ImportTarget> parse_import_target_suffix(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  ImportTarget target;
  if (p.starts_with("::")) {
    const ParseInput q = skip_whitespace_and_comments(p.advanced(2));
    // Must be tested before the single star, because "**" also starts with "*".
    if (q.starts_with("**")) {
      auto marker = parse_import_marker(p, "**");
      if (!marker.ok()) return marker.failed();
      target.suffix.form = ImportForm::RecursiveMembership;
      target.suffix.marker = marker.value();
      auto filters = parse_filter_conditions(marker.rest());
      if (filters.is_hard()) return filters.failed();
      // A plain failure means that no filter follows, so the target ends at the marker. A hard
      // failure, tested just before, fails the target.
      if (!filters.ok()) return success(marker.rest(), std::move(target));
      target.filters = filters.take();
      return success(filters.rest(), std::move(target));
    }
    if (q.starts_with('*')) {
      auto marker = parse_import_marker(p, "*");
      if (!marker.ok()) return marker.failed();
      target.suffix.form = ImportForm::Namespace;
      target.suffix.marker = marker.value();
      // Moves on past "::**" when that is present, so the filters are looked for after the last
      // marker.
      ParseInput after = marker.rest();
      auto recursive = parse_recursive_marker_step(skip_whitespace_and_comments(marker.rest()));
      if (recursive.is_hard()) return recursive.failed();
      if (recursive.ok()) {
        target.suffix.form = ImportForm::RecursiveNamespace;
        target.suffix.recursive = recursive.value();
        // Runs from the first "::" to the end of "**": for "A::*::**" that is the seven characters
        // after "A".
        target.suffix.recursive_span = span_between(p, recursive.rest());
        after = recursive.rest();
      }
      // Namespace imports may be filtered too: "import A::*[@Safety];".
      auto filters = parse_filter_conditions(after);
      if (filters.is_hard()) return filters.failed();
      if (!filters.ok()) return success(after, std::move(target));
      target.filters = filters.take();
      return success(filters.rest(), std::move(target));
    }
    // A "::" with no star after it fails the target instead of being handed on to the body.
    return mismatch(q, ParseFailureKind::Literal);
  }
  // With neither "::" nor "[" the suffix is empty and still succeeds. It returns the original
  // input, so the blanks skipped above are not consumed.
  if (!p.starts_with('[')) return success(input, std::move(target));
  auto filters = parse_filter_conditions(p);
  // The "[" has already been seen, so here even a plain filter failure is returned, unlike after a
  // marker.
  if (!filters.ok()) return filters.failed();
  target.filters = filters.take();
  return success(filters.rest(), std::move(target));
}

// Gives the end of the last written piece of the target: the last filter if there is one, since
// filters follow the markers, else the marker, else the name. For "import A::*;" at offset 0 the
// name ends at 8 and the star at 11, so the result is 11.
std::uint64_t import_target_end_offset(const ImportTarget& target, std::uint64_t name_end) noexcept {
  const ImportTargetSuffix& suffix = target.suffix;
  switch (suffix.form) {
    case ImportForm::RecursiveNamespace:
      if (!target.filters.empty()) return saturating_end(target.filters.back().span);
      if (suffix.recursive_span) return saturating_end(*suffix.recursive_span);
      break;
    case ImportForm::Namespace:
      if (!target.filters.empty()) return saturating_end(target.filters.back().span);
      if (suffix.marker) return saturating_end(suffix.marker->marker);
      break;
    case ImportForm::RecursiveMembership:
      if (!target.filters.empty()) return saturating_end(target.filters.back().span);
      if (suffix.marker) return saturating_end(suffix.marker->marker);
      break;
    case ImportForm::Membership:
      if (!target.filters.empty()) return saturating_end(target.filters.back().span);
      break;
  }
  return name_end;
}

// Leaves records behind when it fails after the head; try_import_member is the entry that
// withdraws them.
ParseResult<Node<ImportDecl>> parse_import(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  const auto head = read_import_head(start);
  if (!head) return mismatch(start, ParseFailureKind::Literal);
  ImportDecl decl;
  if (head->visibility) {
    decl.visibility = ImportVisibility{head->visibility->visibility, head->visibility->span};
  } else {
    // A missing visibility does not fail the import. The span of "import" takes the place of the
    // absent word, the same span that the missing visibility record points at.
    decl.visibility = ImportVisibility{std::nullopt, head->import_keyword};
    detail::note_reported_piece();
  }
  decl.import_keyword = head->import_keyword;

  // Taken before "all" is skipped, so the target span includes that word.
  const ParseInput target_start = skip_whitespace_and_comments(head->after_import);
  const ParseInput name_at = skip_all_keyword(target_start, decl.all);
  auto name = parse_plain_qualified_name(name_at);
  if (!name.ok()) return name.failed();
  // The record is an index into the context's qualified names, not the text of the name.
  decl.target = name.value().record;

  auto target = parse_import_target_suffix(name.rest());
  if (!target.ok()) return target.failed();
  decl.target_span = span_between(target_start, target.rest());
  const std::uint64_t end = import_target_end_offset(target.value(), name.rest().offset);
  // Keeps the start of the span but sets its length from the computed end: "import A::*;" gives 11
  // - 7 = 4. The test keeps the unsigned subtraction from wrapping.
  decl.target_span.len = end > target_start.offset ? end - target_start.offset : 0;
  decl.suffix = target.value().suffix;
  decl.filters = std::move(target.value().filters);

  auto body = parse_relationship_body(target.rest());
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

// Needs nothing but the span of "import", so a record can be built without reading the source
// again.
RecoveryRecord missing_import_visibility_diagnostic(const Span& import_keyword) {
  RecoveryRecord record;
  record.span = import_keyword;
  record.message = "an import requires an explicit visibility indicator";
  record.code = std::string(codes::missing_import_visibility);
  record.expected = "'public', 'private', or 'protected' before 'import'";
  record.found = "import";
  record.hint = "Specify the import visibility explicitly.";
  record.category = 0;
  return record;
}

// Fires only when "import" is the first word; "private import A;" starts with another word and
// gives nothing. The target is not looked at.
std::optional<RecoveryRecord> detect_import_without_visibility(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at_import_keyword(at)) return std::nullopt;
  return missing_import_visibility_diagnostic(span_between(at, at.advanced(6)));
}

// Repeats the steps of parse_import up to the end of the target and then looks for "as" as a whole
// word. If an earlier piece cannot be read it gives nothing, since the text is then not a complete
// import with an alias.
std::optional<RecoveryRecord> detect_import_alias_clause(const ParseInput& input) {
  const auto head = read_import_head(input);
  if (!head) return std::nullopt;
  std::optional<Span> all;
  const ParseInput name_at = skip_all_keyword(skip_whitespace_and_comments(head->after_import), all);
  auto name = parse_plain_qualified_name(name_at);
  if (!name.ok()) return std::nullopt;
  auto target = parse_import_target_suffix(name.rest());
  if (!target.ok()) return std::nullopt;
  const ParseInput as_at = skip_whitespace_and_comments(target.rest());
  if (!matches_keyword(as_at.fragment, "as")) return std::nullopt;
  const ParseInput after_as = as_at.advanced(2);
  auto alias = parse_name(skip_whitespace_and_comments(after_as));

  RecoveryRecord record;
  record.message = "a SysML import has no 'as' clause; an alias membership names an element differently";
  record.code = std::string(codes::import_alias_clause);
  record.expected = "';' or a relationship body after the import target";
  record.found = "as";
  record.category = 0;
  // "as" without a readable name after it is still reported, with a span of just that word and a
  // general hint.
  if (!alias.ok()) {
    record.span = span_between(as_at, after_as);
    record.hint =
        "Remove the 'as' clause, and declare an alias membership to name the element differently: 'alias <name> for "
        "<element>;'.";
    return record;
  }
  // For "import A::B as C;" the span covers "as C", and the hint proposes "alias C for A::B;".
  record.span = span_between(as_at, alias.rest());
  const std::string_view text = input.context->text();
  const Span& alias_span = alias.value().span;
  const std::string alias_text(text.substr(alias_span.offset, alias_span.len));
  // An alias names one element, so the target text can be reused only for a membership import
  // without filters. For "A::* as C" the hint keeps a placeholder instead.
  const bool plain = target.value().suffix.form == ImportForm::Membership && target.value().filters.empty();
  if (plain) {
    const Span& name_span = input.context->qualified_names()[name.value().record].span;
    const std::string target_text(text.substr(name_span.offset, name_span.len));
    record.hint = "Remove 'as " + alias_text + "' and declare an alias membership instead: 'alias " + alias_text +
                  " for " + target_text + ";' (with the import's visibility to re-export the name).";
  } else {
    record.hint = "Remove 'as " + alias_text + "'. An alias membership names one element: 'alias " + alias_text +
                  " for <element>;'.";
  }
  return record;
}

}  // namespace velmar::sysml_parser
