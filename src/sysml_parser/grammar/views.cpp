// View definitions and usages, expose members, rendering and viewpoint
// definitions, rendering features, viewpoint usages and render members, and
// the member dispatch of view, view definition, rendering
// definition and rendering usage bodies.

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether a view usage reads no name here.
bool view_name_absent(const ParseInput& p) noexcept {
  // On empty input the answer is false, so parse_view_usage goes on to parse_name. The test has to
  // come before front(), which is undefined on an empty fragment.
  if (p.empty()) return false;
  const char c = p.fragment.front();
  // The single ':' test covers a typing as well as ":>", ":>>" and "::>", since all of them begin
  // with that character. In "view : V;" the usage therefore stays nameless and the clause parser
  // starts at the colon.
  if (c == ':' || c == '[' || c == ';' || c == '{' || c == '=') return true;
  return starts_with_any_keyword(p.fragment, {"defined", "typed", "subsets", "references", "crosses", "redefines",
                                              "ordered", "nonunique", "default"});
}

// Runs `rule` under attempt_with_rollback and boxes its node into `M`. The member's span starts at
// `start`, so a caller that passes input with leading blanks gets them inside the span.
template <class M, class Rule>
ParseResult<Node<M>> rolled_member(const ParseInput& start, Rule&& rule) {
  return steps::as_member<M>(start, attempt_with_rollback(rule, start));
}

// Like rolled_member, but `rule` goes through keyword_gated with the member's leading keyword
// instead of being tried directly with a rollback.
template <class M, class Rule>
ParseResult<Node<M>> gated(const ParseInput& start, std::string_view keyword, Rule&& rule) {
  return steps::as_member<M>(start, keyword_gated(keyword, rule, start));
}

// Annotating members are held in the enumeration in place, not behind a Box<Node<T>>, so they need
// as_inline_member where the other rows use as_member.
template <class M>
ParseResult<Node<M>> annotation(const ParseInput& start) {
  return steps::as_inline_member<M>(start, try_annotating_member(start));
}

// Runs the rows in order: a match ends the dispatch, a mismatch tries the
// next row, a failure ends the member; the last row's outcome is the
// dispatch's.
template <class M, std::size_t N>
ParseResult<Node<M>> first_row(const ParseInput& at, ParseResult<Node<M>> (*const (&rows)[N])(const ParseInput&)) {
  // An array has at least one row, so this start value is overwritten before anything is returned.
  // It is there because the result type has to be initialised with some outcome.
  ParseResult<Node<M>> result = mismatch(at, ParseFailureKind::Alternative);
  for (const auto row : rows) {
    result = row(at);
    // With rows A, B, C, where A mismatches and B fails hard, C is not tried and B's failure is
    // returned. If all three mismatch, the caller sees C's mismatch, so the choice of last row
    // decides which position is reported.
    if (result.ok() || result.is_hard()) return result;
  }
  return result;
}

// Reads a rendering feature by moving one cursor, `p`, through the clauses in a fixed order.
// Several clauses may stand in two places, which is why the steps for them are lambdas that share
// `p` and `usage`.
ParseResult<Node<AttributeOrRenderingUsageDecl>> read_rendering_feature(const ParseInput& input) {
  AttributeOrRenderingUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto abstract = steps::take_literal_then_blanks(p, "abstract")) usage.abstract_keyword = abstract;
  if (!p.starts_with("rendering")) return mismatch(p, ParseFailureKind::Literal);
  // 9 is the length of "rendering". No blank is demanded at this point, because a short name or a
  // clause may follow directly, as in "rendering:T;".
  const ParseInput after_keyword = p.advanced(9);

  auto short_name = parse_short_name(after_keyword);
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  p = short_name.rest();
  const ParseInput next = skip_whitespace_and_comments(p);
  // These openings start a clause or the body, so no name is read. The check looks past blanks
  // through `next` but leaves `p` alone, since the separator test below still needs to see those
  // blanks.
  const bool no_name = next.starts_with(':') || next.starts_with(';') || next.starts_with('[') ||
                       next.starts_with('{') || matches_keyword(next.fragment, "references");
  if (!no_name) {
    // Passes `p` and not `next`, so the gap before the name has not been skipped yet. The flag
    // tells the helper whether a short name has already been read.
    auto separator = separator_after_short_name(p, usage.short_name.has_value());
    if (!separator.ok()) return separator.failed();
    auto name = parse_name(skip_whitespace_and_comments(separator.rest()));
    if (!name.ok()) return name.failed();
    usage.name = name.value();
    p = name.rest();
  }

  // In these three lambdas an empty result means carry on and a Failed ends the whole rule. Here a
  // plain mismatch just means that no clause was written and leaves `p` unchanged. Matches are
  // appended, so clauses found by the early and the late call are both kept.
  const auto references_step = [&]() -> std::optional<Failed> {
    auto clause = parse_reference_subsetting_clause(p);
    if (clause.is_hard()) return clause.failed();
    if (clause.ok()) {
      p = clause.rest();
      append_feature_relationship(usage.references, clause.take());
    }
    return std::nullopt;
  };
  // Absence is a success with an empty value here, so any result that is not ok is a real failure.
  // A found clause replaces the stored one, so the second call is made only while none is stored.
  const auto redefinition_step = [&]() -> std::optional<Failed> {
    auto clause = parse_redefinition_clause(p);
    if (!clause.ok()) return clause.failed();
    p = clause.rest();
    if (clause.value()) usage.redefinitions = clause.take();
    return std::nullopt;
  };
  // Assigns the outcome even when it is empty. Running it again after a multiplicity was found
  // would wipe that multiplicity, hence the guard around the second call.
  const auto multiplicity_step = [&]() -> std::optional<Failed> {
    auto multiplicity = parse_optional_multiplicity(p);
    if (!multiplicity.ok()) return multiplicity.failed();
    p = multiplicity.rest();
    usage.multiplicity = multiplicity.take();
    return std::nullopt;
  };

  // The first pass takes clauses written before the typing, the second those written after it. In
  // "rendering r [2] : T;" the first multiplicity step reads [2]; in "rendering r : T [2];" it
  // finds nothing and the step after the typing gets its turn.
  if (auto failed = redefinition_step()) return *failed;
  if (auto failed = references_step()) return *failed;
  if (auto failed = multiplicity_step()) return *failed;
  auto typing = parse_typing_clause(p);
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    // The span is copied out first because the braces below initialise from left to right: by the
    // time the second element is read, the clause has already been moved from.
    const Span span = typing.value()->span;
    usage.typing = Node<TypingClause>{std::move(*typing.value()), span};
  }
  p = typing.rest();
  if (!usage.multiplicity) {
    if (auto failed = multiplicity_step()) return *failed;
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, p);
  usage.multiplicity_properties = properties.value();
  p = properties.rest();
  if (!usage.redefinitions) {
    if (auto failed = redefinition_step()) return *failed;
  }
  auto subsetting = parse_subsetting_clause(p, false);
  if (subsetting.is_hard()) return subsetting.failed();
  if (subsetting.ok()) {
    p = subsetting.rest();
    usage.subsettings = subsetting.take();
  }
  if (auto failed = references_step()) return *failed;
  // Three outcomes are told apart: a hard failure ends the rule, a match moves the cursor, and a
  // mismatch means no value was written, so the body is read from the same place.
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    usage.feature_value = value.take();
  }
  auto body = parse_rendering_usage_body(p);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  const ParseInput rest = body.rest();
  // The node starts at `input`, before the skipped blanks and notes. The body dispatchers pass
  // input that is already skipped, so there it starts at the first written word.
  return success(rest, with_span(input, rest, std::move(usage)));
}

// Reads "viewpoint" with its optional visibility and "abstract", then hands the rest to the shared
// feature specialization and to the requirement body, so its members are those of a requirement.
ParseResult<Node<ViewpointUsageDecl>> read_viewpoint_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  ParseInput p = visibility.rest();
  std::optional<Span> abstract = steps::take_literal_then_blanks(p, "abstract");
  // At least one blank has to follow the keyword, so "viewpoint;" is a mismatch here and not a
  // nameless usage.
  if (!steps::take_literal_then_blanks(p, "viewpoint")) return mismatch(p, ParseFailureKind::Literal);
  auto specialization = parse_named_feature_specialization(p);
  if (!specialization.ok()) return specialization.failed();
  auto body = parse_requirement_body(specialization.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest,
                                 ViewpointUsageDecl{visibility.value(), abstract, specialization.take(), body.take()}));
}

// Handles both forms after "render": "render rendering r" declares a rendering, while "render
// a::b" refers to one by qualified name. The variant records which form was written.
ParseResult<Node<RenderingUsageDecl>> read_render_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  // Saved before the next step moves `p` past the blanks, because the keyword's span must cover
  // the word alone. The 6 used for it is the length of "render".
  const ParseInput keyword = p;
  // The required blank keeps this rule apart from rendering features: in "rendering r;" the
  // literal "render" is followed by 'i', so it mismatches.
  if (!steps::take_literal_then_blanks(p, "render")) return mismatch(p, ParseFailureKind::Literal);
  const Span render_keyword = span_between(keyword, keyword.advanced(6));
  std::variant<RenderingUsageDecl::Declared, RenderingUsageDecl::Referenced> target;
  const ParseInput rendering = p;
  // Again a blank is required, so in "render renderingPlan;" the word is not taken as the keyword
  // and the whole of "renderingPlan" goes to the qualified name branch. `rendering` keeps the
  // position for the nine-byte keyword span.
  if (steps::take_literal_then_blanks(p, "rendering")) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    target = RenderingUsageDecl::Declared{span_between(rendering, rendering.advanced(9)), name.value()};
    p = name.rest();
  } else {
    auto name = parse_plain_qualified_name(p);
    if (!name.ok()) return name.failed();
    target = RenderingUsageDecl::Referenced{name.value(), span_between(p, name.rest())};
    p = name.rest();
  }
  // The Identification is empty because the name is already held in `target`; what is left to read
  // are the clauses after it.
  auto specialization = parse_feature_specialization_node(p, p, Identification{});
  if (!specialization.ok()) return specialization.failed();
  auto body = parse_rendering_usage_body(specialization.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest,
                                 RenderingUsageDecl{visibility.value(), render_keyword, std::move(target),
                                                    specialization.take(), body.take()}));
}

}  // namespace

// ---- declarations ----
ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_attribute_or_rendering_usage(const ParseInput& input) {
  // The rollback belongs to the public rule, so a caller that does not go through rolled_member
  // gets it too. The dispatch rows simply apply it a second time around this one.
  return attempt_with_rollback(read_rendering_feature, input);
}

ParseResult<Node<ViewpointUsageDecl>> parse_viewpoint_usage(const ParseInput& input) {
  return attempt_with_rollback(read_viewpoint_usage, input);
}

ParseResult<Node<RenderingUsageDecl>> parse_rendering_usage(const ParseInput& input) {
  return attempt_with_rollback(read_render_member, input);
}


ParseResult<Node<ViewDefinitionDecl>> parse_view_definition(const ParseInput& input) {
  // Looked up once, on the first call, and then kept. The lookup is dereferenced without a test,
  // so "view" has to remain a key that definition_header_config knows; the same holds for the keys
  // of the rendering and viewpoint definitions below.
  static const DefinitionHeaderConfig config = *definition_header_config("view");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_view_definition_body(header.rest());
  if (!body.ok()) return body.failed();
  ViewDefinitionDecl definition{header.take(), body.take()};
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

ParseResult<Node<ViewUsageDecl>> parse_view_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  ViewUsageDecl usage;
  if (visibility.value().visibility) {
    usage.visibility = VisibilityKeyword{*visibility.value().visibility, visibility.value().span};
  }
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  usage.prefix = prefix.take();
  auto keyword = parse_keyword(prefix.rest(), "view");
  if (!keyword.ok()) return keyword.failed();
  const ParseInput after_keyword = skip_whitespace_and_comments(keyword.rest());
  // Leaves "view def V" to the definition rule. The test is for a whole word, so a usage named
  // "definition" still passes. It is a lookahead only: the short name is read from keyword.rest(),
  // not from here.
  if (steps::at_word(after_keyword, "def")) return mismatch(after_keyword, ParseFailureKind::Literal);

  auto short_name = parse_short_name(keyword.rest());
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  ParseInput p = skip_whitespace_and_comments(short_name.rest());
  if (!view_name_absent(p)) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    usage.name = name.value();
    p = name.rest();
  }
  auto specialization = parse_feature_specialization_part(p);
  if (!specialization.ok()) return specialization.failed();
  // A specialization with an intersecting clause is turned down as a mismatch, not a hard failure,
  // so a caller can still try another rule on the same text.
  if (specialization.value().intersects) return mismatch(specialization.rest(), ParseFailureKind::Other);
  usage.specialization = specialization.take();
  p = specialization.rest();
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    usage.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // A value written after a subsetting clause is the usage's; one written
  // after it again is read past and dropped.
  if (usage.specialization.subsetting_value) {
    usage.value = clause_value(std::move(*usage.specialization.subsetting_value));
    // Moving out of an optional leaves it engaged, so without the reset the specialization would
    // still claim to hold a value that now belongs to the usage.
    usage.specialization.subsetting_value.reset();
  }
  auto body = parse_view_body(p);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(usage)));
}

ParseResult<Node<ViewUsageDecl>> try_view_usage(const ParseInput& input) {
  return keyword_gated("view", parse_view_usage, input);
}

// Reads the target with the same suffix parser and ImportTarget type as imports, then a
// relationship body. No visibility is read before "expose".
ParseResult<Node<ExposeDecl>> parse_expose_member(const ParseInput& input) {
  auto keyword = tag_with_span("expose", skip_whitespace_and_comments(input));
  if (!keyword.ok()) return keyword.failed();
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  const ParseInput name_start = blanks.rest();
  auto name = parse_qualified_name(name_start, QualifiedNameOptions{.allow_dot = true});
  if (!name.ok()) return name.failed();
  auto suffix = parse_import_target_suffix(name.rest());
  if (!suffix.ok()) return suffix.failed();
  ImportTarget target = suffix.take();
  ExposeDecl expose;
  expose.target = name.value();
  expose.target_span = span_between(name_start, name.rest());
  // Widens the target span from the name to the end of its suffix and filters. In "expose
  // a::b::*;" the name runs from 7 to 11; an end offset of 14 makes the length 14 - 7 = 7 instead
  // of 4. This has to run before the filters are moved out of `target` below.
  const std::uint64_t end = import_target_end_offset(target, name.rest().offset);
  // Offsets are unsigned, so the comparison also keeps the subtraction from wrapping around if the
  // end were not past the start.
  if (end > expose.target_span.offset) expose.target_span.len = end - expose.target_span.offset;
  expose.suffix = target.suffix;
  expose.filters = std::move(target.filters);
  auto body = parse_relationship_body(suffix.rest());
  if (!body.ok()) return body.failed();
  expose.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(expose)));
}

ParseResult<Node<RenderingDefinitionDecl>> parse_rendering_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("rendering");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_rendering_definition_body(header.rest());
  if (!body.ok()) return body.failed();
  RenderingDefinitionDecl definition{header.take(), body.take()};
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

// A viewpoint definition has no node type of its own: it is stored as a requirement definition,
// and only the header configuration differs in what this rule passes on.
ParseResult<Node<RequirementDefinitionDecl>> parse_viewpoint_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("viewpoint");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_requirement_body(header.rest());
  if (!body.ok()) return body.failed();
  RequirementDefinitionDecl definition;
  definition.header = header.take();
  definition.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

// ---- member dispatch ----

ParseResult<Node<ViewBodyElement>> parse_view_body_element(const ParseInput& input) {
  using M = ViewBodyElement;
  // Both extended rules get the unskipped input, so a member they match spans its leading blanks
  // too, while members from the rows start at `w`. Only a match is used; any failure, even a hard
  // one, is dropped and the dispatch goes on.
  if (auto r = rolled_member<M>(input, parse_extended_definition); r.ok()) return r;
  if (auto r = rolled_member<M>(input, parse_extended_usage); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);
  // A view usage with '#' prefixes is tried before the rows, so that no row gets to read the '#'
  // first. If the attempt fails, the rows still see the same input.
  if (w.starts_with('#') && peek_keyword_after_prefixes(w, "view")) {
    if (auto r = rolled_member<M>(w, parse_view_usage); r.ok()) return r;
  }
  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  // Lambdas without captures convert to plain function pointers, which lets the table be
  // constexpr. The first match wins, so moving a row can change how a member is read. The satisfy
  // row is last, and its mismatch is what unknown text reports.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return rolled_member<M>(at, attribute_usage_as_member); },
      [](const ParseInput& at) { return annotation<M>(at); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_reference_usage); },
      [](const ParseInput& at) { return gated<M>(at, "alias", parse_alias_member); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_filter_member); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_attribute_or_rendering_usage); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_rendering_usage); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_expose_member); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_view_usage(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_satisfy_member(at)); },
  };
  return first_row<M>(w, rows);
}

ParseResult<Node<ViewDefinitionBodyElement>> parse_view_definition_body_element(const ParseInput& input) {
  using M = ViewDefinitionBodyElement;
  if (auto r = rolled_member<M>(input, parse_extended_definition); r.ok()) return r;
  if (auto r = rolled_member<M>(input, parse_extended_usage); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);
  // Covers "satisfy" behind a usage prefix. Without a prefix the member is left to the satisfy row
  // at the end of the table.
  if (starts_with_usage_prefix(w) && peek_keyword_after_prefixes(w, "satisfy")) {
    if (auto r = rolled_member<M>(w, parse_satisfy_requirement); r.ok()) return r;
  }
  // Must stay ahead of the table, whose two hash rows would otherwise meet the '#' of a prefixed
  // view usage before the view row does.
  if (w.starts_with('#')) {
    if (auto r = steps::as_member<M>(w, try_view_usage(w)); r.ok()) return r;
  }
  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  // Compared with the view body, this table adds the hash rows and viewpoint usages and has no row
  // for "expose".
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return rolled_member<M>(at, attribute_usage_as_member); },
      [](const ParseInput& at) { return annotation<M>(at); },
      [](const ParseInput& at) { return steps::as_member<M>(at, parse_hash_metadata_member(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, parse_hash_prefix_keyword(at)); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_reference_usage); },
      [](const ParseInput& at) { return gated<M>(at, "alias", parse_alias_member); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_filter_member); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_attribute_or_rendering_usage); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_rendering_usage); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_viewpoint_usage); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_view_usage(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_satisfy_member(at)); },
  };
  return first_row<M>(w, rows);
}

ParseResult<Node<RenderingDefinitionBodyElement>> parse_rendering_definition_body_element(const ParseInput& input) {
  using M = RenderingDefinitionBodyElement;
  if (auto r = rolled_member<M>(input, parse_extended_definition); r.ok()) return r;
  if (auto r = rolled_member<M>(input, parse_extended_usage); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);
  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  // Views and renderings have no row here. Text that fits nothing reports the mismatch of the
  // filter rule, the last row.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return annotation<M>(at); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_reference_usage); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_filter_member); },
  };
  return first_row<M>(w, rows);
}

ParseResult<Node<RenderingUsageBodyElement>> parse_rendering_usage_body_element(const ParseInput& input) {
  using M = RenderingUsageBodyElement;
  if (auto r = rolled_member<M>(input, parse_extended_definition); r.ok()) return r;
  if (auto r = rolled_member<M>(input, parse_extended_usage); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);
  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  // The rendering row leads back to parse_rendering_usage_body through read_rendering_feature, so
  // renderings can nest. "render" members have no row here, unlike in the view bodies.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return annotation<M>(at); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_view_usage(at)); },
      [](const ParseInput& at) { return rolled_member<M>(at, parse_attribute_or_rendering_usage); },
  };
  return first_row<M>(w, rows);
}

}  // namespace velmar::sysml_parser
