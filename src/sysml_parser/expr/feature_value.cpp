// Feature values and body expressions.

#include <atomic>

#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

std::atomic<BodyExpressionRule> installed_body_rule{nullptr};

// The index just after the "}" that closes the "{" at index 0, stepping over
// strings, quoted names, notes and comments; none when the text ends first.
std::optional<std::size_t> matching_brace(std::string_view t) noexcept {
  std::size_t depth = 0;
  std::size_t i = 0;
  const std::size_t n = t.size();
  while (i < n) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      ++i;
      while (i < n && t[i] != c) i += t[i] == '\\' ? 2 : 1;
      if (i >= n) return std::nullopt;
      ++i;
    } else if (c == '/' && i + 1 < n && t[i + 1] == '/') {
      const std::size_t close = i + 2 < n && t[i + 2] == '*' ? t.find("*/", i + 3) : std::string_view::npos;
      if (close != std::string_view::npos) {
        i = close + 2;
      } else {
        const std::size_t nl = t.find('\n', i);
        i = nl == std::string_view::npos ? n : nl + 1;
      }
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      const std::size_t close = t.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 2;
    } else if (c == '{') {
      ++depth;
      ++i;
    } else if (c == '}') {
      if (depth == 0) return std::nullopt;
      --depth;
      ++i;
      if (depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

void set_body_expression_rule(BodyExpressionRule rule) noexcept { installed_body_rule.store(rule); }

ParseResult<Node<BodyExpressionDecl>> parse_calc_body_members(const ParseInput& input) {
  const BodyExpressionRule rule = installed_body_rule.load();
  return rule != nullptr ? rule(input) : parse_unparsed_body_expression(input);
}

ParseResult<Node<BodyExpressionDecl>> parse_unparsed_body_expression(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput inside = skip_whitespace_and_comments(at.advanced(1));
  const auto finish = [&](BodyExpressionDecl body, const ParseInput& closing) {
    const ParseInput rest = closing.advanced(1);
    body.closing = span_between(closing, rest);
    return success(rest, with_span(at, rest, std::move(body)));
  };
  if (inside.starts_with('}')) return finish(BodyExpressionDecl{}, inside);

  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  if (auto result = expression_as_value(inside); result.ok()) {
    const ParseInput closing = skip_whitespace_and_comments(result.rest());
    if (closing.starts_with('}')) {
      BodyExpressionDecl body;
      body.result = std::move(result.value());
      return finish(std::move(body), closing);
    }
    context.truncate_records(mark);
  }

  const auto end = matching_brace(at.fragment);
  if (!end) return mismatch(at, ParseFailureKind::Terminator);
  const ParseInput closing = at.advanced(*end - 1);
  BodyExpressionDecl body;
  body.unparsed_members = span_between(inside, closing);
  return finish(std::move(body), closing);
}

ParseResult<Node<FeatureValue>> parse_feature_value(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  FeatureValue value;
  ParseInput q = p;
  if (p.starts_with(":=")) {
    value.is_initial = true;
    value.has_operator = true;
    q = p.advanced(2);
  } else if (p.starts_with('=')) {
    value.has_operator = true;
    q = p.advanced(1);
  } else if (matches_keyword(p.fragment, "default")) {
    value.is_default = true;
    const ParseInput r = skip_whitespace_and_comments(p.advanced(7));
    if (r.starts_with(":=")) {
      value.is_initial = true;
      value.has_operator = true;
      q = r.advanced(2);
    } else if (r.starts_with('=')) {
      value.has_operator = true;
      q = r.advanced(1);
    } else {
      q = r;
    }
  } else {
    return mismatch(input, ParseFailureKind::Literal);
  }
  q = skip_whitespace_and_comments(q);

  if (q.starts_with('{')) {
    auto body = parse_calc_body_members(q);
    if (!body.ok()) return body.failed();
    const Span span = body.value().span;
    value.value = make_expression(expr::Body{BodyBox(std::move(body.value().payload))}, span);
    const ParseInput rest = body.rest();
    return success(rest, with_span(input, rest, std::move(value)));
  }
  auto expression = expression_as_value(q);
  if (!expression.ok()) return expression.failed();
  value.value = std::move(expression.value());
  const ParseInput rest = expression.rest();
  return success(rest, with_span(input, rest, std::move(value)));
}

}  // namespace velmar::sysml_parser
