// Reference usages: the "ref" grammar with a usage kind keyword and the
// plain "ref" grammar.

#include <array>

#include "grammar/structure/members.hpp"
#include "reported_pieces.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::word_then_blanks;

// Whether a member was recovered anywhere in `usage`, nested bodies too.
bool recovered_anywhere(const Node<ReferenceUsageDecl>& usage) {
  // A local visitor that overrides one hook and latches a flag. It looks for two kinds of site, a
  // recovered node and an unclosed body, because either one means that some text was not read as a
  // proper member.
  struct Finder : SyntaxVisitor {
    bool found = false;
    void visit_site(const DiagnosticSite& site) override {
      // Testing the old value first keeps the flag set once a site has matched; without it a
      // later, unrelated site would reset the answer to false.
      found = found || std::holds_alternative<RecoveredNodeSite>(site) || std::holds_alternative<UnclosedBodySite>(site);
    }
  } finder;
  finder.visit_ReferenceUsageDecl(usage);
  return finder.found;
}

// Pairs one spelling with the kind it yields. A kind written with two words does not fit here, so
// parse_usage_kind_keyword handles "use case" before it goes through the table.
struct KindWord {
  std::string_view word;
  ReferenceUsageKind kind;
};

// In the order they are tried: "viewpoint" before "view".
constexpr std::array<KindWord, 11> kind_words = {{
    {"part", ReferenceUsageKind::Part},
    {"port", ReferenceUsageKind::Port},
    {"item", ReferenceUsageKind::Item},
    {"requirement", ReferenceUsageKind::Requirement},
    {"concern", ReferenceUsageKind::Concern},
    {"viewpoint", ReferenceUsageKind::Viewpoint},
    {"rendering", ReferenceUsageKind::Rendering},
    {"view", ReferenceUsageKind::View},
    {"action", ReferenceUsageKind::Action},
    {"case", ReferenceUsageKind::Case},
    {"verification", ReferenceUsageKind::Verification},
}};

// After "ref", the words at which the plain grammar declines.
constexpr std::array<std::string_view, 10> plain_reference_excluded = {
    "part", "action", "state", "port", "connection", "item", "attribute", "calc", "flow", "occurrence"};

// The words that begin a relationship clause, never a name.
bool is_operator_word(const ParseInput& input, const NameToken& name) {
  // Name offsets count from the start of the whole text, not from the current position, so the
  // slice is taken from the context. `input` serves just to reach that context.
  const std::string_view text = input.context->text().substr(name.span.offset, name.span.len);
  // The whole name is compared, so "subsets" matches while a longer name such as "subsetsOf" stays
  // an ordinary name.
  return text == "crosses" || text == "subsets" || text == "references" || text == "redefines";
}

// Wraps a typing clause as a node that carries the clause's own span; an absent clause stays
// absent. The span is copied out first because the clause is moved in the return statement.
std::optional<Node<TypingClause>> reference_typing_node(std::optional<TypingClause> typing) {
  if (!typing) return std::nullopt;
  const Span span = typing->span;
  return Node<TypingClause>{std::move(*typing), span};
}

// ":" (not ":>" nor "::") and one or more comma-separated types: the
// typing of the kind grammar ("ref m : MessageTransfer, MessageAction").
ParseResult<std::optional<Node<TypingClause>>> single_colon_typing(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // The test for ":>" also turns away ":>>", which begins with the same two characters, so
  // subsetting and redefinition operators are left for their own clauses.
  if (!at.starts_with(':') || at.starts_with(":>") || at.starts_with("::")) {
    // Absence is a success with no value, and it hands back `input` rather than `at`, so the
    // caller's cursor does not move over blanks when no typing was read.
    return ParseResult<std::optional<Node<TypingClause>>>(input, std::nullopt);
  }
  // Once the colon has been accepted a type name is required, and its failure becomes the failure
  // of the whole clause.
  auto type = parse_qualified_name_with_span(at.advanced(1));
  if (!type.ok()) return type.failed();
  TypingClause typing;
  typing.types.push_back(type.value().name);
  typing.op = TypingOperator::Colon;
  typing.span = type.value().span;
  ParseInput rest = type.rest();
  for (;;) {
    const ParseInput comma = skip_whitespace_and_comments(rest);
    if (!comma.starts_with(',')) break;
    auto next = parse_qualified_name_with_span(comma.advanced(1));
    if (!next.ok()) break;  // the comma belongs to whoever reads on
    typing.types.push_back(next.value().name);
    // Stretches the span from the start of the first type to the end of the newest one. With a
    // first type at offset 10 and a next type at offset 15 of length 4, the length becomes 15 + 4
    // - 10 = 9.
    typing.span.len = next.value().span.offset + next.value().span.len - typing.span.offset;
    // `rest` moves just after a type has been read, so a comma with no type behind it is still
    // unread when the loop ends.
    rest = next.rest();
  }
  const Span span = typing.span;
  return success(rest, std::optional<Node<TypingClause>>(Node<TypingClause>{std::move(typing), span}));
}

// A multiplicity after the type replaces one after the name; the replaced
// one is kept as text not read, which the walk reports.
void take_last_multiplicity(ReferenceUsageDecl& ref, std::optional<Node<MultiplicityClause>> first, Span first_text,
                            std::optional<Node<MultiplicityClause>> second) {
  // Text is dropped just when both places hold a multiplicity. For "ref x [1] : T [2]" the span of
  // "[1]" is recorded and "[2]" becomes the multiplicity; with one of the two, nothing is
  // recorded.
  if (first && second) {
    ref.ignored_multiplicity = first_text;
    detail::note_reported_piece();
  }
  ref.multiplicity = second ? std::move(second) : std::move(first);
}

// A step whose mismatch means "absent".
template <class T>
bool optional_step(ParseResult<T>& result, ParseInput& cursor, std::optional<Failed>& failure) {
  // Three outcomes: true means the cursor has moved and the value is ready to take; false with
  // `failure` set means a hard failure the caller must return; false with `failure` empty means
  // the piece is absent and the cursor is unchanged. `failure` is not cleared here, so callers
  // must leave as soon as it is set.
  if (result.ok()) {
    cursor = result.rest();
    return true;
  }
  if (result.is_hard()) failure = result.failed();
  return false;
}

// Reads the form in which both the kind word and the name may be missing, as in "ref : T;". The
// pieces are read strictly left to right through one cursor, and clauses that may stand in more
// than one place are tried again later if they were not found earlier.
ParseResult<Node<ReferenceUsageDecl>> read_reference_usage(const ParseInput& input) {
  ReferenceUsageDecl ref;
  const ParseInput start = skip_whitespace_and_comments(input);
  // The values of the visibility and of the prefix flags are taken without an ok() check, so this
  // reader depends on both steps succeeding on input that has neither.
  auto visibility = parse_optional_visibility(start);
  ref.visibility = visibility.value();
  auto flags = parse_feature_prefix_flags(visibility.rest());
  ref.prefix_flags = flags.value();
  auto keyword = word_then_blanks(flags.rest(), "ref");
  if (!keyword.ok()) return keyword.failed();
  ParseInput cursor = keyword.rest();
  // Each "#" starts one metadata entry, so "#A #B" adds two in source order. Blanks are skipped
  // after each entry because the loop condition looks at the very next character.
  while (cursor.starts_with('#')) {
    auto metadata = parse_prefix_metadata(cursor);
    if (!metadata.ok()) return metadata.failed();
    ref.metadata.push_back(metadata.take());
    cursor = skip_whitespace_and_comments(metadata.rest());
  }
  cursor = skip_whitespace_and_comments(cursor);
  // A mismatch here means that no kind word was written: `kind` stays empty and the cursor stays
  // put. Just a hard failure stops the usage.
  if (auto kind = parse_usage_kind_keyword(cursor); kind.ok()) {
    ref.kind = kind.value();
    cursor = kind.rest();
  } else if (kind.is_hard()) {
    return kind.failed();
  }
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  ref.short_name = short_name.value();
  cursor = short_name.rest();
  {
    const ParseInput at = skip_whitespace_and_comments(cursor);
    auto name = parse_name(at);
    // A usage keyword after "ref" begins another usage.
    if (name.ok() && name.value().reserved && starts_with_usage_keyword(at)) {
      return mismatch(at, ParseFailureKind::Literal);
    }
    // An operator word leaves both the name and the cursor alone. In "ref redefines x;" the name
    // stays empty and "redefines x" is still there for the redefinition step below.
    if (name.ok() && !is_operator_word(at, name.value())) {
      ref.name = name.value();
      cursor = name.rest();
    } else if (name.is_hard()) {
      return name.failed();
    }
  }

  std::optional<Failed> failure;
  std::optional<Node<MultiplicityClause>> first_multiplicity;
  Span first_multiplicity_text;
  if (auto m = parse_optional_multiplicity(cursor); m.ok()) {
    first_multiplicity = m.take();
    // The text span starts after the blanks and ends where the multiplicity ends. It must be kept
    // now, since whether this multiplicity is replaced is known only after the typing.
    first_multiplicity_text = span_between(skip_whitespace_and_comments(cursor), m.rest());
    cursor = m.rest();
  } else {
    return m.failed();
  }
  if (auto redefines = parse_redefines_clause(cursor); optional_step(redefines, cursor, failure)) {
    ref.redefinitions = redefines.take();
  } else if (failure) {
    return *failure;
  }
  auto typing = single_colon_typing(cursor);
  if (!typing.ok()) return typing.failed();
  ref.typing = typing.take();
  cursor = typing.rest();
  std::optional<Node<MultiplicityClause>> second_multiplicity;
  if (auto m = parse_optional_multiplicity(cursor); m.ok()) {
    second_multiplicity = m.take();
    cursor = m.rest();
  } else {
    return m.failed();
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, cursor);
  ref.properties = properties.value();
  cursor = properties.rest();
  // The guard matters because this step assigns rather than appends: a second clause would
  // overwrite the one read before the typing. In that case the loop below picks it up and appends
  // it.
  if (!ref.redefinitions) {
    if (auto redefines = parse_redefines_clause(cursor); optional_step(redefines, cursor, failure)) {
      ref.redefinitions = redefines.take();
    } else if (failure) {
      return *failure;
    }
  }
  // Subsetting and redefinition clauses in any order; a clause that does
  // not parse ends the loop.
  for (;;) {
    auto subsets = parse_subsetting_clause(cursor, true);
    if (subsets.ok()) {
      SubsettingClause clause = subsets.take();
      append_feature_relationship(ref.subsettings, std::move(clause.relationship));
      // When several subsetting clauses carry a value, the first one is kept.
      if (clause.value && !ref.subsetting_value) ref.subsetting_value = std::move(clause.value);
      cursor = subsets.rest();
      continue;
    }
    auto redefines = parse_redefines_clause(cursor);
    if (redefines.ok()) {
      append_feature_relationship(ref.redefinitions, redefines.take());
      cursor = redefines.rest();
      continue;
    }
    break;
  }
  // Serves typings written after the relationships. In "ref x :> a : T" the earlier attempt stops
  // at ":>", the loop reads ":> a", and ": T" is found here.
  if (!ref.typing) {
    auto late = single_colon_typing(cursor);
    if (!late.ok()) return late.failed();
    ref.typing = late.take();
    cursor = late.rest();
  }
  // Continues from the properties already collected instead of from a fresh set, so those written
  // before the relationship clauses are carried into this second reading.
  auto more = parse_multiplicity_properties(ref.properties, cursor);
  ref.properties = more.value();
  cursor = more.rest();

  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    ref.value = value.take();
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto body = parse_ref_usage_body(cursor);
  if (!body.ok()) return body.failed();
  // The kinds whose bodies admit members of their own: a member this body
  // cannot read, at any depth ("ref case { { null } }" holds a result
  // expression, not a usage with a body), leaves the usage to the general
  // usage grammar.
  const bool own_members = ref.kind && *ref.kind != ReferenceUsageKind::Part &&
                           *ref.kind != ReferenceUsageKind::Port && *ref.kind != ReferenceUsageKind::Item;
  ref.body = body.take();
  take_last_multiplicity(ref, std::move(first_multiplicity), first_multiplicity_text, std::move(second_multiplicity));
  const ParseInput rest = body.rest();
  auto node = with_span(input, rest, std::move(ref));
  // The check has to wait for the finished node, because the visitor walks a node. The answer is a
  // mismatch at the start of the usage, not a hard failure, so the caller may still try another
  // grammar on the same text.
  if (own_members && recovered_anywhere(node)) return mismatch(start, ParseFailureKind::Other);
  return success(rest, std::move(node));
}

// Reads the narrower form: the name is required, there is no metadata or kind word, and at most
// one subsetting clause is taken. Its typing goes through parse_typing_clause rather than the
// single-colon reader.
ParseResult<Node<ReferenceUsageDecl>> read_plain_reference_usage(const ParseInput& input) {
  ReferenceUsageDecl ref;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  ref.visibility = visibility.value();
  auto flags = parse_feature_prefix_flags(visibility.rest());
  ref.prefix_flags = flags.value();
  auto keyword = word_then_blanks(flags.rest(), "ref");
  if (!keyword.ok()) return keyword.failed();
  ParseInput cursor = keyword.rest();
  for (const std::string_view word : plain_reference_excluded) {
    if (matches_keyword(cursor.fragment, word)) return mismatch(cursor, ParseFailureKind::Literal);
  }
  // A redefinition straight after "ref" has no name in front of it, so it is declined before the
  // name is tried.
  if (skip_whitespace_and_comments(cursor).starts_with(":>>")) return mismatch(cursor, ParseFailureKind::Literal);
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  ref.short_name = short_name.value();
  auto name = parse_name(skip_whitespace_and_comments(short_name.rest()));
  if (!name.ok()) return name.failed();
  if (name.value().reserved && starts_with_usage_keyword(cursor)) return mismatch(cursor, ParseFailureKind::Literal);
  ref.name = name.value();
  cursor = name.rest();

  std::optional<Node<MultiplicityClause>> first_multiplicity;
  Span first_multiplicity_text;
  if (auto m = parse_optional_multiplicity(cursor); m.ok()) {
    first_multiplicity = m.take();
    first_multiplicity_text = span_between(skip_whitespace_and_comments(cursor), m.rest());
    cursor = m.rest();
  } else {
    return m.failed();
  }
  auto typing = parse_typing_clause(cursor);
  if (!typing.ok()) return typing.failed();
  ref.typing = reference_typing_node(typing.take());
  cursor = typing.rest();
  std::optional<Failed> failure;
  if (auto redefines = parse_redefines_clause(cursor); optional_step(redefines, cursor, failure)) {
    ref.redefinitions = redefines.take();
  } else if (failure) {
    return *failure;
  }
  // A second try makes sense only after a redefinition was read. Without one the cursor has not
  // moved since the first try, and the same text would give the same answer.
  if (!ref.typing && ref.redefinitions) {
    auto late = parse_typing_clause(cursor);
    if (!late.ok()) return late.failed();
    ref.typing = reference_typing_node(late.take());
    cursor = late.rest();
  }
  std::optional<Node<MultiplicityClause>> second_multiplicity;
  if (auto m = parse_optional_multiplicity(cursor); m.ok()) {
    second_multiplicity = m.take();
    cursor = m.rest();
  } else {
    return m.failed();
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, cursor);
  ref.properties = properties.value();
  cursor = properties.rest();
  if (auto subsets = parse_subsetting_clause(cursor, true); optional_step(subsets, cursor, failure)) {
    SubsettingClause clause = subsets.take();
    ref.subsettings = std::move(clause.relationship);
    ref.subsetting_value = std::move(clause.value);
  } else if (failure) {
    return *failure;
  }
  // "=" and an expression; once "=" is read the expression is required.
  if (const ParseInput at = skip_whitespace_and_comments(cursor); at.starts_with('=') && !at.starts_with("==")) {
    auto expression = expression_as_value(at.advanced(1));
    if (!expression.ok()) return expression.failed();
    FeatureValue value;
    value.has_operator = true;
    value.value = expression.take();
    ref.value = with_span(cursor, expression.rest(), std::move(value));
    cursor = expression.rest();
  }
  auto body = parse_ref_usage_body(cursor);
  if (!body.ok()) return body.failed();
  ref.body = body.take();
  take_last_multiplicity(ref, std::move(first_multiplicity), first_multiplicity_text, std::move(second_multiplicity));
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(ref)));
}

}  // namespace

// Tries "use case" first, as two words with blanks between. If "use" stands without "case", the
// table is searched from the original input; it has no entry for "use", so the result is a
// mismatch there and nothing is consumed.
ParseResult<ReferenceUsageKind> parse_usage_kind_keyword(const ParseInput& input) {
  if (auto use = word_then_blanks(input, "use"); use.ok()) {
    if (auto kase = word_then_blanks(use.rest(), "case"); kase.ok()) {
      return success(kase.rest(), ReferenceUsageKind::UseCase);
    }
  }
  for (const KindWord& entry : kind_words) {
    if (auto word = word_then_blanks(input, entry.word); word.ok()) return success(word.rest(), entry.kind);
  }
  return mismatch(input, ParseFailureKind::Literal);
}

ParseResult<Node<ReferenceUsageDecl>> parse_reference_usage(const ParseInput& input) {
  return read_reference_usage(input);
}

ParseResult<Node<ReferenceUsageDecl>> parse_plain_reference_usage(const ParseInput& input) {
  return read_plain_reference_usage(input);
}

}  // namespace velmar::sysml_parser
