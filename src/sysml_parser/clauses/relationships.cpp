// Feature relationship clauses: subsetting, reference subsetting,
// redefinition, cross subsetting and intersection, each with a
// comma-separated list of targets.

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

using OperatorRule = ParseResult<OperatorNotation> (*)(const ParseInput&);

// Reads the part of a list that follows its first name, so each item begins with a comma and
// finding none is a success with an empty list. The cursor moves only after a complete name: in `,
// b, c, ;` b and c are taken and the last comma stays unread. A hard failure in a name is passed
// on.
ParseResult<std::vector<QualifiedNameRef>> separated_names(const ParseInput& input, QualifiedNameOptions options) {
  std::vector<QualifiedNameRef> names;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(cursor);
    if (!p.starts_with(',')) break;
    auto name = parse_qualified_name(skip_whitespace_and_comments(p.advanced(1)), options);
    if (!name.ok()) {
      if (name.is_hard()) return name.failed();
      break;
    }
    names.push_back(name.value());
    cursor = name.rest();
  }
  return success(cursor, std::move(names));
}

// Whitespace, the operator, whitespace, the targets; `span` runs from the
// input as given.
// `symbol_first` and `word_first`: the first bytes of the operator's symbol
// and of its keyword. Most calls stand at neither and fail without trying
// the operator.
ParseResult<FeatureRelationship> read_clause(const ParseInput& input, FeatureRelationshipKind kind,
                                             OperatorRule op_rule, char symbol_first, char word_first) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // The empty test must come first, since `front()` on an empty fragment is undefined.
  if (at.empty() || (at.fragment.front() != symbol_first && at.fragment.front() != word_first)) {
    return mismatch(at, ParseFailureKind::Literal);
  }
  auto op = op_rule(at);
  if (!op.ok()) return op.failed();
  // At least one target is required, so an operator with nothing after it fails the clause.
  auto targets = parse_comma_separated(skip_whitespace_and_comments(op.rest()));
  if (!targets.ok()) return targets.failed();
  FeatureRelationship clause;
  clause.targets = std::move(targets.value());
  clause.span = span_between(input, targets.rest());
  // Remembers which spelling was used, as the kind alone does not tell a symbol from a word.
  clause.keyword_form = op.value() == OperatorNotation::Keyword;
  clause.kind = kind;
  return success(targets.rest(), std::move(clause));
}

ParseResult<OperatorNotation> intersects_operator(const ParseInput& input) {
  if (!input.starts_with("intersects")) return mismatch(input, ParseFailureKind::Literal);
  // Written as a keyword, but kept as the symbol form: it has no symbol.
  return success(input.advanced(10), OperatorNotation::Symbol);
}

// Reads the clause and, if `allow_value` is set, an "=" with an expression after it. When the
// expression fails softly the clause still succeeds without a value and the "=" stays unread; a
// hard failure fails the whole clause.
ParseResult<SubsettingClause> read_subsetting_clause(const ParseInput& input, bool allow_value) {
  auto clause = read_clause(input, FeatureRelationshipKind::Subsets, parse_subsets_operator, ':', 's');
  if (!clause.ok()) return clause.failed();
  SubsettingClause result{clause.take(), std::nullopt};
  ParseInput rest = clause.rest();
  if (allow_value) {
    const ParseInput p = skip_whitespace_and_comments(rest);
    if (p.starts_with('=')) {
      auto value = expression_as_value(skip_whitespace_and_comments(p.advanced(1)));
      if (value.ok()) {
        result.value = std::move(value.value());
        rest = value.rest();
      } else if (value.is_hard()) {
        return value.failed();
      }
    }
  }
  // Extends the span over the value: for `:> a = 1` it now ends after the 1 rather than after a.
  // Without a value it is unchanged.
  result.relationship.span = span_between(input, rest);
  return success(rest, std::move(result));
}

// Gives the clause parsers below one common wrapper, so a clause that fails after its operator or
// some targets goes through `attempt_with_rollback`.
template <class Rule>
auto with_rollback(const ParseInput& input, Rule&& rule) {
  return attempt_with_rollback([&](const ParseInput& in) { return rule(in); }, input);
}

}  // namespace

// Sets `allow_dot`, as `parse_comma_separated` does for the first name, so the first and later
// targets follow the same rule.
ParseResult<std::vector<QualifiedNameRef>> parse_separated_list_b(const ParseInput& input) {
  return separated_names(input, QualifiedNameOptions{.allow_dot = true});
}

// Same list with the default name options, for callers that do not ask for dotted names.
ParseResult<std::vector<QualifiedNameRef>> parse_separated_list(const ParseInput& input) {
  return separated_names(input, QualifiedNameOptions{});
}

// The first name is mandatory and its failure is the failure of the list; the rest may be empty.
// `a, b` gives two names in source order.
ParseResult<std::vector<QualifiedNameRef>> parse_comma_separated(const ParseInput& input) {
  auto first = parse_qualified_name(input, QualifiedNameOptions{.allow_dot = true});
  if (!first.ok()) return first.failed();
  auto more = parse_separated_list_b(first.rest());
  if (!more.ok()) return more.failed();
  std::vector<QualifiedNameRef> names;
  names.reserve(1 + more.value().size());
  names.push_back(first.value());
  names.insert(names.end(), more.value().begin(), more.value().end());
  return success(more.rest(), std::move(names));
}

// Both list parsers below try this before redefinition, so `:>> a` reaches
// `parse_redefines_clause` only because subsetting does not accept it. Keep that in mind when
// changing the subsets operator.
ParseResult<SubsettingClause> parse_subsetting_clause(const ParseInput& input, bool allow_value) {
  return with_rollback(input, [&](const ParseInput& in) { return read_subsetting_clause(in, allow_value); });
}

ParseResult<FeatureRelationship> parse_redefines_clause(const ParseInput& input) {
  return with_rollback(input, [](const ParseInput& in) {
    return read_clause(in, FeatureRelationshipKind::Redefines, parse_redefines_operator, ':', 'r');
  });
}

// Shares its first bytes, ":" and "r", with redefinition, so the quick test in `read_clause`
// cannot tell them apart; the operator rule decides.
ParseResult<FeatureRelationship> parse_reference_subsetting_clause(const ParseInput& input) {
  return with_rollback(input, [](const ParseInput& in) {
    return read_clause(in, FeatureRelationshipKind::References, parse_references_operator, ':', 'r');
  });
}

ParseResult<FeatureRelationship> parse_crosses_clause(const ParseInput& input) {
  return with_rollback(input, [](const ParseInput& in) {
    return read_clause(in, FeatureRelationshipKind::Crosses, parse_crosses_operator, '=', 'c');
  });
}

// The operator has no symbol, so "i" is passed for both first bytes.
ParseResult<FeatureRelationship> parse_intersects_clause(const ParseInput& input) {
  return with_rollback(input, [](const ParseInput& in) {
    return read_clause(in, FeatureRelationshipKind::Intersects, intersects_operator, 'i', 'i');
  });
}

// Groups clauses by kind, so the order between kinds is lost and repeated kinds are joined: `:> a
// :>> b :> c` gives subsets a, c and redefines b. It returns success in each case; a clause that
// cannot be read ends the list and stays unread, with `any_clause` telling whether anything was
// taken.
ParseResult<FeatureRelationshipSet> parse_feature_relationship_clauses(const ParseInput& input, bool allow_value) {
  FeatureRelationshipSet set;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(cursor);
    // Every clause begins with ":>", ":>>", "::>", "=>" or one of the words
    // "subsets", "redefines", "references", "crosses" and "intersects": any
    // other byte ends the list without trying each kind.
    if (p.empty()) break;
    if (const unsigned char c = p.byte(0); c != ':' && c != '=' && c != 's' && c != 'r' && c != 'c' && c != 'i') break;
    // Of the symbols, "=" only begins "=>" and ":" only ":>", ":>>" and
    // "::>": a value ("= 1") or a typing (": T") ends the list here too.
    if (p.byte(0) == '=' && !p.starts_with("=>")) break;
    if (p.byte(0) == ':' && !p.starts_with(":>") && !p.starts_with("::>")) break;
    // Taken before the subsetting attempt because that attempt may succeed and still be refused,
    // and a success is not rolled back by the clause parser.
    const RecordMark mark = p.context->record_mark();
    if (auto subsetting = parse_subsetting_clause(p, allow_value); subsetting.ok()) {
      SubsettingClause clause = subsetting.take();
      // In `:> a = 1 :> b = 2` the second clause is refused as a whole, so b is not added either
      // and the cursor stays after the 1.
      if (clause.value && set.subsetting_value) {
        // A second value has no place: the clause is left to the caller.
        p.context->truncate_records(mark);
        break;
      }
      cursor = subsetting.rest();
      set.any_clause = true;
      append_feature_relationship(set.subsets, std::move(clause.relationship));
      // Assigned only when present, so a later clause without a value does not erase an earlier
      // one.
      if (clause.value) set.subsetting_value = std::move(clause.value);
      continue;
    }
    std::optional<FeatureRelationship>* slot = nullptr;
    // Each attempt starts again at `p`, and the first kind that succeeds picks the slot its
    // targets go to.
    ParseResult<FeatureRelationship> clause = parse_redefines_clause(p);
    if (clause.ok()) {
      slot = &set.redefines;
    } else if (clause = parse_reference_subsetting_clause(p); clause.ok()) {
      slot = &set.references;
    } else if (clause = parse_crosses_clause(p); clause.ok()) {
      slot = &set.crosses;
    } else if (clause = parse_intersects_clause(p); clause.ok()) {
      slot = &set.intersects;
    } else {
      break;
    }
    cursor = clause.rest();
    set.any_clause = true;
    // Fills an empty slot or adds to the targets already there.
    append_feature_relationship(*slot, clause.take());
  }
  return success(cursor, std::move(set));
}

// Keeps clauses as separate entries in source order, typings included, instead of grouping them by
// kind; `intersects` is not tried here. A failing typing clause fails the whole list, whereas a
// failure of the other kinds just ends it.
ParseResult<std::vector<FeatureRelationshipEntry>> parse_feature_relationships_b(const ParseInput& input,
                                                                                bool allow_value) {
  std::vector<FeatureRelationshipEntry> entries;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput p = skip_whitespace_and_comments(cursor);
    auto typing = parse_typing_clause(p);
    if (!typing.ok()) return typing.failed();
    // A typing result that is ok but empty means no typing stands here, so the other kinds are
    // tried.
    if (typing.value()) {
      // Read before the clause is moved into the node, which needs the span as well.
      const Span span = typing.value()->span;
      entries.emplace_back().value.emplace<Node<TypingClause>>(Node<TypingClause>{std::move(*typing.value()), span});
      cursor = typing.rest();
      continue;
    }
    if (auto subsetting = parse_subsetting_clause(p, allow_value); subsetting.ok()) {
      cursor = subsetting.rest();
      // The value stays inside its own entry, so unlike in the grouped set several subsettings may
      // each have one.
      entries.emplace_back().value.emplace<SubsettingClause>(subsetting.take());
      continue;
    }
    // Tried in turn from the same place; only the last result matters for ending the loop, as a
    // success skips the remaining attempts.
    ParseResult<FeatureRelationship> clause = parse_reference_subsetting_clause(p);
    if (!clause.ok()) clause = parse_crosses_clause(p);
    if (!clause.ok()) clause = parse_redefines_clause(p);
    if (!clause.ok()) break;
    cursor = clause.rest();
    entries.emplace_back().value.emplace<FeatureRelationship>(clause.take());
  }
  return success(cursor, std::move(entries));
}

// Separates "no redefinition here" from "a broken one". Without the operator it succeeds with
// nothing and leaves `input` unmoved; once the operator is seen, a failure in the targets is
// returned to the caller.
ParseResult<std::optional<FeatureRelationship>> parse_redefinition_clause(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!p.starts_with(":>>") && !matches_keyword(p.fragment, "redefines")) {
    return ParseResult<std::optional<FeatureRelationship>>(input, std::nullopt);
  }
  // Given `input` rather than `p`, so the span also covers the whitespace and comments skipped
  // above.
  auto clause = parse_redefines_clause(input);
  if (!clause.ok()) return clause.failed();
  const ParseInput rest = clause.rest();
  return success(rest, std::optional<FeatureRelationship>(clause.take()));
}

// Takes the symbol forms with a single target; the words `subsets` and `redefines` give an empty
// success. After a symbol, a missing name is a failure.
ParseResult<std::optional<FeatureRelationship>> parse_symbolic_specialization(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  FeatureRelationshipKind kind;
  std::size_t n;
  // The longer symbol is tested first because ":>" is a prefix of it: in the other order `:>>`
  // would be taken as subsetting, with a ">" left before the name.
  if (p.starts_with(":>>")) {
    kind = FeatureRelationshipKind::Redefines;
    n = 3;
  } else if (p.starts_with(":>")) {
    kind = FeatureRelationshipKind::Subsets;
    n = 2;
  } else {
    return ParseResult<std::optional<FeatureRelationship>>(input, std::nullopt);
  }
  auto name = parse_plain_qualified_name(p.advanced(n));
  if (!name.ok()) return name.failed();
  return success(name.rest(), std::optional<FeatureRelationship>(
                                  single_target_relationship(span_between(input, name.rest()), kind, name.value())));
}

// Covers two clauses and what lies between them, whichever is given first. Offsets 10 and 20 with
// lengths 5 and 4 give offset 10 and length 24 - 10 = 14. The end is taken from the span that
// starts later.
Span join_spans(const Span& a, const Span& b) noexcept {
  const Span& first = b.offset < a.offset ? b : a;
  const Span& later = a.offset > b.offset ? a : b;
  Span joined = first;
  const std::uint64_t end = later.end();
  // Lengths are unsigned, so the comparison keeps the subtraction from wrapping.
  joined.len = end > first.offset ? end - first.offset : 0;
  return joined;
}

// When the slot is filled, its `kind` and `keyword_form` stay those of the first clause and the
// added ones are dropped, so both must be of the same kind. Targets keep their order and
// duplicates are not removed.
void append_feature_relationship(std::optional<FeatureRelationship>& slot, FeatureRelationship added) {
  if (!slot) {
    slot = std::move(added);
    return;
  }
  slot->targets.reserve(slot->targets.size() + added.targets.size());
  slot->targets.insert(slot->targets.end(), added.targets.begin(), added.targets.end());
  slot->span = join_spans(slot->span, added.span);
}

// With one side empty the other is returned as it is; with both empty the result is empty.
std::optional<FeatureRelationship> merge_feature_relationships(std::optional<FeatureRelationship> a,
                                                               std::optional<FeatureRelationship> b) {
  if (!a) return b;
  if (b) append_feature_relationship(a, std::move(*b));
  return a;
}

// Targets of `a` come before those of `b` in each joined slot, so the argument order matters.
FeatureRelationshipSet merge_feature_relationship_sets(FeatureRelationshipSet a, FeatureRelationshipSet b) {
  // In place: a slot of `b` joins the one of `a` (or fills it); most sets
  // merged are empty on one side, and then nothing moves at all.
  if (b.subsets) append_feature_relationship(a.subsets, std::move(*b.subsets));
  if (b.redefines) append_feature_relationship(a.redefines, std::move(*b.redefines));
  if (b.references) append_feature_relationship(a.references, std::move(*b.references));
  if (b.crosses) append_feature_relationship(a.crosses, std::move(*b.crosses));
  if (b.intersects) append_feature_relationship(a.intersects, std::move(*b.intersects));
  // A set holds one value: that of `a` wins and a value in `b` is used only if `a` has none.
  if (!a.subsetting_value) a.subsetting_value = std::move(b.subsetting_value);
  a.any_clause = a.any_clause || b.any_clause;
  return a;
}

FeatureRelationship single_target_subsetting(const Span& span, QualifiedNameRef target) {
  return single_target_relationship(span, FeatureRelationshipKind::Subsets, target);
}

// Builds a relationship directly, without parsing. `keyword_form` is set to false, so it counts as
// written with a symbol.
FeatureRelationship single_target_relationship(const Span& span, FeatureRelationshipKind kind,
                                               QualifiedNameRef target) {
  FeatureRelationship relationship;
  relationship.targets.push_back(target);
  relationship.span = span;
  relationship.keyword_form = false;
  relationship.kind = kind;
  return relationship;
}

// A choice, not a merge: if `a` is present, the targets and value of `b` are discarded.
std::optional<SubsettingClause> first_present_subsetting(std::optional<SubsettingClause> a,
                                                         std::optional<SubsettingClause> b) {
  return a ? std::move(a) : std::move(b);
}

}  // namespace velmar::sysml_parser
