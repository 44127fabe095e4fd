// Action definitions and usages, their bodies, loop bodies, action headers
// and action parameters.

#include <array>

#include "grammar/calc_members.hpp"
#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// The words after which an action usage that has no body may end.
constexpr std::array<std::string_view, 32> usage_end_words = {
    "assign", "then",   "while",   "if",        "for",       "accept",  "send",       "merge",
    "first",  "decide", "join",    "fork",      "terminate", "private", "public",     "protected",
    "import", "action", "perform", "bind",      "flow",      "message", "succession", "state",
    "part",   "item",   "assert",  "variation", "snapshot",  "doc",     "@",          "#"};

// Words that stand where an action usage's name could be but begin a clause.
constexpr std::array<std::string_view, 8> clause_words = {"defined",    "typed",   "subsets", "redefines",
                                                          "references", "crosses", "ordered", "nonunique"};

// The name-less forms of step 8 of the action usage.
bool no_usage_name(const ParseInput& p) {
  // True means that no name follows "action", as in "action : T;", "action [2];" or "action accept
  // e;", and read_action_usage then leaves usage.name empty and demands no blank after the
  // keyword. The colon test also covers the longer tokens ":>", ":>>" and "::>", which the clause
  // readers tell apart later.
  return p.starts_with(':') || p.starts_with(';') || p.starts_with('{') || p.starts_with('[') ||
         starts_with_any_keyword(p.fragment, clause_words) || is_accept_or_send_clause(p.fragment);
}

// ":" (not ":>", "::") blanks qualified name: the type node.
ParseResult<Node<QualifiedNameRef>> action_colon_type(const ParseInput& input) {
  const ParseInput colon = skip_whitespace_and_comments(input);
  // Prefix tests are enough here: ":>>" also begins with ":>" and "::>" with "::", so the longer
  // relationship tokens are all left to the clause readers and only a lone colon is taken as
  // typing.
  if (!colon.starts_with(':') || colon.starts_with(":>") || colon.starts_with("::")) {
    return mismatch(colon, ParseFailureKind::Literal);
  }
  // The node's span starts at the type name, so neither the colon nor the blanks behind it belong
  // to it.
  const ParseInput at = skip_whitespace_and_comments(colon.advanced(1));
  auto type = parse_plain_qualified_name(at);
  if (!type.ok()) return type.failed();
  const ParseInput rest = type.rest();
  return success(rest, with_span(at, rest, type.value()));
}

// Reads a directed parameter in a fixed order: visibility, direction, kind words, then either a
// redefinition that ends in ";" or a name with clauses, value and body. The cursor p moves forward
// only when a piece has been read, so an optional piece that is absent leaves the next step at the
// same place. The node's span begins at input, blanks in front included.
ParseResult<Node<ActionParameterDecl>> read_parameter(const ParseInput& input) {
  ActionParameterDecl parameter;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  parameter.visibility = visibility.value();
  ParseInput p = visibility.rest();
  bool directed = false;
  // "in" is tried before "inout", so the order holds only because the helper wants blanks behind
  // the word: on "inout x" the try with "in" has to fail for the third entry to be reached.
  for (const auto& [word, direction] : {std::pair{std::string_view("in"), FeatureDirection::In},
                                        std::pair{std::string_view("out"), FeatureDirection::Out},
                                        std::pair{std::string_view("inout"), FeatureDirection::InOut}}) {
    if (auto span = steps::take_literal_then_blanks(p, word)) {
      parameter.direction = SpannedKeyword<FeatureDirection>{direction, *span};
      directed = true;
      break;
    }
  }
  // The direction is what makes the text a parameter; without one the result is a mismatch, even
  // if a visibility was read.
  if (!directed) return mismatch(p, ParseFailureKind::Literal);
  p = skip_whitespace_and_comments(p);
  // These kind words after a direction belong to other members in both dialects: "in item x;" is
  // turned down here, while "in attribute x;" and "in action a;" go on.
  if (starts_with_any_keyword(p.fragment, {"item", "part", "occurrence", "expr", "bool", "feature", "calc"})) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  // A usage kind word is no parameter name: "in constraint;" is a directed
  // constraint usage. (Attribute and action parameters are read here.)
  if (p.context->dialect() == Dialect::SysML && !starts_with_any_keyword(p.fragment, {"attribute", "action"}) &&
      starts_with_usage_keyword(p)) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  // Nor is an action node keyword: "public inout fork;" is a directed fork.
  if (p.context->dialect() == Dialect::SysML && starts_with_any_keyword(p.fragment, action_node_words)) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  if (auto attribute = steps::take_literal_then_blanks(p, "attribute")) parameter.attribute_keyword = attribute;
  p = skip_whitespace_and_comments(p);

  // The three steps below share p and parameter. This one returns a value only for a hard failure;
  // a soft one means that no type stands here and changes nothing.
  const auto type_step = [&]() -> std::optional<Failed> {
    auto type = action_colon_type(p);
    if (type.is_hard()) return type.failed();
    if (type.ok()) {
      p = type.rest();
      parameter.type = type.take();
    }
    return std::nullopt;
  };
  // Unlike type_step, this passes on every failure, because an absent multiplicity is a success
  // with an empty value. It writes the field only when one was read, so a call that finds nothing
  // does not erase an earlier multiplicity.
  const auto multiplicity_step = [&]() -> std::optional<Failed> {
    auto multiplicity = parse_optional_multiplicity(p);
    if (!multiplicity.ok()) return multiplicity.failed();
    p = multiplicity.rest();
    if (multiplicity.value()) parameter.multiplicity = multiplicity.take();
    return std::nullopt;
  };
  // The properties found so far go in and come back with the new ones. That lets the step run both
  // before and after the type without losing words such as "ordered" that were read the first
  // time.
  const auto properties_step = [&] {
    auto properties = parse_multiplicity_properties(parameter.multiplicity_properties, p);
    parameter.multiplicity_properties = properties.value();
    p = properties.rest();
  };

  // The name-less form, as in "in :>> x : T [1] = 3;": redefines takes x, then type, multiplicity
  // and value follow in that order. It has to be tested before the name is read, since ":>>" or
  // "redefines" stands where the name would be.
  if (p.starts_with(":>>") || matches_keyword(p.fragment, "redefines")) {
    auto redefines = parse_redefines_clause(p);
    if (!redefines.ok()) return redefines.failed();
    parameter.redefines = redefines.take();
    p = redefines.rest();
    if (auto failed = type_step()) return *failed;
    if (auto failed = multiplicity_step()) return *failed;
    properties_step();
    auto value = parse_feature_value(p);
    if (value.is_hard()) return value.failed();
    if (value.ok()) {
      p = value.rest();
      parameter.value = value.take();
    }
    // This form is closed by a semicolon alone and fills parameter.semicolon; parameter.body is
    // set only on the path with a name.
    auto semicolon = parse_semicolon(p);
    if (!semicolon.ok()) return semicolon.failed();
    parameter.semicolon = semicolon.value();
    const ParseInput rest = semicolon.rest();
    return success(rest, with_span(input, rest, std::move(parameter)));
  }

  // Each of these words may be missing, but their order is fixed: "in action ref x" fits, because
  // "action" is looked for once, before "ref".
  if (auto action = steps::take_literal_then_blanks(p, "action")) parameter.action_keyword = action;
  if (auto ref = steps::take_literal_then_blanks(p, "ref")) parameter.ref_keyword = ref;
  if (auto var = steps::take_literal_then_blanks(p, "var")) parameter.var_keyword = var;
  auto short_name = parse_short_name(p);
  if (!short_name.ok()) return short_name.failed();
  parameter.short_name = short_name.value();
  p = skip_whitespace_and_comments(short_name.rest());
  // A lone colon here means that the parameter has a type but no name, as in "in : T;". Text that
  // starts with ":>" does not count as that form and goes to the name reader.
  if (!(p.starts_with(':') && !p.starts_with(":>"))) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    // A word that begins a usage of its own ("in requirement;", "inout
    // fork;") is that usage with a direction, not a parameter named by it.
    if (starts_with_member_leading_word(p)) {
      return mismatch(p, ParseFailureKind::Identifier);
    }
    parameter.name = name.value();
    p = name.rest();
  }
  // The multiplicity may stand before or after the type. In "in x [2] : T;" it is read here, in
  // "in x : T [2];" after type_step below.
  if (auto failed = multiplicity_step()) return *failed;
  properties_step();
  auto subsets = parse_subsetting_clause(p, false);
  if (subsets.is_hard()) return subsets.failed();
  // A soft failure means that there is no subsetting clause, and p stays where it was.
  if (subsets.ok()) {
    p = subsets.rest();
    parameter.subsets = std::move(subsets.value().relationship);
  }
  if (auto failed = type_step()) return *failed;
  // A second multiplicity is not looked for once one is known, so in "in x [1] : T [2]" the "[2]"
  // is not taken as one and the first value stays.
  if (!parameter.multiplicity) {
    if (auto failed = multiplicity_step()) return *failed;
  }
  properties_step();
  auto redefines = parse_redefinition_clause(p);
  if (!redefines.ok()) return redefines.failed();
  p = redefines.rest();
  if (redefines.value()) {
    parameter.redefines = redefines.take();
    // A type may also follow the redefinition: in "in x redefines y : T [2];" the first type_step
    // finds nothing, and T and then [2] are picked up here. A type that is already known is never
    // replaced.
    if (!parameter.type) {
      if (auto failed = type_step()) return *failed;
      if (!parameter.multiplicity) {
        if (auto failed = multiplicity_step()) return *failed;
      }
    }
  }
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    parameter.value = value.take();
  }
  auto body = parse_action_body_or_semicolon(p);
  if (!body.ok()) return body.failed();
  parameter.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(parameter)));
}

// Reads an action usage from left to right: prefix words, "action", identification, clauses and
// typing, value, one accept or send clause, then the body. Soft failures of optional pieces leave
// p in place; hard ones end the read at once. The usage may end without a body, which
// parse_action_usage_body decides from the word that follows.
ParseResult<Node<ActionUsageDecl>> read_action_usage(const ParseInput& input) {
  ActionUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto abstract = steps::take_literal_then_blanks(p, "abstract")) {
    usage.abstract_or_variation = SpannedKeyword<AbstractOrVariation>{AbstractOrVariation::Abstract, *abstract};
  } else if (auto variation = steps::take_literal_then_blanks(p, "variation")) {
    usage.abstract_or_variation = SpannedKeyword<AbstractOrVariation>{AbstractOrVariation::Variation, *variation};
  }
  usage.ref_keyword = steps::take_literal_then_blanks(p, "ref");
  usage.individual_keyword = steps::take_literal_then_blanks(p, "individual");
  // This tests only the six letters, not the end of the word. The word boundary comes from what
  // follows: "action:T" goes on without a blank, while "actionX" stops at the whitespace1 call
  // before the name.
  if (!p.starts_with("action")) return mismatch(p, ParseFailureKind::Literal);
  p = p.advanced(6);
  auto short_name = parse_short_name(p);
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  const ParseInput after_keyword = short_name.rest();
  p = skip_whitespace_and_comments(after_keyword);
  // "action def A" is a definition, so the usage reader turns it down before "def" can be taken as
  // a name.
  if (matches_keyword(p.fragment, "def")) return mismatch(p, ParseFailureKind::Literal);
  if (!no_usage_name(p)) {
    auto gap = whitespace1(after_keyword);
    if (!gap.ok()) return gap.failed();
    auto name = parse_name(skip_whitespace_and_comments(gap.rest()));
    if (!name.ok()) return name.failed();
    usage.name = name.value();
    p = name.rest();
  }

  // Clauses may stand on either side of the typing and the multiplicity. Those in front are held
  // in earlier and become the base into which the later ones are merged.
  auto earlier = parse_feature_relationship_clauses(p, false);
  if (!earlier.ok()) return earlier.failed();
  p = earlier.rest();
  auto typing = parse_typing_clause(p);
  if (!typing.ok()) return typing.failed();
  p = typing.rest();
  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = multiplicity.take();
  p = multiplicity.rest();
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, p);
  usage.multiplicity_properties = properties.value();
  p = properties.rest();
  // Typing is tried again behind the multiplicity: "action a : T [2];" finds it in the first try,
  // "action a [2] : T;" in this one.
  if (!typing.value()) {
    typing = parse_typing_clause(p);
    if (!typing.ok()) return typing.failed();
    p = typing.rest();
  }
  // The span is copied before the clause is moved from, and typing and typing_span are set
  // together so that they agree.
  const auto keep_typing = [&usage](auto& clause) {
    const Span span = clause->span;
    usage.typing_span = span;
    usage.typing = Node<TypingClause>{std::move(*clause), span};
  };
  if (typing.value()) keep_typing(typing.value());
  // A clause written later takes the place of one of its kind written before.
  const auto merge_into = [](FeatureRelationshipSet& a, FeatureRelationshipSet&& b) {
    if (b.subsets) a.subsets = std::move(b.subsets);
    if (b.redefines) a.redefines = std::move(b.redefines);
    // References differ from the other kinds: both sets go to the merge helper instead of the
    // later one replacing the earlier.
    a.references = merge_feature_relationships(std::move(a.references), std::move(b.references));
    if (b.crosses) a.crosses = std::move(b.crosses);
    if (b.intersects) a.intersects = std::move(b.intersects);
    a.any_clause = a.any_clause || b.any_clause;
  };
  usage.relationships = std::move(earlier.value());
  // The relationship clauses after the multiplicity part, and a typing among
  // them ("action ordered ::> a : T accept e;").
  for (;;) {
    // The loop runs at most twice. It repeats only after a late typing was stored, and the test on
    // usage.typing then bars a second one. In "ordered ::> a : T accept e;" the first round reads
    // "::> a" and ": T", the second finds no further clause and breaks.
    const std::uint64_t before = p.offset;
    auto later = parse_feature_relationship_clauses(p, false);
    if (!later.ok()) return later.failed();
    p = later.rest();
    merge_into(usage.relationships, std::move(later.value()));
    // A late typing is sought only when the clause reader moved p, since without progress the
    // typing tries above have already looked at this place.
    if (!usage.typing && p.offset != before) {
      auto late_typing = parse_typing_clause(p);
      if (!late_typing.ok()) return late_typing.failed();
      p = late_typing.rest();
      if (late_typing.value()) {
        keep_typing(late_typing.value());
        continue;
      }
    }
    break;
  }

  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    usage.value = value.take();
  }

  {
    const ParseInput keyword = skip_whitespace_and_comments(p);
    // The clause counts only if a payload follows. On a soft failure p stays in front of "accept",
    // which is one of usage_end_words, so the usage can still end there without a body and the
    // word is left for the next member.
    if (keyword.starts_with("accept")) {
      const ParseInput after = keyword.advanced(6);
      auto payload = accept_parameter_part_for_action_usage(after);
      if (payload.is_hard()) return payload.failed();
      if (payload.ok()) {
        usage.accept_keyword = span_between(keyword, after);
        const ParseInput rest = payload.rest();
        // For a declared payload with a type, typing_span is pointed at that type; usage.typing
        // itself is not touched. The payload is looked at here before it is moved into the node
        // below.
        if (payload.value().form == AcceptParameterPart::Form::DeclaredPayload && payload.value().type) {
          usage.typing_span = payload.value().type->span;
        }
        usage.accept = with_span(after, rest, payload.take());
        p = rest;
      }
    }
  }
  // Accept and send exclude each other: after an accepted payload a following "send" is not read
  // here but serves as an end word for the body step.
  if (!usage.accept) {
    const ParseInput keyword = skip_whitespace_and_comments(p);
    if (keyword.starts_with("send")) {
      const ParseInput after = keyword.advanced(4);
      usage.send_keyword = span_between(keyword, after);
      // Unlike "accept", "send" is consumed as soon as it is seen, even if no payload can be read
      // behind it.
      p = after;
      const ParseInput next = skip_whitespace_and_comments(after);
      // "send via p" and "send to q" have no payload. Without this test "via" or "to" could be
      // read as the payload's name.
      if (!matches_keyword(next.fragment, "via") && !matches_keyword(next.fragment, "to")) {
        if (auto gap = whitespace1(after); gap.ok()) {
          // A payload declaration is tried first, and only its soft failure leads to the
          // expression try from the same place. If both fail softly, p stays right behind "send"
          // and send_payload stays empty.
          auto declaration = parse_payload_declaration(gap.rest());
          if (declaration.is_hard()) return declaration.failed();
          if (declaration.ok()) {
            const ParseInput rest = declaration.rest();
            usage.send_payload = SendPayload{with_span(gap.rest(), rest, declaration.take())};
            p = rest;
          } else {
            auto expression = attempt_with_rollback(expression_as_value, gap.rest());
            if (expression.is_hard()) return expression.failed();
            if (expression.ok()) {
              p = expression.rest();
              usage.send_payload = SendPayload{expression.take()};
            }
          }
        }
      }
      // The targets have a fixed order, "via" before "to", and each may be absent.
      auto via = optional_target(p, "via");
      if (!via.ok()) return via.failed();
      p = via.rest();
      usage.send_via = via.take();
      auto to = optional_target(p, "to");
      if (!to.ok()) return to.failed();
      p = to.rest();
      usage.send_to = to.take();
    }
  }

  auto body = parse_action_usage_body(p);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(usage)));
}

}  // namespace

ParseResult<Node<ActionDefinitionDecl>> parse_action_definition(const ParseInput& input) {
  // The header configuration is dereferenced directly, so the table must hold an entry for
  // "action".
  auto header = parse_definition_header(input, *definition_header_config("action"));
  if (!header.ok()) return header.failed();
  auto body = parse_action_body_or_semicolon(header.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, ActionDefinitionDecl{header.take(), body.take()}));
}

ParseResult<Node<ActionUsageDecl>> parse_action_usage(const ParseInput& input) { return read_action_usage(input); }

// Runs the same reader as parse_action_usage, but through attempt_with_rollback, for use where an
// action usage is one of several possible members.
ParseResult<Node<ActionUsageDecl>> action_usage_as_member(const ParseInput& input) {
  return attempt_with_rollback(read_action_usage, input);
}

// Three outcomes: a body or ";" gives a value, a closing brace or an end word gives success with
// no value, and anything else, the end of the text included, is a mismatch.
ParseResult<std::optional<ActionUsageBody>> parse_action_usage_body(const ParseInput& input) {
  using Result = ParseResult<std::optional<ActionUsageBody>>;
  const ParseInput p = skip_whitespace_and_comments(input);
  if (p.starts_with(';') || p.starts_with('{')) {
    auto body = parse_action_body_b(p);
    if (!body.ok()) return body.failed();
    const ParseInput rest = body.rest();
    return Result(rest, std::optional<ActionUsageBody>(body.take()));
  }
  // The rest is input, not p: nothing is consumed, so the blanks before the end word stay out of
  // the usage's span and the word remains for the next reader.
  if (p.starts_with('}') || starts_with_any_keyword(p.fragment, usage_end_words)) return Result(input, std::nullopt);
  return mismatch(p, ParseFailureKind::Literal);
}

ParseResult<ActionLoopBody> parse_action_loop_body(const ParseInput& input) {
  ActionLoopBody loop;
  ParseInput p = skip_whitespace_and_comments(input);
  // The header is optional but the body is not: both "action a { ... }" and a plain "{ ... }" are
  // loop bodies, and loop.header tells them apart.
  if (matches_keyword(p.fragment, "action")) {
    auto header = parse_body_action_keyword_usage(p);
    if (!header.ok()) return header.failed();
    p = header.rest();
    loop.header = header.take();
  }
  auto body = parse_action_body(p);
  if (!body.ok()) return body.failed();
  loop.body = body.take();
  return success(body.rest(), std::move(loop));
}

ParseResult<PrefixedActionHeader> parse_prefixed_action_header_with_stops(const ParseInput& input,
                                                                          std::span<const std::string_view> stops) {
  PrefixedActionHeader header;
  auto prefix = parse_occurrence_prefix(input);
  header.prefix = prefix.take();
  const ParseInput p = prefix.rest();
  // Without "action" this is still a success that holds just the occurrence prefix, and the rest
  // lies behind that prefix. Callers have to look at the inner header to know whether an action
  // was declared.
  if (!matches_keyword(p.fragment, "action")) return success(p, std::move(header));
  // An empty stops list selects the reader that loop bodies use as well; otherwise the given words
  // are handed on as the places where the header may end.
  auto keyword = stops.empty() ? parse_body_action_keyword_usage(p) : parse_action_keyword_usage(p, stops);
  if (!keyword.ok()) return keyword.failed();
  const ParseInput rest = keyword.rest();
  header.header = keyword.take();
  return success(rest, std::move(header));
}

ParseResult<PrefixedActionHeader> parse_prefixed_action_header(const ParseInput& input) {
  return parse_prefixed_action_header_with_stops(input, {});
}

ParseResult<Node<ActionParameterDecl>> parse_action_parameter(const ParseInput& input) { return read_parameter(input); }

ParseResult<Node<ActionParameterDecl>> parse_parameter_member(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  // Looks past an optional visibility for the direction word before the full read starts, so text
  // such as "private part x;" is turned down at input without building a parameter.
  const std::string_view t = parse_optional_visibility(p).rest().fragment;
  if (!starts_with_any_keyword(t, {"in", "out", "inout"})) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(read_parameter, input);
}

ParseResult<Node<ActionParameterDecl>> parameter_as_member(const ParseInput& input) {
  return parse_parameter_member(input);
}

}  // namespace velmar::sysml_parser
