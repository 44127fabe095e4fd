// Attribute definitions and usages, keyword-less feature members and the
// member dispatch of attribute bodies.

#include "velmar/sysml_parser/grammar/attributes.hpp"

#include <array>

#include "grammar/memo.hpp"
#include "reported_pieces.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {
namespace {

// Turns an absent clause into an absent node. The span is copied out first because the braces
// below evaluate left to right: the clause is already moved from by the time the second
// initializer is read.
std::optional<Node<TypingClause>> typing_node(std::optional<TypingClause> clause) {
  if (!clause) return std::nullopt;
  const Span span = clause->span;
  return Node<TypingClause>{std::move(*clause), span};
}

// Blanks and notes, then an optional feature value: absent (and the input
// unchanged) on a mismatch.
ParseResult<std::optional<Node<FeatureValue>>> optional_feature_value(const ParseInput& input) {
  // The blanks are skipped only for this attempt. When no value follows, the success below hands
  // back `input` with those blanks still unread, so the next rule starts where this one did.
  auto value = parse_feature_value(skip_whitespace_and_comments(input));
  if (value.ok()) {
    // The rest is copied before `take()` empties the result. Calling both inside the argument list
    // would leave their order to the compiler.
    const ParseInput rest = value.rest();
    return success(rest, std::optional<Node<FeatureValue>>(value.take()));
  }
  // Only a plain mismatch counts as "no value here". A hard failure is passed on, so the callers
  // stop instead of reading the value's text as a further clause or a body.
  if (value.is_hard()) return value.failed();
  return success(input, std::optional<Node<FeatureValue>>{});
}

// The offset of a name's span counts from the start of the whole text, not from the fragment of
// `input`. Any input of the same context will therefore do, and callers pass the start of the
// member although the name stands further on.
std::string_view token_text(const ParseInput& input, const NameToken& name) {
  return input.context->text().substr(name.span.offset, name.span.len);
}

// Drops the value a subsetting clause may carry. A caller that needs it must move `value` out
// before calling, as `parse_attribute_usage` does for a clause in the name position.
FeatureRelationship without_value(SubsettingClause clause) { return std::move(clause.relationship); }

// A member rule's node as a body member spanning from `start` (a payload
// held through `Box` is boxed by the conversion).
template <class M, class T>
ParseResult<Node<M>> member_of(const ParseInput& start, ParseResult<Node<T>> result) {
  // The failure goes through with its kind intact, so the body dispatcher can still tell a
  // mismatch, which lets the next alternative try, from a hard failure, which ends the search.
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, M{result.take()}));
}

}  // namespace

// ---- multiplicity part ----

ParseResult<MultiplicityPart> parse_multiplicity_part(MultiplicityPart part, const ParseInput& input) {
  // A multiplicity opens with "[" and a property word with "n", "u" or
  // "o": at any other byte the part is as given (the rest after the blanks
  // when a multiplicity could still have been read). Most calls stand there.
  const ParseInput next = skip_whitespace_and_comments(input);
  // The byte test is only a filter. A word such as "owner" passes it as well and takes the full
  // path below, which therefore has to cope with finding neither a multiplicity nor a property.
  if (next.empty() || (next.byte(0) != '[' && next.byte(0) != 'n' && next.byte(0) != 'u' && next.byte(0) != 'o')) {
    // Mirrors the full path, which moves past the blanks only while no multiplicity is held. With
    // one already held, the input goes back untouched.
    const bool open = !part.multiplicity;
    return success(open ? next : input, std::move(part));
  }
  ParseInput cursor = input;
  // A multiplicity that is already held is not replaced. In "attribute a [1] : T [2];" the call
  // after the name takes "[1]"; the call after the typing skips this block and leaves "[2]" unread
  // for whatever rule comes next.
  if (!part.multiplicity) {
    cursor = skip_whitespace_and_comments(input);
    auto multiplicity = parse_optional_multiplicity(cursor);
    if (!multiplicity.ok()) return multiplicity.failed();
    if (multiplicity.value()) {
      part.multiplicity = std::move(multiplicity.value());
      cursor = multiplicity.rest();
    }
  }
  // The properties found by earlier calls go in with the part, and the result replaces them. That
  // is how one part can be filled from several places in a declaration.
  auto properties = parse_multiplicity_properties(part.properties, cursor);
  part.properties = properties.value();
  return success(properties.rest(), std::move(part));
}

// ---- attribute definition ----

ParseResult<Node<AttributeDefinitionDecl>> parse_attribute_declaration(const ParseInput& input) {
  // Built in its node: a declaration is large, and every move of it counts.
  Node<AttributeDefinitionDecl> node;
  // An alias into the node: filling `decl` fills the node's payload in place. The span is set
  // last, when the end of the body is known.
  AttributeDefinitionDecl& decl = node.payload;
  ParseInput p = skip_whitespace_and_comments(input);
  auto visibility = parse_visibility_keyword(p);
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  // Besides the visibility, only this prefix is read ahead of the keyword. Any other word there
  // makes the keyword test below fail, and the member is left to other rules.
  auto prefix = parse_abstract_or_variation(visibility.rest(), AbstractMode::AbstractOrVariation);
  if (!prefix.ok()) return prefix.failed();
  if (prefix.value().value) {
    decl.definition_prefix = SpannedKeyword<AbstractOrVariation>{*prefix.value().value, prefix.value().span};
  }
  // "attribute" and "def" are both required. Without "def" the rule mismatches, and the body
  // dispatcher goes on to the attribute usage.
  auto keyword = parse_keyword_then_blanks(prefix.rest(), "attribute");
  if (!keyword.ok()) return keyword.failed();
  auto def = parse_keyword_then_blanks(keyword.rest(), "def");
  if (!def.ok()) return def.failed();
  auto identification = parse_identification(def.rest());
  if (!identification.ok()) return identification.failed();
  // A definition must be identified: "attribute def ;" is refused. The mismatch is placed at the
  // start of the member, not at the spot where the identification was expected.
  if (identification.value().empty()) return mismatch(input, ParseFailureKind::Identifier);
  decl.identification = identification.value();

  auto typing = parse_typing_clause(identification.rest());
  if (!typing.ok()) return typing.failed();
  // The multiplicity part is offered text twice, here and again after the second clause group.
  // What is found here travels along, so the later call can only add what is still open.
  auto multiplicity = parse_multiplicity_part(MultiplicityPart{}, typing.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  auto first = parse_feature_relationship_clauses(multiplicity.rest(), true);
  if (!first.ok()) return first.failed();

  // The clauses the definition does not keep, from the first to the last.
  std::optional<Span> ignored;
  // Grows one span over all ignored clauses. Two separate clauses end up under a single span that
  // runs from the first to the last, not in a list.
  auto ignore = [&](const std::optional<FeatureRelationship>& clause) {
    if (clause) ignored = ignored ? join_spans(*ignored, clause->span) : clause->span;
  };
  const bool typed = typing.value().has_value();
  // A subsetting clause is ignored only beside a typing. "attribute def A : B subsets C;" keeps B
  // and marks "subsets C" as ignored; "attribute def A subsets C;" keeps C as the specialization
  // and ignores nothing.
  if (typed) ignore(first.value().subsets);
  ignore(first.value().redefines);
  ignore(first.value().references);
  ignore(first.value().crosses);
  ignore(first.value().intersects);

  std::optional<Node<FeatureValue>> from_clause;
  if (typed) {
    decl.specialization = typing_node(std::move(typing.value()));
  } else if (first.value().subsets) {
    // The subsetting clause is read for its targets only: they are taken.
    FeatureRelationship& subsets = *first.value().subsets;
    // A typing clause built by hand. It takes the targets over by move, and the clause and its
    // node both get the span of the subsetting clause they stand for, so positions still point at
    // the written text.
    TypingClause clause;
    clause.types = std::move(subsets.targets);
    clause.span = subsets.span;
    decl.specialization = Node<TypingClause>{std::move(clause), subsets.span};
    // Once stored, the specialization looks the same whether it was written as a typing or as a
    // subsetting. This flag is what keeps the two apart.
    decl.specialization_from_subsetting = true;
    // A value written inside the subsetting clause is held back until the definition's own value
    // has been looked for.
    if (first.value().subsetting_value) from_clause = clause_value(std::move(*first.value().subsetting_value));
  }

  auto value = optional_feature_value(first.rest());
  if (!value.ok()) return value.failed();
  // The definition's own value wins; the value from the clause fills in only when there is none.
  decl.value = value.value() ? std::move(value.value()) : std::move(from_clause);

  // Clauses may also follow the value. A definition keeps none of these, not even a subsetting,
  // whatever was found before the value.
  auto second = parse_feature_relationship_clauses(value.rest(), true);
  if (!second.ok()) return second.failed();
  const FeatureRelationshipSet& after = second.value();
  if (after.subsets || after.redefines || after.references || after.crosses || after.intersects) {
    // The blanks are skipped again so that the ignored span opens on the first clause and not on
    // the space after the value.
    const ParseInput from = skip_whitespace_and_comments(value.rest());
    const Span group = span_between(from, second.rest());
    ignored = ignored ? join_spans(*ignored, group) : group;
  }
  // Ignored clauses do not fail the definition. Their text is marked on the declaration and noted
  // as a reported piece, and parsing goes on to the body.
  if (ignored) {
    decl.ignored_clause = ignored;
    detail::note_reported_piece();
  }
  auto more_multiplicity = parse_multiplicity_part(std::move(multiplicity.value()), second.rest());
  if (!more_multiplicity.ok()) return more_multiplicity.failed();
  decl.multiplicity = std::move(more_multiplicity.value());

  auto body = parse_attribute_body(more_multiplicity.rest());
  if (!body.ok()) return body.failed();
  decl.body = std::move(body.value());
  // Measured from `input`, so blanks that the caller left in front of the member belong to the
  // span. The attribute body dispatcher passes an input that is already past them.
  node.span = span_between(input, body.rest());
  return success(body.rest(), std::move(node));
}

// ---- attribute usage ----

ParseResult<Node<AttributeUsageDecl>> parse_attribute_usage(const ParseInput& input) {
  // Built in its node, as the definition above.
  Node<AttributeUsageDecl> node;
  AttributeUsageDecl& decl = node.payload;
  auto visibility = parse_visibility_keyword(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  ParseInput p = visibility.rest();

  // "end" takes the place of the other prefixes. After it neither flags nor "ref" are read, so the
  // next text must be "attribute".
  if (auto end = parse_keyword_then_blanks(p, "end"); end.ok()) {
    decl.is_end = true;
    p = end.rest();
  } else {
    auto flags = parse_feature_prefix_flags(p);
    if (!flags.ok()) return flags.failed();
    decl.prefix = flags.value();
    p = flags.rest();
    if (auto ref = parse_keyword_then_blanks(p, "ref"); ref.ok()) {
      decl.is_ref = true;
      p = ref.rest();
    }
  }

  // A bare prefix test, with no check that the word ends here: "attributes" passes too. The blank
  // required below is what turns such a word away.
  if (!p.starts_with("attribute")) return mismatch(p, ParseFailureKind::Literal);
  // Nine is the length of "attribute".
  const ParseInput after_keyword = p.advanced(9);
  const ParseInput look = skip_whitespace_and_comments(after_keyword);
  // A typing may follow the keyword directly, as in "attribute: T;", so no blank is demanded
  // before it. ":>" also begins with a colon but is a subsetting, and is kept out of this
  // exception.
  const bool typing_next = (look.starts_with(':') && !look.starts_with(":>")) || matches_keyword(look.fragment, "defined");
  if (!typing_next) {
    auto blanks = whitespace1(after_keyword);
    if (!blanks.ok()) return blanks.failed();
  }

  // Reads on from `look`, which is already past blanks and notes. The blank test above only checks
  // that a separator exists; its rest is not used.
  auto short_name = parse_short_name(look);
  if (!short_name.ok()) return short_name.failed();
  decl.short_name = short_name.value();
  p = skip_whitespace_and_comments(short_name.rest());

  // The name position.
  std::optional<ExprBox> name_position_value;
  // The order of these tests matters. "::>" begins with a colon but not with ":>", so the typing
  // test further down would claim it if references were not tried first. In the same way redefines
  // must precede subsets, because ":>" is the beginning of ":>>".
  if (auto references = parse_reference_subsetting_clause(p); references.ok()) {
    decl.declared_form.kind = DeclaredFeatureFormKind::References;
    decl.declared_form.targets = references.take();
    p = references.rest();
  } else if ((p.starts_with(':') && !p.starts_with(":>")) || matches_keyword(p.fragment, "defined")) {
    // An unnamed usage such as "attribute : T;". Nothing is consumed here; the typing is read
    // below, at the place where it stands for named usages too.
    decl.declared_form.kind = DeclaredFeatureFormKind::None;
  } else if (auto redefines = parse_redefines_clause(p); redefines.ok()) {
    decl.declared_form.kind = DeclaredFeatureFormKind::Redefines;
    decl.declared_form.targets = redefines.take();
    p = redefines.rest();
  } else if (redefines.is_hard()) {
    // A redefinition that fails hard ends the usage. Only a plain mismatch lets the subsetting and
    // the name have their turn.
    return redefines.failed();
  } else if (auto subsets = parse_subsetting_clause(p, true); subsets.ok()) {
    decl.declared_form.kind = DeclaredFeatureFormKind::Subsets;
    // The value has to leave the clause before the next statement, since `without_value` keeps the
    // relationship and lets the rest go.
    name_position_value = std::move(subsets.value().value);
    decl.declared_form.targets = without_value(subsets.take());
    p = subsets.rest();
  } else if (subsets.is_hard()) {
    return subsets.failed();
  } else {
    // The last choice, so its failure is the failure of the usage: after the keyword there must be
    // a typing, one of the clauses above, or a name.
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    decl.declared_form.kind = DeclaredFeatureFormKind::Name;
    decl.declared_form.name = name.value();
    p = name.rest();
  }

  // One multiplicity part is threaded through four places: after the name, after the typing, after
  // the first clause group and after the second. The first multiplicity found is kept.
  auto multiplicity = parse_multiplicity_part(MultiplicityPart{}, p);
  if (!multiplicity.ok()) return multiplicity.failed();
  auto typing = parse_typing_clause(multiplicity.rest());
  if (!typing.ok()) return typing.failed();
  decl.typing = typing_node(std::move(typing.value()));
  multiplicity = parse_multiplicity_part(std::move(multiplicity.value()), typing.rest());
  if (!multiplicity.ok()) return multiplicity.failed();

  auto first = parse_feature_relationship_clauses(multiplicity.rest(), true);
  if (!first.ok()) return first.failed();
  multiplicity = parse_multiplicity_part(std::move(multiplicity.value()), first.rest());
  if (!multiplicity.ok()) return multiplicity.failed();

  // Two clauses can carry a value before the usage's own value is reached. One in the clause group
  // is preferred to one in the name position, and either is used only if no value of its own
  // follows.
  std::optional<ExprBox> from_clause =
      first.value().subsetting_value ? std::move(first.value().subsetting_value) : std::move(name_position_value);

  auto value = optional_feature_value(multiplicity.rest());
  if (!value.ok()) return value.failed();

  auto second = parse_feature_relationship_clauses(value.rest(), true);
  if (!second.ok()) return second.failed();
  multiplicity = parse_multiplicity_part(std::move(multiplicity.value()), second.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  decl.multiplicity = std::move(multiplicity.value());

  // Every clause is kept, in source order: the list in the name position,
  // then the group before the value, then the group after it.
  FeatureRelationshipSet merged;
  // References into the two results, so the merge below can move the clauses out without copying
  // the sets.
  FeatureRelationshipSet& one = first.value();
  FeatureRelationshipSet& two = second.value();
  // Targets are set only for the three clause forms; a named or unnamed usage leaves `merged`
  // empty here. The list is copied and not moved, because the declared form keeps its own.
  if (decl.declared_form.targets) {
    switch (decl.declared_form.kind) {
      case DeclaredFeatureFormKind::Subsets:
        merged.subsets = decl.declared_form.targets;
        break;
      case DeclaredFeatureFormKind::Redefines:
        merged.redefines = decl.declared_form.targets;
        break;
      case DeclaredFeatureFormKind::References:
        merged.references = decl.declared_form.targets;
        break;
      default:
        break;
    }
  }
  // The nesting fixes the order of the merge. For "attribute subsets a subsets b = 1 subsets c;"
  // the name position gives a, the first group b and the second c, and they are joined as a, b, c.
  const auto join = [](std::optional<FeatureRelationship>& all, std::optional<FeatureRelationship>& earlier,
                       std::optional<FeatureRelationship>& later) {
    all = merge_feature_relationships(merge_feature_relationships(std::move(all), std::move(earlier)),
                                      std::move(later));
  };
  join(merged.subsets, one.subsets, two.subsets);
  join(merged.redefines, one.redefines, two.redefines);
  join(merged.references, one.references, two.references);
  join(merged.crosses, one.crosses, two.crosses);
  join(merged.intersects, one.intersects, two.intersects);
  // `merged` was put together field by field, so the summary flag has to be worked out from the
  // result. It must come after the joins.
  merged.any_clause = merged.subsets || merged.redefines || merged.references || merged.crosses || merged.intersects;
  decl.relationships = std::move(merged);

  if (value.value()) {
    decl.value = std::move(value.value());
  } else if (from_clause) {
    decl.value = clause_value(std::move(*from_clause));
  }
  // Runs last, when `decl.value` already holds what the earlier places gave; the group after the
  // value is the latest source of one.
  adopt_clause_value(decl.value, two.subsetting_value);

  // The multiplicity result now comes from the call after the second group, so its rest is the
  // furthest point reached. Its value was moved out above, but the rest is still good.
  auto body = parse_attribute_body(multiplicity.rest());
  if (!body.ok()) return body.failed();
  decl.body = std::move(body.value());
  node.span = span_between(input, body.rest());
  return success(body.rest(), std::move(node));
}

// Forwards unchanged. The body dispatcher names this function where it tries an attribute usage as
// a member.
ParseResult<Node<AttributeUsageDecl>> attribute_usage_as_member(const ParseInput& input) {
  return parse_attribute_usage(input);
}

ParseResult<Node<AttributeUsageDecl>> feature_member_as_member(const ParseInput& input) {
  return parse_feature_member(input);
}

// Reads the direction, then an ordinary attribute usage, and writes the direction into the prefix
// that rule filled, replacing any direction already there. The node is built anew so that its span
// begins at `input` and covers the direction.
ParseResult<Node<AttributeUsageDecl>> parse_directed_attribute_usage(const ParseInput& input) {
  auto direction = parse_direction(skip_whitespace_and_comments(input));
  if (!direction.ok()) return direction.failed();
  auto usage = parse_attribute_usage(direction.rest());
  if (!usage.ok()) return usage.failed();
  const ParseInput rest = usage.rest();
  AttributeUsageDecl decl = std::move(usage.value().payload);
  decl.prefix.direction = direction.value();
  return success(rest, with_span(input, rest, std::move(decl)));
}

// Reads "value" and then a keyword-less member. The keyword is not stored in the declaration; only
// the span, which starts at `input`, shows that it was there.
ParseResult<Node<AttributeUsageDecl>> parse_value_feature_member(const ParseInput& input) {
  auto keyword = parse_keyword_then_blanks(skip_whitespace_and_comments(input), "value");
  if (!keyword.ok()) return keyword.failed();
  auto member = parse_feature_member(keyword.rest());
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  return success(rest, with_span(input, rest, std::move(member.value().payload)));
}

// With a direction in front, a typed feature is taken in any form. Without one it must also pass
// the stricter test of `parse_terminated_feature`. The blanks are skipped only for the look ahead:
// both rules receive `input`.
ParseResult<Node<TypedFeatureDecl>> parse_feature_member_b(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (starts_with_any_keyword(p.fragment, {"in", "out", "inout"})) return try_typed_feature_member(input);
  return parse_terminated_feature(input);
}

ParseResult<Node<AttributeUsageDecl>> parse_visible_feature_member(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  auto visibility = parse_visibility_keyword(p);
  if (!visibility.ok()) return visibility.failed();
  const ParseInput q = visibility.rest();
  // Only a redefinition or a subsetting sign may follow. ":>>" passes as well, since it begins
  // with ":>", but the word "subsets" does not. A plain name is refused here, so "private x;" is
  // not read by this rule.
  if (!q.starts_with(":>") && !matches_keyword(q.fragment, "redefines")) return mismatch(input, ParseFailureKind::Literal);
  auto member = parse_feature_member(q);
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  Node<AttributeUsageDecl> node = member.take();
  // A visibility widens the span back to its keyword. Without one, the node keeps the span
  // `parse_feature_member` gave it.
  if (visibility.value()) {
    node.payload.visibility = visibility.value();
    node.span = span_between(p, rest);
  }
  return success(rest, std::move(node));
}

// ---- keyword-less feature members ----

bool is_feature_kind_word(std::string_view word) noexcept {
  static constexpr std::array<std::string_view, 31> words = {
      "ref",        "doc",       "use",        "end",        "part",      "bind",      "port",      "view",
      "item",       "calc",      "enum",       "state",      "actor",     "action",    "filter",    "render",
      "connect",    "perform",   "satisfy",    "require",    "concern",   "allocate",  "metadata",  "interface",
      "attribute",  "viewpoint", "rendering",  "individual", "constraint", "occurrence", "requirement"};
  // The bounds are the lengths of the shortest and longest words in the table, "ref" and
  // "requirement". A new word outside them would not be found until they are moved.
  if (word.size() < 3 || word.size() > 11) return false;
  for (const std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

// A cheap look ahead in front of the full rule. It steps over prefix words and judges the member
// by what comes next, so that text which plainly belongs to another rule is refused without being
// parsed.
ParseResult<Node<TypedFeatureDecl>> try_typed_feature_member(const ParseInput& input) {
  static constexpr std::array<std::string_view, 10> prefix_words = {
      "public", "private", "protected", "inout", "in", "out", "derived", "abstract", "variation", "constant"};
  ParseInput p = skip_whitespace_and_comments(input);
  for (;;) {
    if (p.empty()) return mismatch(input, ParseFailureKind::EndOfInput);
    const unsigned char c = p.byte(0);
    // A quoted name, a short name, or an unnamed feature that starts with its typing, its value or
    // its end. The rule gets `input`, not `p`, because it has to read the prefix words itself to
    // store them.
    if (c == '\'' || c == ':' || c == ';' || c == '<' || c == '=') {
      return memoized<parse_attribute_feature_member>(input);
    }
    if (!is_name_start(c)) return mismatch(input, ParseFailureKind::Identifier);
    bool stepped = false;
    // Words are skipped in any order and number; whether the sequence is legal is for the full
    // rule to say. "private in x" takes two rounds and then stops at "x". A round that does not
    // return moves `p` past at least one word, so the loop ends.
    for (const std::string_view word : prefix_words) {
      if (matches_keyword(p.fragment, word)) {
        p = skip_whitespace_and_comments(p.advanced(word.size()));
        stepped = true;
        break;
      }
    }
    if (stepped) continue;
    std::size_t n = 0;
    while (n < p.size() && is_name_char(p.byte(n))) ++n;
    const std::string_view word = p.fragment.substr(0, n);
    // A first word that opens another kind of member, such as "part", or that the dialect reserves
    // is no feature name. This refusal is what lets the body dispatcher try this rule ahead of
    // most keyword rules.
    if (is_feature_kind_word(word) || is_reserved_word_in_dialect(p, word)) {
      return mismatch(input, ParseFailureKind::Identifier);
    }
    return memoized<parse_attribute_feature_member>(input);
  }
}

ParseResult<Node<TypedFeatureDecl>> parse_attribute_feature_member(const ParseInput& input) {
  // Built in its node, as the attribute declarations above.
  Node<TypedFeatureDecl> node;
  TypedFeatureDecl& decl = node.payload;
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  auto prefix = parse_basic_usage_prefix(skip_whitespace_and_comments(visibility.rest()));
  if (!prefix.ok()) return prefix.failed();
  decl.prefix = prefix.value();
  auto identification = parse_identification(prefix.rest());
  if (!identification.ok()) return identification.failed();
  // The look ahead does not see every name: in "<s> part" it stops at "<" and lets the member
  // through. The name after the short name is tested here.
  if (const auto& name = identification.value().name) {
    if (name->reserved || is_feature_kind_word(token_text(input, *name))) {
      return mismatch(input, ParseFailureKind::Identifier);
    }
  }
  decl.identification = identification.value();
  auto part = parse_feature_specialization_part(identification.rest());
  if (!part.ok()) return part.failed();
  decl.specialization = std::move(part.value());
  auto value = optional_feature_value(part.rest());
  if (!value.ok()) return value.failed();
  auto body = parse_attribute_body(value.rest());
  if (!body.ok()) return body.failed();
  decl.body = std::move(body.value());
  decl.value = std::move(value.value());
  // Must follow the assignment of `decl.value`, since it works on that value together with the one
  // from the specialization's subsetting clause.
  adopt_clause_value(decl.value, decl.specialization.subsetting_value);
  node.span = span_between(input, body.rest());
  return success(body.rest(), std::move(node));
}

// Takes a typed feature only if it has a value or opens with ";" or a colon. "x = 1;" and ": T;"
// are accepted, while "x : T;" is refused although it parses.
ParseResult<Node<TypedFeatureDecl>> parse_terminated_feature(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  const bool opens_with_semicolon = p.starts_with(';');
  // "::" and ":=" do not count as an opening colon, but ":>" does. The `substr(1)` calls are in
  // range because the first test has already found one character.
  const bool opens_with_colon =
      p.starts_with(':') && !p.fragment.substr(1).starts_with(':') && !p.fragment.substr(1).starts_with('=');
  // Taken before the attempt, because the member may parse well and still be refused below. Its
  // records must then go with it.
  const RecordMark mark = input.context->record_mark();
  auto member = try_typed_feature_member(input);
  if (!member.ok()) return member.failed();
  if (member.value().payload.value || opens_with_semicolon || opens_with_colon) return member;
  input.context->truncate_records(mark);
  // The mismatch is placed after the text that was read, not at the start of the member.
  return mismatch(member.rest(), ParseFailureKind::Other);
}

ParseResult<Node<AttributeUsageDecl>> parse_feature_member(const ParseInput& input) {
  ParseContext& context = *input.context;
  const ParseInput p = skip_whitespace_and_comments(input);
  std::optional<FeatureRelationshipKind> operator_kind;
  bool keyword_form = false;
  ParseInput q = p;
  // Redefines is tried first because its sign ":>>" begins with the sign of subsets.
  // `keyword_form` remembers whether the word or the sign was written.
  if (auto redefines = parse_redefines_operator(p); redefines.ok()) {
    operator_kind = FeatureRelationshipKind::Redefines;
    keyword_form = redefines.value() == OperatorNotation::Keyword;
    q = redefines.rest();
  } else if (auto subsets = parse_subsets_operator(p); subsets.ok()) {
    operator_kind = FeatureRelationshipKind::Subsets;
    keyword_form = subsets.value() == OperatorNotation::Keyword;
    q = subsets.rest();
  }
  const ParseInput name_start = skip_whitespace_and_comments(q);
  // With an operator, this name is read twice: here as the name of the feature, and below as the
  // first target. "redefines a, b : T;" is named a and has the targets a and b.
  auto name = parse_name(name_start);
  if (!name.ok()) return name.failed();

  // A word that begins a member of its own is that member ("package;",
  // "analysis;", "private ;"), not a feature named by it.
  if (is_feature_kind_word(token_text(input, name.value())) || starts_with_member_leading_word(name_start)) {
    return mismatch(input, ParseFailureKind::Identifier);
  }

  AttributeUsageDecl decl;
  ParseInput after_targets = name.rest();
  // Without an operator the whole qualified name is stepped over but only its first name is kept:
  // for "a::b" reading goes on after "b". The list is not stored, so any records its reading added
  // are dropped.
  if (!operator_kind) {
    const RecordMark mark = context.record_mark();
    auto whole = parse_plain_qualified_name(name_start);
    if (!whole.ok()) return whole.failed();
    context.truncate_records(mark);
    after_targets = whole.rest();
  } else {
    auto targets = parse_comma_separated(name_start);
    if (!targets.ok()) return targets.failed();
    after_targets = targets.rest();
    FeatureRelationship relationship;
    relationship.targets = std::move(targets.value());
    relationship.span = span_between(input, after_targets);
    relationship.keyword_form = keyword_form;
    relationship.kind = *operator_kind;
    if (*operator_kind == FeatureRelationshipKind::Redefines) {
      decl.relationships.redefines = std::move(relationship);
    } else {
      decl.relationships.subsets = std::move(relationship);
    }
    decl.relationships.any_clause = true;
  }
  // The form is a name even when an operator was written. `parse_attribute_usage` differs here: it
  // stores a leading "redefines" as the form itself.
  decl.declared_form.kind = DeclaredFeatureFormKind::Name;
  decl.declared_form.name = name.value();

  auto typing = parse_typing_clause(after_targets);
  if (!typing.ok()) return typing.failed();
  decl.typing = typing_node(std::move(typing.value()));
  auto multiplicity = parse_multiplicity_part(MultiplicityPart{}, typing.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  // Further relationship clauses after the typing and multiplicity
  // ("redefines a : T [1] subsets b;").
  auto clauses = parse_feature_relationship_clauses(multiplicity.rest(), false);
  if (!clauses.ok()) return clauses.failed();
  if (clauses.value().any_clause) {
    // The relationship from the leading operator goes in first, so it stays ahead of clauses
    // written later.
    decl.relationships = merge_feature_relationship_sets(std::move(decl.relationships), clauses.take());
  }
  auto value = optional_feature_value(clauses.rest());
  if (!value.ok()) return value.failed();
  decl.value = std::move(value.value());
  // Second chance for the multiplicity, after the value. One already found after the typing is
  // kept.
  multiplicity = parse_multiplicity_part(std::move(multiplicity.value()), value.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  decl.multiplicity = std::move(multiplicity.value());
  auto body = parse_attribute_body(multiplicity.rest());
  if (!body.ok()) return body.failed();
  decl.body = std::move(body.value());
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

ParseResult<Node<TypedFeatureDecl>> feature_direction_as_member(const ParseInput& input) {
  return try_typed_feature_member(input);
}

// ---- attribute body ----

bool starts_with_end_colon(const ParseInput& input) noexcept {
  // Looks ahead only and consumes nothing. "end : T" gives true, "end a : T" gives false. The
  // interface bodies use the same test to recognise an end without a name.
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!matches_keyword(p.fragment, "end")) return false;
  return skip_whitespace_and_comments(p.advanced(3)).starts_with(':');
}

Node<AttributeBodyElement> recover_attribute_body_element(const ParseInput& start, const ParseInput& end) {
  return recover_body_member<AttributeBodyElement>(start, end, body_kind(BodyKindId::Attribute));
}

ParseResult<Node<AttributeBodyElement>> parse_attribute_body_element(const ParseInput& input) {
  using M = AttributeBodyElement;
  // `i` keeps the leading blanks and `w` is past them. The extended and prefixed alternatives
  // start from `i`, all later ones from `w`, and their spans start accordingly.
  const ParseInput& i = input;
  const ParseInput w = skip_whitespace_and_comments(i);
  // Success and hard failure both end the search; a mismatch passes the member on to the next
  // alternative.
  const auto decided = [](const auto& r) { return r.ok() || r.is_hard(); };
  // Most members of attribute bodies open with "attribute". Such a member
  // has no "#" before its keyword, no prefix word and is no annotation, so
  // the extended members, the prefixed usages and the annotating members all
  // refuse it: it goes straight to the attribute definition and usage, and
  // to the definition only when "def" follows the keyword.
  const bool attribute_first = matches_keyword(w.fragment, "attribute");
  if (!attribute_first) {
    // In this first part only success returns. Even a hard failure falls through, so the
    // alternatives further down still see the member.
    if (auto r = member_of<M>(i, parse_extended_definition(i)); r.ok()) return r;
    if (auto r = member_of<M>(i, parse_extended_usage(i)); r.ok()) return r;
    // An end without a name is not a member of this body, unless it opens a cross feature. The
    // hard failure keeps the rules below from reading it as something else.
    if (starts_with_end_colon(i) && !starts_with_end_cross_feature(i)) {
      return hard_failure(i, ParseFailureKind::Literal);
    }

    // Connections and parts with a usage prefix are tried early. The same two rules stand again
    // further down for members that do not pass this test, or that failed here.
    if (starts_with_usage_prefix(i)) {
      if (peek_keyword_after_prefixes(i, "connection")) {
        if (auto r = member_of<M>(i, keyword_gated("connection", memoized<parse_connection_usage>, i)); r.ok()) {
          return r;
        }
      }
      if (auto r = member_of<M>(i, keyword_gated("part", memoized<parse_part_usage>, i)); r.ok()) return r;
    }

    // From here the first alternative that does not mismatch decides.
    auto annotation = annotation_or_metadata_as_member(w);
    if (annotation.ok()) {
      const ParseInput rest = annotation.rest();
      return success(rest, with_span(w, rest, M{annotation.take()}));
    }
    if (annotation.is_hard()) return annotation.failed();
  }
  // Nine is again the length of "attribute". A member such as "private attribute def A;" does not
  // open with the keyword, so the definition is tried for it without looking for "def".
  if (!attribute_first || matches_keyword(skip_whitespace_and_comments(w.advanced(9)).fragment, "def")) {
    if (auto r = member_of<M>(w, rolled_back<parse_attribute_declaration>(w)); decided(r)) return r;
  }
  if (auto r = member_of<M>(w, rolled_back<attribute_usage_as_member>(w)); decided(r)) return r;
  // Can stand ahead of the keyword rules because it refuses a member whose first word after the
  // prefixes is a kind word or reserved. "part x;" passes on to its own rule below.
  if (auto r = member_of<M>(w, try_typed_feature_member(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_kerml_feature>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_kerml_invariant>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_kerml_featuring>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_kerml_classifier>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_value_feature_member>(w)); decided(r)) return r;
  // A feature declared by its redefinition alone ("redefines a : T;").
  if (auto r = member_of<M>(w, rolled_back<parse_visible_feature_member>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<occurrence_usage_as_member>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, try_succession_usage_member(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, keyword_gated("connect", parse_connect_usage, w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_binding_connector>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, keyword_gated("connection", memoized<parse_connection_usage>, w)); decided(r)) {
    return r;
  }
  if (auto r = member_of<M>(w, rolled_back<parse_calc_definition>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, keyword_gated("calc", parse_calc_usage, w)); decided(r)) return r;
  if (auto r = member_of<M>(w, keyword_gated("constraint", parse_constraint_usage, w)); decided(r)) return r;
  if (auto r = member_of<M>(w, parse_hash_metadata_member(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, parse_hash_prefix_keyword(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, try_assert_constraint_member(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_reference_usage>(w)); decided(r)) return r;
  if (auto r = member_of<M>(w, keyword_gated("part", memoized<parse_part_usage>, w)); decided(r)) return r;
  if (auto r = member_of<M>(w, rolled_back<parse_item_usage>(w)); decided(r)) return r;
  // The last alternative is returned as it is, so its mismatch is what the caller sees for text
  // that no rule here accepts.
  return member_of<M>(w, keyword_gated("variant", parse_variant_member, w));
}

}  // namespace velmar::sysml_parser
