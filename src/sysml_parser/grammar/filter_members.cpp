// Filter members and package-level binding declarations.

#include <array>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {


// Reads an optional visibility, "filter", a condition and the closing ";". There is no braced
// form, so anything but ";" after the condition is a mismatch.
ParseResult<Node<FilterMemberDecl>> read_filter_member(const ParseInput& input) {
  static constexpr std::array<std::pair<std::string_view, Visibility>, 3> visibilities = {{
      {"public", Visibility::Public},
      {"private", Visibility::Private},
      {"protected", Visibility::Protected},
  }};
  ParseInput cursor = skip_whitespace_and_comments(input);
  FilterMemberDecl filter;
  // Only blanks may separate the visibility from "filter".
  for (const auto& [word, visibility] : visibilities) {
    // The cursor moves only when a word matches, and the loop stops at the first match. At most
    // one visibility is taken: in "public private filter x;" the keyword step meets "private" and
    // fails.
    if (auto taken = steps::literal_then_blanks(cursor, word); taken.ok()) {
      filter.visibility = visibility;
      cursor = taken.rest();
      break;
    }
  }
  auto keyword = steps::literal_then_blanks(cursor, "filter");
  if (!keyword.ok()) return keyword.failed();
  auto condition = expression_as_value(keyword.rest());
  if (!condition.ok()) return condition.failed();
  // Blanks and comments may stand between the condition and the ";", unlike between the words
  // before it.
  const ParseInput semicolon = skip_whitespace_and_comments(condition.rest());
  if (!semicolon.starts_with(';')) return mismatch(semicolon, ParseFailureKind::Literal);
  filter.condition = condition.take();
  const ParseInput rest = semicolon.advanced(1);
  return success(rest, with_span(input, rest, std::move(filter)));
}

}  // namespace

// The ";" is checked only after the condition has been parsed, so a late failure is possible. The
// attempt therefore runs with rollback, as other rules may try the same input next.
ParseResult<Node<FilterMemberDecl>> parse_filter_member(const ParseInput& input) {
  return attempt_with_rollback(read_filter_member, input);
}

// Reads, for example, "binding b of x = y;": b is the name, "of" is noted, x is the first end and
// y the second. The short name, name, multiplicity and "of" or "bind" are optional; the "=" and
// both ends are required.
ParseResult<Node<PackageBindingDecl>> parse_package_binding_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto keyword = steps::literal_then_blanks(start, "binding");
  if (!keyword.ok()) return keyword.failed();
  PackageBindingDecl binding;
  ParseInput cursor = keyword.rest();
  if (auto all = steps::literal_then_blanks(cursor, "all"); all.ok()) {
    binding.all_keyword = true;
    cursor = all.rest();
  }
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  binding.short_name = short_name.value();
  cursor = short_name.rest();

  const ParseInput at = skip_whitespace_and_comments(cursor);
  // Decides by lookahead whether a name follows, without moving the cursor. In "binding of x = y;"
  // the word "of" opens the ends and must not be taken as the name. After "all" no name is read
  // either. Anything else here is parsed as a name, and failing that ends the rule.
  const bool no_name = binding.all_keyword || at.starts_with('[') || matches_keyword(at.fragment, "of") ||
                       matches_keyword(at.fragment, "bind");
  if (!no_name) {
    auto name = parse_name(at);
    if (!name.ok()) return name.failed();
    binding.name = name.value();
    cursor = name.rest();
  }
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  binding.multiplicity = std::move(multiplicity.value());
  cursor = skip_whitespace_and_comments(multiplicity.rest());

  // At most one of the two words is taken, and at least one blank must follow it. The advance of 2
  // or 4 is the length of the matched word.
  if (matches_keyword(cursor.fragment, "of")) {
    auto blanks = whitespace1(cursor.advanced(2));
    if (!blanks.ok()) return blanks.failed();
    binding.of_keyword = true;
    cursor = blanks.rest();
  } else if (matches_keyword(cursor.fragment, "bind")) {
    auto blanks = whitespace1(cursor.advanced(4));
    if (!blanks.ok()) return blanks.failed();
    binding.bind_keyword = true;
    cursor = blanks.rest();
  }

  // Both ends are plain qualified names, not expressions, so the first one stops before the "="
  // that is tested next.
  auto first = parse_plain_qualified_name(skip_whitespace_and_comments(cursor));
  if (!first.ok()) return first.failed();
  binding.first_end = first.value();
  const ParseInput equals = skip_whitespace_and_comments(first.rest());
  if (!equals.starts_with('=')) return mismatch(equals, ParseFailureKind::Literal);
  auto second = parse_plain_qualified_name(skip_whitespace_and_comments(equals.advanced(1)));
  if (!second.ok()) return second.failed();
  binding.second_end = second.value();
  auto body = parse_ref_usage_body(second.rest());
  if (!body.ok()) return body.failed();
  binding.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(binding)));
}

}  // namespace velmar::sysml_parser
