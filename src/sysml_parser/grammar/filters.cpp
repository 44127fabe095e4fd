#include "velmar/sysml_parser/grammar/filters.hpp"

#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// One "[" condition "]". The condition text is read as a balanced bracket
// group (quoted text and comments stepped over); the expression grammar
// reads the expression itself.
ParseResult<Node<FilterCondition>> parse_filter_condition(const ParseInput& input) {
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('[')) return mismatch(open, ParseFailureKind::Literal);
  const ParseInput inner = skip_whitespace_and_comments(open.advanced(1));
  const std::string_view t = inner.fragment;
  std::size_t depth = 0;
  std::size_t i = 0;
  std::size_t last_content = 0;  // end of the last byte that is not blank
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      ++i;
      while (i < t.size() && t[i] != c) i += t[i] == '\\' ? 2 : 1;
      if (i >= t.size()) break;
      last_content = i + 1;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const std::size_t close = t.find("*/", i + 2);
      if (close == std::string_view::npos) {
        i = t.size();
        break;
      }
      i = close + 1;
      last_content = i + 1;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    if (c == '[' || c == '(' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '}') {
      if (depth == 0) return mismatch(inner, ParseFailureKind::Other);
      --depth;
    } else if (c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (!is_blank(static_cast<unsigned char>(c))) last_content = i + 1;
  }
  if (i >= t.size()) return mismatch(inner.advanced(t.size()), ParseFailureKind::Literal);
  if (last_content == 0) return mismatch(inner, ParseFailureKind::Other);  // "[ ]": no condition
  const ParseInput condition_end = inner.advanced(last_content);
  const ParseInput close = inner.advanced(i);
  const ParseInput rest = close.advanced(1);
  FilterCondition condition{span_between(open, open.advanced(1)), span_between(inner, condition_end),
                            span_between(close, rest)};
  return success(rest, with_span(open, rest, condition));
}

}  // namespace

ParseResult<std::vector<Node<FilterCondition>>> parse_filter_conditions(const ParseInput& input) {
  auto first = parse_filter_condition(input);
  if (!first.ok()) return first.failed();
  std::vector<Node<FilterCondition>> conditions;
  conditions.push_back(first.take());
  ParseInput cursor = first.rest();
  for (;;) {
    auto next = parse_filter_condition(cursor);
    if (!next.ok()) {
      if (next.is_hard()) return next.failed();
      break;
    }
    conditions.push_back(next.take());
    cursor = next.rest();
  }
  return success(cursor, std::move(conditions));
}

}  // namespace velmar::sysml_parser
