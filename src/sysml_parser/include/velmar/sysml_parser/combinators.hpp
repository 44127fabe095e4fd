#pragma once

// The few generic combinators the grammar needs. Rules are plain callables
// `ParseResult<T>(ParseInput)`; these templates compose them as the rules for
// combining outcomes say:
// - a choice moves to the next alternative on a recoverable mismatch and
//   stops at a hard failure; when all mismatch, the last mismatch is returned;
// - an optional part turns a mismatch into "absent" at the unchanged input;
// - a repetition stops at the first mismatch and fails with kind Repetition
//   when an element succeeds without consuming input.

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <string_view>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

template <class Rule>
using rule_value_t = typename std::invoke_result_t<Rule&, const ParseInput&>::value_type;

/// An optional part: a mismatch becomes success with no value at the
/// unchanged input; a hard failure is passed on.
template <class Rule>
ParseResult<std::optional<rule_value_t<Rule>>> optional_rule(Rule&& rule, const ParseInput& input) {
  auto result = std::invoke(rule, input);
  if (result.ok()) {
    const ParseInput rest = result.rest();
    return ParseResult<std::optional<rule_value_t<Rule>>>(rest, std::optional<rule_value_t<Rule>>(result.take()));
  }
  if (result.is_hard()) return result.failed();
  return ParseResult<std::optional<rule_value_t<Rule>>>(input, std::nullopt);
}

/// Ordered choice of rules with one value type: the first success wins; a
/// hard failure ends the choice; when all mismatch, the last mismatch.
template <class Rule, class... Rules>
auto first_of(const ParseInput& input, Rule&& rule, Rules&&... rules) -> std::invoke_result_t<Rule&, const ParseInput&> {
  auto result = std::invoke(rule, input);
  if constexpr (sizeof...(Rules) == 0) {
    return result;
  } else {
    if (result.ok() || result.is_hard()) return result;
    return first_of(input, std::forward<Rules>(rules)...);
  }
}

/// Zero or more elements. Stops at the first mismatch (the rest is before
/// it); passes a hard failure on; an element that consumes nothing ends the
/// repetition with a mismatch of kind Repetition at that input.
template <class Rule>
ParseResult<std::vector<rule_value_t<Rule>>> repeat(Rule&& rule, const ParseInput& input) {
  std::vector<rule_value_t<Rule>> values;
  ParseInput cursor = input;
  for (;;) {
    auto result = std::invoke(rule, cursor);
    if (!result.ok()) {
      if (result.is_hard()) return result.failed();
      return ParseResult<std::vector<rule_value_t<Rule>>>(cursor, std::move(values));
    }
    if (result.rest().offset == cursor.offset) return mismatch(cursor, ParseFailureKind::Repetition);
    cursor = result.rest();
    values.push_back(result.take());
  }
}

/// One or more elements: as `repeat`, but the first element's mismatch is
/// the repetition's own.
template <class Rule>
ParseResult<std::vector<rule_value_t<Rule>>> repeat1(Rule&& rule, const ParseInput& input) {
  auto first = std::invoke(rule, input);
  if (!first.ok()) return first.failed();
  if (first.rest().offset == input.offset) return mismatch(input, ParseFailureKind::Repetition);
  auto more = repeat(rule, first.rest());
  if (!more.ok()) return more.failed();
  std::vector<rule_value_t<Rule>> values;
  values.reserve(more.value().size() + 1);
  values.push_back(first.take());
  for (auto& v : more.value()) values.push_back(std::move(v));
  return ParseResult<std::vector<rule_value_t<Rule>>>(more.rest(), std::move(values));
}

/// One element, then any number of: blanks and notes, `separator`, blanks
/// and notes, element. A separator not followed by an element ends the list
/// before the blanks in front of it (a trailing separator is left to the
/// caller). The first element's mismatch is the list's; a hard failure is
/// passed on; an iteration that consumes nothing is a mismatch of kind
/// SeparatedList.
template <class Rule>
ParseResult<std::vector<rule_value_t<Rule>>> separated_one_or_more(std::string_view separator, Rule&& element,
                                                                   const ParseInput& input) {
  auto first = std::invoke(element, input);
  if (!first.ok()) return first.failed();
  std::vector<rule_value_t<Rule>> values;
  ParseInput cursor = first.rest();
  values.push_back(first.take());
  for (;;) {
    const ParseInput at = skip_whitespace_and_comments(cursor);
    if (!at.starts_with(separator)) break;
    auto next = std::invoke(element, skip_whitespace_and_comments(at.advanced(separator.size())));
    if (!next.ok()) {
      if (next.is_hard()) return next.failed();
      break;
    }
    if (next.rest().offset == cursor.offset) return mismatch(cursor, ParseFailureKind::SeparatedList);
    cursor = next.rest();
    values.push_back(next.take());
  }
  return ParseResult<std::vector<rule_value_t<Rule>>>(cursor, std::move(values));
}

/// Runs the rule and wraps its value into a node spanning input to rest.
template <class Rule>
ParseResult<Node<rule_value_t<Rule>>> spanned(Rule&& rule, const ParseInput& input) {
  auto result = std::invoke(rule, input);
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return ParseResult<Node<rule_value_t<Rule>>>(rest, with_span(input, rest, result.take()));
}

/// Runs the rule under `attempt_with_rollback` and remembers a failure by
/// rule tag and offset, so that ordered choices that reach the same rule at
/// the same offset again do not parse the same text twice. `tag` must be the
/// address of an object unique to the rule (for example a static variable);
/// only rules whose outcome depends on nothing but the input may use it.
template <class Rule>
auto memoize_failure(const void* tag, Rule&& rule, const ParseInput& input)
    -> std::invoke_result_t<Rule&, const ParseInput&> {
  ParseContext& context = *input.context;
  if (const Failed* known = context.find_failure(tag, input.offset)) return *known;
  auto result = attempt_with_rollback(rule, input);
  if (!result.ok()) context.remember_failure(tag, input.offset, result.failed());
  return result;
}

}  // namespace velmar::sysml_parser
