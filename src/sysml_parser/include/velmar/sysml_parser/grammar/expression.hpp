#pragma once

// The expression grammar and feature values.
//
// Operator precedence, loosest to tightest: conditional ("if" ... "?" ...
// "else" ...), "??", "implies", "or" "||" "|", "xor", "and" "&&" "&",
// equality ("==" "!=" "===" "!=="), classification ("istype" "hastype" "@"
// "as" "meta"), relational ("<" ">" "<=" ">="), range (".."), additive ("+"
// "-"), multiplicative ("*" "/" "%"), exponent ("**" "^", right-associative),
// prefix ("+" "-" "~" "not"), then postfix forms and primaries. Every binary
// level but the exponent groups to the left.
//
// Brackets ("(...)", argument lists, "#(...)", "[...]") and conditionals are
// kept on a heap stack, so nesting costs heap memory, not machine stack. Only
// braced bodies used as values recurse, and those are bounded by the brace
// nesting limit of the document.
//
// The rules record no diagnostics. Every failure is a recoverable mismatch,
// and on failure the record lists are back at their lengths from before.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// One expression (whitespace and notes before it allowed). The rest is
/// right after the expression's last token; trailing whitespace is not
/// consumed. A refused number literal (an integer past 64 bits, an
/// unfinished exponent) fails with kind `Number` at the literal.
ParseResult<ExpressionNode> parse_expression(const ParseInput& input);
/// `parse_expression`, its node boxed.
ParseResult<ExprBox> expression_as_value(const ParseInput& input);
/// The expression whose first primary `first` (not empty) was read before
/// `after`: the postfix forms and operators that follow it, as for
/// `expression_as_value`. The records of `first` stay on failure.
ParseResult<ExprBox> expression_after_operand(ExprBox first, const ParseInput& after);
/// `parse_expression` under `attempt_with_rollback` (it already restores the
/// record lists on failure; the name is kept for callers).
inline ParseResult<ExpressionNode> expression_with_rollback(const ParseInput& input) {
  return attempt_with_rollback(parse_expression, input);
}

/// A binary operator and its precedence level (higher binds tighter).
struct BinaryOperatorToken {
  BinaryOperator op = BinaryOperator::Add;
  std::uint8_t level = 0;
  Span span;
};
/// Whitespace and notes, then one binary operator; a mismatch when none.
ParseResult<BinaryOperatorToken> read_binary_operator(const ParseInput& input);

/// Whitespace, a qualified name ("::" or "."), whitespace, "=" not followed
/// by "=", whitespace: the rest and the name. Otherwise the input unchanged,
/// no name, and no record left behind.
ParseResult<std::optional<QualifiedNameRef>> try_named_argument_prefix(const ParseInput& input);

/// A number token: digits with an optional fraction and exponent, or "."
/// and digits (an optional sign first). The token's span; mismatch kind
/// `Number` when an "e" is not completed by digits, `Literal` when no
/// number starts here.
ParseResult<Span> scan_number_token(const ParseInput& input);
/// Whether a number token is a real (has "." or an exponent).
[[nodiscard]] bool is_real_number_text(std::string_view token) noexcept;
/// The value of an integer token (optional sign, digits); none when it does
/// not fit in 64 signed bits or is not an integer.
[[nodiscard]] std::optional<std::int64_t> integer_token_value(std::string_view token) noexcept;
/// Whitespace, then a double-quoted string (a backslash takes the next byte
/// with it; the end of the input ends an unterminated literal).
ParseResult<ExpressionNode> parse_string_literal_node(const ParseInput& input);
/// "*" not followed by another "*".
ParseResult<ExpressionNode> parse_infinity_literal(const ParseInput& input);
/// `keyword` as a whole word at the input; the rest after it.
ParseResult<NoValue> match_word(const ParseInput& input, std::string_view keyword);
/// Whitespace, then "istype", "hastype" or "as" as a whole word.
ParseResult<ClassificationOperator> read_classification_operator(const ParseInput& input);

/// A qualified name with "::" and "." separators as a node:
/// `FeatureChainReference` when a "." was used, else `NameReference`. The
/// span starts at the input (whitespace before the name included).
ParseResult<ExpressionNode> parse_qualified_name_node(const ParseInput& input);

/// A braced body used as a value, from "{" (whitespace before it allowed)
/// through "}". Runs the installed body rule.
ParseResult<Node<BodyExpressionDecl>> parse_calc_body_members(const ParseInput& input);
/// The grammar of body expressions. The parse entry installs the calc-body
/// grammar's rule here (`install_calc_body_grammar`); passing null restores
/// the built-in rule, which reads only "{" "}" and "{" expression "}".
using BodyExpressionRule = ParseResult<Node<BodyExpressionDecl>> (*)(const ParseInput&);
void set_body_expression_rule(BodyExpressionRule rule) noexcept;
/// The built-in body rule.
ParseResult<Node<BodyExpressionDecl>> parse_unparsed_body_expression(const ParseInput& input);

/// A feature value: "=", ":=", "default" ["=" | ":="], then an expression
/// or a braced body. Leading whitespace is inside the node's span.
ParseResult<Node<FeatureValue>> parse_feature_value(const ParseInput& input);
/// A "=" value written inside a subsetting clause, as the feature value of
/// the declaration: a plain value, neither a default nor an initial value.
[[nodiscard]] Node<FeatureValue> clause_value(ExprBox value);
/// A declaration's value when only its subsetting clause holds one
/// ("part p :> a = b;"): the clause's value becomes the feature value (a
/// value written after the clause wins), so that it is lowered as the
/// declaration's own.
inline void adopt_clause_value(std::optional<Node<FeatureValue>>& value, std::optional<ExprBox>& clause) {
  if (value || !clause) return;
  value = clause_value(std::move(*clause));
  clause.reset();
}
/// Whether an operator or a postfix form begins at `at` (after blanks and
/// notes), so that what was read before it is the first operand of a
/// longer expression ("{ }.a", "x or y"; "=" only as "==").
[[nodiscard]] bool continues_expression(const ParseInput& at) noexcept;

}  // namespace velmar::sysml_parser
