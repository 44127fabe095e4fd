// Rendering features, viewpoint usages and render members.

#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// `word` followed by one or more blanks: the word's span, the blanks taken.
std::optional<Span> take_word_then_blanks(ParseInput& cursor, std::string_view word) {
  if (!cursor.starts_with(word)) return std::nullopt;
  const ParseInput after = cursor.advanced(word.size());
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return std::nullopt;
  const Span span = span_between(cursor, after);
  cursor = blanks.rest();
  return span;
}

ParseResult<Node<AttributeOrRenderingUsageDecl>> read_rendering_feature(const ParseInput& input) {
  AttributeOrRenderingUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto abstract = take_word_then_blanks(p, "abstract")) usage.abstract_keyword = abstract;
  if (!p.starts_with("rendering")) return mismatch(p, ParseFailureKind::Literal);
  const ParseInput after_keyword = p.advanced(9);

  auto short_name = parse_short_name(after_keyword);
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  p = short_name.rest();
  const ParseInput next = skip_whitespace_and_comments(p);
  const bool no_name = next.starts_with(':') || next.starts_with(';') || next.starts_with('[') ||
                       next.starts_with('{') || matches_keyword(next.fragment, "references");
  if (!no_name) {
    auto separator = separator_after_short_name(p, usage.short_name.has_value());
    if (!separator.ok()) return separator.failed();
    auto name = parse_name(skip_whitespace_and_comments(separator.rest()));
    if (!name.ok()) return name.failed();
    usage.name = name.value();
    p = name.rest();
  }

  const auto references_step = [&]() -> std::optional<Failed> {
    auto clause = parse_reference_subsetting_clause(p);
    if (clause.is_hard()) return clause.failed();
    if (clause.ok()) {
      p = clause.rest();
      append_feature_relationship(usage.references, clause.take());
    }
    return std::nullopt;
  };
  const auto redefinition_step = [&]() -> std::optional<Failed> {
    auto clause = parse_redefinition_clause(p);
    if (!clause.ok()) return clause.failed();
    p = clause.rest();
    if (clause.value()) usage.redefinitions = clause.take();
    return std::nullopt;
  };
  const auto multiplicity_step = [&]() -> std::optional<Failed> {
    auto multiplicity = parse_optional_multiplicity(p);
    if (!multiplicity.ok()) return multiplicity.failed();
    p = multiplicity.rest();
    usage.multiplicity = multiplicity.take();
    return std::nullopt;
  };

  if (auto failed = redefinition_step()) return *failed;
  if (auto failed = references_step()) return *failed;
  if (auto failed = multiplicity_step()) return *failed;
  auto typing = parse_typing_clause(p);
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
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
  return success(rest, with_span(input, rest, std::move(usage)));
}

ParseResult<Node<ViewpointUsageDecl>> read_viewpoint_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  ParseInput p = visibility.rest();
  std::optional<Span> abstract = take_word_then_blanks(p, "abstract");
  if (!take_word_then_blanks(p, "viewpoint")) return mismatch(p, ParseFailureKind::Literal);
  auto specialization = parse_named_feature_specialization(p);
  if (!specialization.ok()) return specialization.failed();
  auto body = parse_requirement_body(specialization.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest,
                                 ViewpointUsageDecl{visibility.value(), abstract, specialization.take(), body.take()}));
}

ParseResult<Node<RenderingUsageDecl>> read_render_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  const ParseInput keyword = p;
  if (!take_word_then_blanks(p, "render")) return mismatch(p, ParseFailureKind::Literal);
  const Span render_keyword = span_between(keyword, keyword.advanced(6));
  std::variant<RenderingUsageDecl::Declared, RenderingUsageDecl::Referenced> target;
  const ParseInput rendering = p;
  if (take_word_then_blanks(p, "rendering")) {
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

ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_attribute_or_rendering_usage(const ParseInput& input) {
  return attempt_with_rollback(read_rendering_feature, input);
}

ParseResult<Node<ViewpointUsageDecl>> parse_viewpoint_usage(const ParseInput& input) {
  return attempt_with_rollback(read_viewpoint_usage, input);
}

ParseResult<Node<RenderingUsageDecl>> parse_rendering_usage(const ParseInput& input) {
  return attempt_with_rollback(read_render_member, input);
}

ParseResult<Node<ViewUsageDecl>> try_view_usage_member(const ParseInput& input) {
  return keyword_gated("view", parse_view_usage, input);
}

}  // namespace velmar::sysml_parser
