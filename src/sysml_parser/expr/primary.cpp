// The lexical side of the expression grammar: number and string literals,
// word matching, operators and the stand-alone qualified-name node.

#include <cstdint>
#include <limits>

#include "expr/expression_internal.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

using namespace expr_detail;

namespace {

// Counts the digits from `from` onwards without moving any position. The result is zero when
// `from` is at or past the end.
std::size_t count_digits(std::string_view t, std::size_t from) noexcept {
  std::size_t i = from;
  while (i < t.size() && is_ascii_digit(static_cast<unsigned char>(t[i]))) ++i;
  return i - from;
}


}  // namespace

// Finds where a number ends without computing its value. It takes an optional sign, digits, a
// fraction and an exponent, and the digits before the dot may be missing, as in `.5`. The returned
// span leaves out leading blanks and comments but includes the sign.
ParseResult<Span> scan_number_token(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  const std::string_view t = at.fragment;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t mantissa = count_digits(t, i);
  if (mantissa > 0) {
    i += mantissa;
  } else if (!(i < t.size() && t[i] == '.' && is_ascii_digit_at(t, i + 1))) {
    return mismatch(at, ParseFailureKind::Literal);
  }
  // The dot belongs to the number only if a digit follows. In `3.14`, `i` goes from 1 to 4, while
  // in `1..5` it stays at 1 and leaves `..` for the range operator. With no leading digits, this
  // is the step that consumes `.5`.
  if (i < t.size() && t[i] == '.' && is_ascii_digit_at(t, i + 1)) i += 1 + count_digits(t, i + 1);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t exponent = count_digits(t, k);
    // Fails with Number instead of Literal, because text such as `2e` or `2e+` did begin as a
    // number.
    if (exponent == 0) return mismatch(at, ParseFailureKind::Number);
    i = k + exponent;
  }
  const ParseInput rest = at.advanced(i);
  return success(rest, span_between(at, rest));
}

// Judges by spelling alone and expects a token already accepted as a number. `2e3` counts as real
// although its value is whole.
bool is_real_number_text(std::string_view token) noexcept {
  return token.find_first_of(".eE") != std::string_view::npos;
}

// Gives nothing for an empty token, a lone sign, a character that is not a digit, or a value
// outside the signed 64-bit range. Real numbers are therefore refused too, at their dot or
// exponent marker.
std::optional<std::int64_t> integer_token_value(std::string_view token) noexcept {
  bool negative = false;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i == token.size()) return std::nullopt;
  // The magnitude is built unsigned because the negative side reaches one further: 2^63 against
  // 2^63 - 1.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (; i < token.size(); ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (!is_ascii_digit(c)) return std::nullopt;
    const std::uint64_t digit = c - '0';
    // Tests before multiplying, so `value` cannot wrap. With the positive limit and value
    // 922337203685477580, a next digit 7 gives a bound of 922337203685477580 and passes, while 8
    // lowers the bound to 922337203685477579 and is refused.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) {
    // The magnitude 2^63 has no positive signed counterpart to negate, so the minimum is returned
    // directly.
    if (value == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

// The node holds no text, only a span that includes the quotes. Escapes are stepped over, not
// decoded. If no closing quote is found, the literal runs to the end of the input and still
// succeeds.
ParseResult<ExpressionNode> parse_string_literal_node(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  const std::string_view t = at.fragment;
  if (t.empty() || t.front() != '"') return mismatch(at, ParseFailureKind::Literal);
  std::size_t i = 1;
  while (i < t.size()) {
    if (t[i] == '\\') {
      i = i + 2 <= t.size() ? i + 2 : t.size();  // an escape at the very end takes only itself
    } else if (t[i] == '"') {
      ++i;
      break;
    } else {
      ++i;
    }
  }
  const ParseInput rest = at.advanced(i);
  return success(rest, ExpressionNode{Expression{expr::StringLiteral{}}, span_between(at, rest)});
}

ParseResult<ExpressionNode> parse_infinity_literal(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // `**` is the exponent operator, so its first star must not be taken as infinity.
  if (!at.starts_with('*') || at.starts_with("**")) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput rest = at.advanced(1);
  return success(rest, ExpressionNode{Expression{expr::InfinityLiteral{}}, span_between(at, rest)});
}

// Matches exactly at the input and skips no blanks first, so the caller must already stand on the
// word.
ParseResult<NoValue> match_word(const ParseInput& input, std::string_view keyword) {
  if (!matches_keyword(input.fragment, keyword)) return mismatch(input, ParseFailureKind::Literal);
  return success(input.advanced(keyword.size()));
}

// On success the rest lies just behind the word, and the operand that follows is left to the
// caller.
ParseResult<ClassificationOperator> read_classification_operator(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  struct Word {
    std::string_view text;
    ClassificationOperator op;
  };
  static constexpr Word words[] = {{"istype", ClassificationOperator::IsType},
                                   {"hastype", ClassificationOperator::HasType},
                                   {"as", ClassificationOperator::As}};
  for (const Word& w : words) {
    if (matches_keyword(at.fragment, w.text)) return success(at.advanced(w.text.size()), w.op);
  }
  return mismatch(at, ParseFailureKind::Literal);
}

// Reads one operator and pairs it with its precedence level, leaving the operands to the caller.
// Within each case the longer spelling is tested first, since `<` would otherwise match the start
// of `<=`. A case that breaks out ends in the mismatch at the bottom.
ParseResult<BinaryOperatorToken> read_binary_operator(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  const std::string_view t = at.fragment;
  // `n` is the length of the operator in characters, and the token's span covers just those.
  const auto token = [&](std::size_t n, BinaryOperator op, std::uint8_t level) {
    const ParseInput rest = at.advanced(n);
    return success(rest, BinaryOperatorToken{op, level, span_between(at, rest)});
  };
  if (t.empty()) return mismatch(at, ParseFailureKind::EndOfInput);
  switch (t.front()) {
    case '*':
      if (t.starts_with("**")) return token(2, BinaryOperator::StarStar, level_exponent);
      return token(1, BinaryOperator::Multiply, level_multiplicative);
    case '/':
      // "/*" opens a comment, never a division.
      if (t.starts_with("/*") || t.starts_with("//")) break;
      return token(1, BinaryOperator::Divide, level_multiplicative);
    case '%':
      return token(1, BinaryOperator::Modulo, level_multiplicative);
    case '^':
      return token(1, BinaryOperator::Caret, level_exponent);
    case '&':
      if (t.starts_with("&&")) return token(2, BinaryOperator::And, level_and);
      return token(1, BinaryOperator::Ampersand, level_and);
    case '|':
      if (t.starts_with("||")) return token(2, BinaryOperator::Or, level_or);
      return token(1, BinaryOperator::VerticalBar, level_or);
    case '+':
      return token(1, BinaryOperator::Add, level_additive);
    case '-':
      // `->` is not a subtraction, so `a->b` ends the operator search here with a mismatch.
      if (t.starts_with("->")) break;
      return token(1, BinaryOperator::Subtract, level_additive);
    case '>':
      if (t.starts_with(">=")) return token(2, BinaryOperator::GreaterEqual, level_relational);
      return token(1, BinaryOperator::Greater, level_relational);
    case '<':
      if (t.starts_with("<=")) return token(2, BinaryOperator::LessEqual, level_relational);
      return token(1, BinaryOperator::Less, level_relational);
    case '.':
      // A single dot is no binary operator here, only `..` is.
      if (t.starts_with("..")) return token(2, BinaryOperator::Range, level_range);
      break;
    case '=':
      // `===` must come before `==`, or its third `=` would be left in front of the right operand.
      if (t.starts_with("===")) return token(3, BinaryOperator::TripleEqual, level_equality);
      if (t.starts_with("==")) return token(2, BinaryOperator::Equal, level_equality);
      break;
    case '!':
      if (t.starts_with("!==")) return token(3, BinaryOperator::NotTripleEqual, level_equality);
      if (t.starts_with("!=")) return token(2, BinaryOperator::NotEqual, level_equality);
      break;
    case '?':
      if (t.starts_with("??")) return token(2, BinaryOperator::DoubleQuestion, level_null_coalescing);
      break;
    case 'a':
      if (matches_keyword(t, "and")) return token(3, BinaryOperator::And, level_and);
      break;
    case 'o':
      if (matches_keyword(t, "or")) return token(2, BinaryOperator::Or, level_or);
      break;
    case 'x':
      if (matches_keyword(t, "xor")) return token(3, BinaryOperator::Xor, level_xor);
      break;
    case 'i':
      // Other words with the same first letter, such as `istype`, fall through to the mismatch and
      // are read by read_classification_operator.
      if (matches_keyword(t, "implies")) return token(7, BinaryOperator::Implies, level_implies);
      break;
    default:
      break;
  }
  return mismatch(at, ParseFailureKind::Literal);
}

// Looks for `name =` in front of an argument. When it is absent, the result carries the original
// input and no name, so the caller can read the same text as a plain expression.
ParseResult<std::optional<QualifiedNameRef>> try_named_argument_prefix(const ParseInput& input) {
  const auto absent = ParseResult<std::optional<QualifiedNameRef>>(input, std::nullopt);
  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  auto name = parse_qualified_name(input, QualifiedNameOptions{.allow_dot = true});
  if (!name.ok()) return absent;
  const ParseInput p = skip_whitespace_and_comments(name.rest());
  // `x == 1` is a comparison and not a named argument. The name has been read by then, so its
  // records are dropped before the text is read again.
  if (!p.starts_with('=') || p.starts_with("==")) {
    context.truncate_records(mark);
    return absent;
  }
  // For `x = 1` the rest stands on the `1`, past the blanks after the sign.
  return success(skip_whitespace_and_comments(p.advanced(1)), std::optional<QualifiedNameRef>(name.value()));
}

// A name that used a dot, as in `a.b`, becomes a feature chain, and one without becomes a plain
// name reference. The span starts at the input as given.
ParseResult<ExpressionNode> parse_qualified_name_node(const ParseInput& input) {
  auto name = parse_qualified_name(input, QualifiedNameOptions{.allow_dot = true});
  if (!name.ok()) return name.failed();
  const QualifiedNameRef ref = name.value();
  const Span span = span_between(input, name.rest());
  if (ref.uses_dot) return success(name.rest(), ExpressionNode{Expression{expr::FeatureChainReference{ref}}, span});
  return success(name.rest(), ExpressionNode{Expression{expr::NameReference{ref}}, span});
}

}  // namespace velmar::sysml_parser
