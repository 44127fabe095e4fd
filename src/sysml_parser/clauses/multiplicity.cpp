// Multiplicities and their ordering and uniqueness words.

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// The input restricted to its first `length` bytes.
ParseInput slice_of(const ParseInput& input, std::size_t length) noexcept {
  // Only the fragment is shortened; the other members are carried over from `input`, so parsing
  // the slice still works on its context.
  ParseInput slice = input;
  slice.fragment = input.fragment.substr(0, length);
  return slice;
}

// Index of the "]" that closes the bracket opened just before `t`; brackets
// are counted on their bytes alone.
std::optional<std::size_t> closing_bracket(std::string_view t) noexcept {
  // The outer bracket is already open at depth 0, so the first "]" met at that depth is its
  // partner: in `a[1]]` the one at 3 closes the inner bracket and 4 is returned.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '[') {
      ++depth;
    } else if (t[i] == ']') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::nullopt;
}

// Index of the first ".." outside nested brackets.
std::optional<std::size_t> range_separator(std::string_view content) noexcept {
  // A ".." inside an index belongs to that index: `a[2..3]..4` gives 7, not 3.
  if (content.size() < 2) return std::nullopt;
  std::ptrdiff_t depth = 0;
  for (std::size_t i = 0; i + 1 < content.size(); ++i) {
    if (content[i] == '[') {
      ++depth;
    } else if (content[i] == ']') {
      --depth;
    } else if (depth == 0 && content[i] == '.' && content[i + 1] == '.') {
      return i;
    }
  }
  return std::nullopt;
}

// Finds the closing bracket first, then parses each bound in a slice of its own, so a bound cannot
// read past the separator or the bracket. A single bound is stored as `upper` and leaves `lower`
// empty.
ParseResult<Node<MultiplicityClause>> read_multiplicity(const ParseInput& input) {
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('[')) return mismatch(open, ParseFailureKind::Literal);
  const ParseInput inside = open.advanced(1);
  const auto close = closing_bracket(inside.fragment);
  if (!close) return mismatch(inside, ParseFailureKind::Terminator);
  const std::string_view content = inside.fragment.substr(0, *close);

  MultiplicityClause clause;
  if (const auto separator = range_separator(content)) {
    auto lower = parse_multiplicity_bound(slice_of(inside, *separator));
    if (!lower.ok()) return lower.failed();
    const ParseInput upper_start = inside.advanced(*separator + 2);
    // For `[0..5]` the separator is at 1 and the bracket at 4, both counted after "[", so the
    // upper slice starts at 3 and is 4 - 1 - 2 = 1 byte long. The separator has both dots before
    // the bracket, so this cannot wrap below 0.
    auto upper = parse_multiplicity_bound(slice_of(upper_start, *close - *separator - 2));
    if (!upper.ok()) return upper.failed();
    clause.lower = std::move(lower.value());
    clause.upper = std::move(upper.value());
  } else {
    auto bound = parse_multiplicity_bound(slice_of(inside, *close));
    if (!bound.ok()) return bound.failed();
    clause.upper = std::move(bound.value());
  }
  const ParseInput rest = inside.advanced(*close + 1);
  clause.span = span_between(input, rest);
  // Copied out first, because the node's initializers run left to right and `clause` has been
  // moved from by the time the span is needed.
  const Span span = clause.span;
  return success(rest, Node<MultiplicityClause>{std::move(clause), span});
}

// One table serves two enums: `code` is the numeric value of an `OrderingKeyword` when `ordering`
// is true, otherwise of a `UniquenessKeyword`.
struct PropertyWord {
  std::string_view text;
  bool ordering;
  std::uint8_t code;
};

}  // namespace

// The upper bound can fail after the lower one has been parsed, hence the rollback around the
// whole read.
ParseResult<Node<MultiplicityClause>> parse_multiplicity(const ParseInput& input) {
  return attempt_with_rollback(read_multiplicity, input);
}

// A failure that is not hard counts as "no multiplicity": the result is a success holding nothing,
// with the cursor still at `input`. Only a hard failure reaches the caller.
ParseResult<std::optional<Node<MultiplicityClause>>> parse_optional_multiplicity(const ParseInput& input) {
  auto multiplicity = parse_multiplicity(input);
  if (multiplicity.ok()) {
    const ParseInput rest = multiplicity.rest();
    return success(rest, std::optional<Node<MultiplicityClause>>(multiplicity.take()));
  }
  if (multiplicity.is_hard()) return multiplicity.failed();
  return ParseResult<std::optional<Node<MultiplicityClause>>>(input, std::nullopt);
}

ParseResult<ExprBox> parse_multiplicity_bound(const ParseInput& slice) {
  const RecordMark mark = slice.context->record_mark();
  auto bound = expression_as_value(skip_whitespace_and_comments(slice));
  if (!bound.ok()) return bound.failed();
  // The bound must fill its slice: text after it would otherwise be lost.
  const ParseInput after = skip_whitespace_and_comments(bound.rest());
  if (!after.empty()) {
    // The expression itself succeeded, so the records it added are dropped here by hand, back to
    // the mark taken before it.
    slice.context->truncate_records(mark);
    return mismatch(after, ParseFailureKind::Other);
  }
  return bound;
}

// Accepts at most one ordering and one uniqueness word, in either order, counting those already in
// `properties`. `ordered unique ordered` takes two words and leaves the third unread. It has no
// failing path, so callers use the result without checking it.
ParseResult<MultiplicityProperties> parse_multiplicity_properties(MultiplicityProperties properties,
                                                                  const ParseInput& input) {
  static constexpr PropertyWord words[] = {
      {"nonunique", false, static_cast<std::uint8_t>(UniquenessKeyword::Nonunique)},
      {"unique", false, static_cast<std::uint8_t>(UniquenessKeyword::Unique)},
      {"nonordered", true, static_cast<std::uint8_t>(OrderingKeyword::Nonordered)},
      {"ordered", true, static_cast<std::uint8_t>(OrderingKeyword::Ordered)},
  };
  ParseInput cursor = input;
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(cursor);
    // A cheap test before the table: the four words begin with n, u or o.
    if (p.empty() || (p.byte(0) != 'n' && p.byte(0) != 'u' && p.byte(0) != 'o')) break;
    const PropertyWord* found = nullptr;
    for (const PropertyWord& w : words) {
      if (matches_keyword(p.fragment, w.text)) {
        found = &w;
        break;
      }
    }
    if (found == nullptr) break;
    const ParseInput rest = p.advanced(found->text.size());
    const Span span = span_between(p, rest);
    if (found->ordering) {
      if (properties.ordering) break;
      properties.ordering = SpannedKeyword<OrderingKeyword>{static_cast<OrderingKeyword>(found->code), span};
    } else {
      if (properties.uniqueness) break;
      properties.uniqueness = SpannedKeyword<UniquenessKeyword>{static_cast<UniquenessKeyword>(found->code), span};
    }
    // Moved only once a word is accepted, so a refused word and the whitespace before it stay
    // unread.
    cursor = rest;
  }
  return success(cursor, properties);
}

// Starts from empty properties, so it passes over at most one word of each sort and discards them.
ParseInput skip_multiplicity_properties(const ParseInput& input) {
  return parse_multiplicity_properties(MultiplicityProperties{}, input).rest();
}

}  // namespace velmar::sysml_parser
