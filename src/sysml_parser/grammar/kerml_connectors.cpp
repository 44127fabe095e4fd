// Connector ends and the KerML connector, binding, succession and invariant
// members.

#include <array>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// Lets an end name a feature through a dotted path such as "a.b". Used for the name of an end and
// for the name it references.
constexpr QualifiedNameOptions end_name_options{.allow_dot = true};

// The keyword literal and the blanks after it (both required).
ParseResult<NoValue> keyword_then_gap(const ParseInput& input, std::string_view keyword) {
  if (!input.starts_with(keyword)) return mismatch(input, ParseFailureKind::Literal);
  // The prefix test alone would accept "connectors"; the required blank rules that out. It also
  // means that "connector{" does not match.
  return whitespace1(input.advanced(keyword.size()));
}

// Runs `rule`; when it fails, the records it left are withdrawn and
// nothing is kept (a failed optional part of a member).
template <class Rule>
auto tentatively(Rule&& rule, const ParseInput& input) {
  return attempt_with_rollback(std::forward<Rule>(rule), input);
}

// What stands before the keyword of a KerML connector, binding or
// succession: the visibility, "member" and the feature prefix.
struct ElementHead {
  OptionalVisibility visibility;
  // Empty when "member" was not written.
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
};

// Every part is optional, and the only return is a success, so callers use the value without
// testing it and then check their own keyword. The input should already be past blanks and notes.
ParseResult<ElementHead> element_head(const ParseInput& start) {
  ElementHead head;
  auto visibility = parse_optional_visibility(start);
  head.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto member = steps::take_keyword_then_blanks(p, "member")) head.member_keyword = member;
  auto prefix = parse_kerml_feature_prefix(skip_whitespace_and_comments(p));
  head.prefix = prefix.take();
  return success(prefix.rest(), std::move(head));
}

// The words after which a connector declaration has no name.
constexpr std::array<std::string_view, 9> unnamed_declaration_words = {
    "typed", "subsets", "references", "crosses", "redefines", "featured", "chains", "ordered", "nonunique"};

// end "to" blanks end, at `q`.
ParseResult<ConnectorEnds> first_form_ends(const ParseInput& q) {
  // Reads "a to b", the short form in which the ends follow the keyword directly.
  auto source = parse_references_clause(q);
  if (!source.ok()) return source.failed();
  const ParseInput to = skip_whitespace_and_comments(source.rest());
  // The blank after "to" keeps a word such as "total" from being read as "to" and a name.
  auto gap = keyword_then_gap(to, "to");
  if (!gap.ok()) return gap.failed();
  auto target = parse_references_clause(gap.rest());
  if (!target.ok()) return target.failed();
  const ParseInput rest = target.rest();
  // The empty list is for ends beyond the second, and the last value is true only for ends written
  // in parentheses.
  return success(rest, ConnectorEnds{source.take(), target.take(), {}, false});
}

// "from" end "to" end.
ParseResult<ConnectorEnds> from_to_ends(const ParseInput& input) {
  // Reads the ends that follow a connector's declaration, as in "connector c from a to b;".
  const ParseInput from = skip_whitespace_and_comments(input);
  if (!from.starts_with("from")) return mismatch(from, ParseFailureKind::Literal);
  auto source = parse_references_clause(from.advanced(4));
  if (!source.ok()) return source.failed();
  const ParseInput to = skip_whitespace_and_comments(source.rest());
  if (!to.starts_with("to")) return mismatch(to, ParseFailureKind::Literal);
  auto target = parse_references_clause(to.advanced(2));
  if (!target.ok()) return target.failed();
  const ParseInput rest = target.rest();
  return success(rest, ConnectorEnds{source.take(), target.take(), {}, false});
}

// "(" end "," end ("," end)* ")": the ends of a connector of two or more
// ends.
ParseResult<ConnectorEnds> kerml_parenthesised_ends(const ParseInput& input) {
  // For "(a, b, c)" the first two become the source and target, c goes into the list of further
  // ends, and the last value is set to true.
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('(')) return mismatch(open, ParseFailureKind::Literal);
  std::vector<Node<ConnectorEndDecl>> ends;
  ParseInput p = open.advanced(1);
  for (;;) {
    // An end is read before any closing sign is looked for, so both "()" and "(a,)" fail.
    auto end = parse_references_clause(p);
    if (!end.ok()) return end.failed();
    p = end.rest();
    ends.push_back(end.take());
    const ParseInput next = skip_whitespace_and_comments(p);
    if (next.starts_with(',')) {
      p = next.advanced(1);
      continue;
    }
    if (!next.starts_with(')')) return mismatch(next, ParseFailureKind::Literal);
    p = next.advanced(1);
    break;
  }
  // A single end in parentheses is refused, with the failure placed at "(". This also guarantees
  // that the first two elements used below exist.
  if (ends.size() < 2) return mismatch(open, ParseFailureKind::Repetition);
  ConnectorEnds result{std::move(ends[0]), std::move(ends[1]), {}, true};
  for (std::size_t i = 2; i < ends.size(); ++i) result.more.push_back(std::move(ends[i]));
  return success(p, std::move(result));
}

// Reads one of two forms: "connector a to b;" with nothing but ends, or a declaration with an
// optional name, clauses, value and ends. Both meet again at the body.
ParseResult<Node<KermlConnectorDecl>> read_connector(const ParseInput& input) {
  KermlConnectorDecl connector;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto head = element_head(start);
  connector.visibility = head.value().visibility;
  connector.member_keyword = head.value().member_keyword;
  connector.prefix = std::move(head.value().prefix);
  auto gap = keyword_then_gap(head.rest(), "connector");
  if (!gap.ok()) return gap.failed();
  ParseInput p = gap.rest();
  if (auto all = steps::take_keyword_then_blanks(p, "all")) connector.all_keyword = all;
  const ParseInput q = skip_whitespace_and_comments(p);
  // A leading "from" starts the ends of an unnamed connector, so it must be taken neither as an
  // end of the short form nor as a name.
  const bool from_noted = matches_keyword(q.fragment, "from");

  ParseInput after_ends = q;
  bool first_form = false;
  if (!from_noted) {
    // The short form goes first, since otherwise the "a" of "connector a to b;" would be taken as
    // the connector's name. For "connector c from a to b;" it fails at "from", its records are
    // withdrawn, and c is read again as the name. Any failure here, even a hard one, leads to the
    // longer form.
    auto ends = tentatively(first_form_ends, q);
    if (ends.ok()) {
      after_ends = ends.rest();
      connector.ends = ends.take();
      first_form = true;
    }
  }
  if (!first_form) {
    p = q;
    // These signs and words begin a later part of the declaration or the body, so none of them can
    // be the name. Anything else must be a readable name, or the connector fails.
    const bool no_name = from_noted || q.starts_with(':') || q.starts_with('[') || q.starts_with('=') ||
                         q.starts_with('(') || q.starts_with('{') || q.starts_with(';') ||
                         starts_with_any_keyword(q.fragment, unnamed_declaration_words);
    if (!no_name) {
      auto name = parse_name(q);
      if (!name.ok()) return name.failed();
      connector.name = name.value();
      p = name.rest();
    }
    auto relationships = parse_kerml_multiplicity_and_relationships(p);
    if (!relationships.ok()) return relationships.failed();
    connector.relationships = relationships.take();
    p = relationships.rest();
    auto clauses = parse_kerml_relationship_clauses(p);
    if (!clauses.ok()) return clauses.failed();
    connector.kerml_relationships = clauses.take();
    p = clauses.rest();
    auto value = parse_feature_value(p);
    // A value is optional, so only a hard failure ends the connector.
    if (value.is_hard()) return value.failed();
    if (value.ok()) {
      p = value.rest();
      connector.value = value.take();
    }
    // The ends may be left out altogether: "connector c;" fails both rules plainly, keeps its ends
    // empty and goes on to the body. The parentheses are tried only after "from" has failed
    // plainly.
    auto ends = tentatively(from_to_ends, p);
    if (ends.is_hard()) return ends.failed();
    if (!ends.ok()) ends = tentatively(kerml_parenthesised_ends, p);
    if (ends.is_hard()) return ends.failed();
    if (ends.ok()) {
      p = ends.rest();
      connector.ends = ends.take();
    }
    after_ends = p;
  }
  // Reads on from whichever form matched: after the short ends, or after the last part of the
  // declaration.
  auto body = parse_calc_body(after_ends);
  if (!body.ok()) return body.failed();
  connector.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(connector)));
}

// name [multiplicity and relationship clauses], then "of", "{" or ";" must
// follow (not consumed).
ParseResult<BindingDeclaration> kerml_binding_declaration(const ParseInput& input) {
  // Reads a binding's own name and clauses, and accepts them only if the text after them shows
  // that they were not an end.
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return name.failed();
  BindingDeclaration declaration{name.value(), {}};
  auto relationships = parse_kerml_multiplicity_and_relationships(name.rest());
  if (!relationships.ok()) return relationships.failed();
  declaration.relationships = relationships.take();
  const ParseInput p = relationships.rest();
  const ParseInput next = skip_whitespace_and_comments(p);
  // Tells a declared name from a first end. In "binding b of a = c;" the "of" after b makes b the
  // name. In "binding a = c;" the "=" refuses the declaration, and a is then read as the first
  // end.
  if (!matches_keyword(next.fragment, "of") && !next.starts_with('{') && !next.starts_with(';')) {
    return mismatch(next, ParseFailureKind::Literal);
  }
  // Returns the position before the blanks that were skipped to look ahead.
  return success(p, std::move(declaration));
}

// Reads the head, "binding", then either "all" or a declaration, the ends and the body. Its caller
// supplies the rollback.
ParseResult<Node<KermlBindingDecl>> read_binding(const ParseInput& input) {
  KermlBindingDecl binding;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto head = element_head(start);
  binding.visibility = head.value().visibility;
  binding.member_keyword = head.value().member_keyword;
  binding.prefix = std::move(head.value().prefix);
  auto gap = keyword_then_gap(head.rest(), "binding");
  if (!gap.ok()) return gap.failed();
  ParseInput p = skip_whitespace_and_comments(gap.rest());
  // After "all" no declaration is tried, and the text goes on to the ends. Without "all", a
  // declaration that fails leaves p where it was, so the ends are read from the same place.
  if (matches_keyword(p.fragment, "all")) {
    const ParseInput after = p.advanced(3);
    binding.all_keyword = span_between(p, after);
    p = after;
  } else if (auto declaration = tentatively(kerml_binding_declaration, p); declaration.ok()) {
    p = declaration.rest();
    binding.declaration = declaration.take();
  }
  const ParseInput next = skip_whitespace_and_comments(p);
  // A body or ";" straight away means that the binding has no ends of its own: "binding b;" keeps
  // just its declaration. Otherwise both ends are required.
  if (!next.starts_with(';') && !next.starts_with('{')) {
    auto ends = parse_binding_ends(p);
    if (!ends.ok()) return ends.failed();
    p = ends.rest();
    binding.ends = ends.take();
  }
  auto body = parse_calc_body(p);
  if (!body.ok()) return body.failed();
  binding.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(binding)));
}

// Reads either a succession whose body follows the keyword directly, or one with an optional
// declaration, a source, "then" and a target.
ParseResult<Node<KermlSuccessionDecl>> read_kerml_succession(const ParseInput& input) {
  KermlSuccessionDecl succession;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto head = element_head(start);
  succession.visibility = head.value().visibility;
  succession.member_keyword = head.value().member_keyword;
  succession.prefix = std::move(head.value().prefix);
  const ParseInput keyword = head.rest();
  // A prefix test without a required blank, because "{" may follow directly. The blank is demanded
  // below, once that case has been ruled out.
  if (!keyword.starts_with("succession")) return mismatch(keyword, ParseFailureKind::Literal);
  ParseInput p = keyword.advanced(10);
  // A body straight after the keyword holds the ends as end features.
  if (skip_whitespace_and_comments(p).starts_with('{')) {
    // On this path the source, the target and the declaration stay unset.
    auto body = parse_calc_body(p);
    if (!body.ok()) return body.failed();
    succession.body = body.take();
    const ParseInput rest = body.rest();
    return success(rest, with_span(input, rest, std::move(succession)));
  }
  auto gap = whitespace1(p);
  if (!gap.ok()) return gap.failed();
  p = skip_whitespace_and_comments(gap.rest());
  if (auto all = steps::take_keyword_then_blanks(p, "all")) succession.all_keyword = all;
  // The declaration is optional. In a plain "succession a then b;" the head fails, its records are
  // withdrawn, and a is read as the source from the same place.
  auto declared = attempt_with_rollback(parse_succession_head, p);
  if (declared.is_hard()) return declared.failed();
  if (declared.ok()) {
    p = declared.rest();
    SuccessionHead& h = declared.value();
    // Moves the three parts of the clauses out of the general succession head into the type that
    // the KerML declaration holds.
    MultiplicityAndRelationships relationships{std::move(h.relationships.multiplicity),
                                               std::move(h.relationships.properties),
                                               std::move(h.relationships.clauses)};
    succession.declaration = KermlSuccessionDeclaration{h.name, std::move(relationships), h.first_span};
  }
  // Required with or without a declaration; where there was one, p already stands after it.
  auto source = parse_references_clause(p);
  if (!source.ok()) return source.failed();
  succession.source = source.take();
  const ParseInput then = skip_whitespace_and_comments(source.rest());
  if (!then.starts_with("then")) return mismatch(then, ParseFailureKind::Literal);
  p = then.advanced(4);
  // A multiplicity may follow at once, as in "then[1] b", since "[" cannot continue the word.
  // Before anything else a blank is needed, so "thenb" is not read as "then" and b.
  if (!p.starts_with('[')) {
    auto blanks = whitespace1(p);
    if (!blanks.ok()) return blanks.failed();
    p = blanks.rest();
  }
  auto target = parse_references_clause(p);
  if (!target.ok()) return target.failed();
  succession.target = target.take();
  auto body = parse_calc_body(target.rest());
  if (!body.ok()) return body.failed();
  succession.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(succession)));
}

// Reads "inv", an optional polarity word, an optional name, the clauses, a value and the body.
ParseResult<Node<KermlInvariantDecl>> read_invariant(const ParseInput& input) {
  KermlInvariantDecl invariant;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  invariant.visibility = visibility.value();
  const ParseInput keyword = visibility.rest();
  // A whole word, so a longer name such as "invoice" does not start an invariant.
  if (!matches_keyword(keyword.fragment, "inv")) return mismatch(keyword, ParseFailureKind::Literal);
  ParseInput p = skip_whitespace_and_comments(keyword.advanced(3));
  // At most one polarity word is taken. "false" and "not" both give Negated, so "inv not x { }" is
  // a negated invariant named x. With no such word the polarity keeps its initial value and the
  // keyword span stays empty.
  for (const auto& [word, polarity] : {std::pair{std::string_view("true"), KermlInvariantDecl::Polarity::True},
                                       std::pair{std::string_view("false"), KermlInvariantDecl::Polarity::Negated},
                                       std::pair{std::string_view("not"), KermlInvariantDecl::Polarity::Negated}}) {
    if (!matches_keyword(p.fragment, word)) continue;
    const ParseInput after = p.advanced(word.size());
    invariant.polarity = polarity;
    invariant.polarity_keyword = span_between(p, after);
    p = after;
    break;
  }
  p = skip_whitespace_and_comments(p);
  // At the end of the text this is false, so the name is tried and its failure ends the invariant.
  const bool no_name = !p.empty() && (p.starts_with('=') || p.starts_with('[') || p.starts_with('{') ||
                                      p.starts_with(':') || p.starts_with(';') ||
                                      starts_with_declaration_clause_word(p));
  if (!no_name) {
    auto name = parse_name(p);
    // The signs and clause words that can follow an unnamed invariant were ruled out above, so an
    // unreadable name is a failure and not a missing name.
    if (!name.ok()) return name.failed();
    invariant.name = name.value();
    p = name.rest();
  }
  auto relationships = parse_kerml_multiplicity_and_relationships(p);
  if (!relationships.ok()) return relationships.failed();
  invariant.relationships = relationships.take();
  p = relationships.rest();
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    invariant.value = value.take();
  }
  const ParseInput next = skip_whitespace_and_comments(p);
  // Checked before the body is read, so text left over after the clauses and the value is refused
  // at the place where it stands.
  if (!next.starts_with(';') && !next.starts_with('{')) return mismatch(next, ParseFailureKind::Literal);
  auto body = parse_calc_body_b(p);
  if (!body.ok()) return body.failed();
  invariant.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(invariant)));
}

}  // namespace

// Reads one end, shared by connectors, bindings and successions: an optional multiplicity, a name,
// and an optional second name it references. In "[1] e ::> a.b" the multiplicity is [1], the name
// is e and the referenced name is a.b.
ParseResult<Node<ConnectorEndDecl>> parse_references_clause(const ParseInput& input) {
  ConnectorEndDecl end;
  ParseInput p = skip_whitespace_and_comments(input);
  auto multiplicity = parse_multiplicity(p);
  // A plain failure means that no multiplicity was written, and the name is then read from the
  // same place.
  if (multiplicity.is_hard()) return multiplicity.failed();
  if (multiplicity.ok()) {
    p = multiplicity.rest();
    end.multiplicity = multiplicity.take();
  }
  auto name = parse_qualified_name(skip_whitespace_and_comments(p), end_name_options);
  if (!name.ok()) return name.failed();
  end.name = name.value();
  const ParseInput after_name = name.rest();
  // Moves past the name only when a referenced name has been read, so blanks or other text after
  // the name are left to the caller.
  ParseInput rest = after_name;

  const ParseInput q = skip_whitespace_and_comments(after_name);
  std::optional<ParseInput> referenced_at;
  if (q.starts_with("references")) {
    // The word needs a blank after it to count, whereas the "::>" sign tested next may touch the
    // name.
    if (auto gap = whitespace1(q.advanced(10)); gap.ok()) referenced_at = gap.rest();
  }
  if (!referenced_at && q.starts_with("::>")) referenced_at = skip_whitespace_and_comments(q.advanced(3));
  if (referenced_at) {
    auto referenced = parse_qualified_name(*referenced_at, end_name_options);
    // A hard failure ends the end itself. After a plain one the end keeps just its first name, and
    // the rest stays before "references" or "::>".
    if (referenced.is_hard()) return referenced.failed();
    if (referenced.ok()) {
      end.referenced = referenced.value();
      rest = referenced.rest();
    }
  }
  return success(rest, with_span(input, rest, std::move(end)));
}

// Runs the reader without rollback, so a failed read can leave records in the context. A caller
// that goes on to try other rules should use parse_kerml_featuring, which runs the same reader and
// withdraws them.
ParseResult<Node<KermlConnectorDecl>> parse_kerml_connector(const ParseInput& input) { return read_connector(input); }

ParseResult<Node<KermlConnectorDecl>> parse_kerml_featuring(const ParseInput& input) {
  return attempt_with_rollback(read_connector, input);
}

ParseResult<Node<KermlConnectorDecl>> kerml_connector_as_member(const ParseInput& input) {
  const std::string_view t = skip_whitespace_and_comments(input).fragment;
  // A visibility word passes too, as it may stand before "connector"; the reader then decides
  // whether the keyword really follows.
  if (!starts_with_any_keyword(t, {"connector", "public", "private", "protected"})) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return parse_kerml_featuring(input);
}

// The rollback is needed because the reader can fail at the ends or the body, after names have
// already been read.
ParseResult<Node<KermlBindingDecl>> parse_kerml_binding(const ParseInput& input) {
  return attempt_with_rollback(read_binding, input);
}

// Reads "of a = b", where "of" may be missing but both ends and the "=" are required.
ParseResult<Node<BindingEndsDecl>> parse_binding_ends(const ParseInput& input) {
  BindingEndsDecl ends;
  ParseInput p = skip_whitespace_and_comments(input);
  if (matches_keyword(p.fragment, "of")) {
    const ParseInput after = p.advanced(2);
    ends.of_span = span_between(p, after);
    // Blanks after "of" need no skipping here, as the rule for an end skips them itself.
    p = after;
  }
  auto first = parse_references_clause(p);
  if (!first.ok()) return first.failed();
  ends.first = first.take();
  const ParseInput equals = skip_whitespace_and_comments(first.rest());
  if (!equals.starts_with('=')) return mismatch(equals, ParseFailureKind::Literal);
  ends.equals_span = span_between(equals, equals.advanced(1));
  auto second = parse_references_clause(equals.advanced(1));
  if (!second.ok()) return second.failed();
  ends.second = second.take();
  const ParseInput rest = second.rest();
  return success(rest, with_span(input, rest, std::move(ends)));
}

ParseResult<Node<KermlSuccessionDecl>> parse_kerml_succession(const ParseInput& input) {
  return attempt_with_rollback(read_kerml_succession, input);
}

ParseResult<Node<KermlInvariantDecl>> parse_kerml_invariant(const ParseInput& input) {
  return attempt_with_rollback(read_invariant, input);
}

// Needs no rollback of its own, since the rule it calls already withdraws the records of a failed
// read.
ParseResult<Node<KermlInvariantDecl>> kerml_invariant_as_member(const ParseInput& input) {
  return parse_kerml_invariant(input);
}

}  // namespace velmar::sysml_parser
