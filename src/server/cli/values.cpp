/*
 * Converts single words into typed values and finds the closest known name for a mistyped one.
 * parse_value() picks the conversion by kind and reports a refusal as a returned text, not an
 * exception. Since a Value can itself hold a string, the wrapping decides the meaning: Value(...)
 * is success, a bare std::string is the reason for refusal. closest_match() ranks candidates with
 * jaro_similarity() for the tips in error messages.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cli/spec.hpp"

namespace velmar::server::cli {
namespace {

constexpr std::string_view empty_number = "cannot parse integer from empty string";
constexpr std::string_view invalid_digit = "invalid digit found in string";
constexpr std::string_view too_large = "number too large to fit in target type";
constexpr std::string_view too_small = "number too small to fit in target type";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Decimal unsigned 64-bit: an optional single '+', then one or more digits.
ValueResult parse_unsigned(std::string_view word) {
  if (word.empty()) return std::string(empty_number);
  std::string_view digits = word;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::string(invalid_digit);
  std::uint64_t value = 0;
  // The digits are checked in a pass of their own, so an overlong number with a stray letter is
  // reported as an invalid digit, not as too large.
  for (char c : digits) {
    if (!is_digit(c)) return std::string(invalid_digit);
  }
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot wrap. With value 1844674407370955161 a next
    // digit 5 still fits and gives the 64-bit maximum, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::string(too_large);
    value = value * 10 + d;
  }
  return Value(value);
}

// Decimal signed 64-bit, then the range [0, max].
ValueResult parse_ranged(std::string_view word, std::uint64_t max) {
  if (word.empty()) return std::string(empty_number);
  bool negative = false;
  std::string_view digits = word;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::string(invalid_digit);
  for (char c : digits) {
    if (!is_digit(c)) return std::string(invalid_digit);
  }
  // Magnitude up to 2^63 (the most negative value).
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // The limit of 2^63 lets "-9223372036854775808" through to the range message below, while
    // "-9223372036854775809" is too small for the signed type.
    if (magnitude > (limit - d) / 10) return std::string(negative ? too_small : too_large);
    magnitude = magnitude * 10 + d;
  }
  // 2^63 exists only as a negative number, so the positive one is refused here.
  if (!negative && magnitude == limit) return std::string(too_large);
  // "-0" passes as 0. The number is printed from its magnitude, so "-007" is reported as "-7".
  if (negative && magnitude != 0) {
    const std::string shown = "-" + std::to_string(magnitude);
    return shown + " is not in 0..=" + std::to_string(max);
  }
  if (magnitude > max) return std::to_string(magnitude) + " is not in 0..=" + std::to_string(max);
  return Value(magnitude);
}

} // namespace

ValueResult parse_value(const ValueParser& parser, std::string_view word) {
  switch (parser.kind) {
  // Serves mainly default texts, since the parser records a flag given as an option without
  // converting a word.
  case ValueKind::Flag: {
    if (word == "true") return Value(true);
    if (word == "false") return Value(false);
    return std::string("expected true or false");
  }
  case ValueKind::Path: return Value(std::filesystem::path(std::string(word)));
  case ValueKind::Text: return Value(std::string(word));
  case ValueKind::Unsigned: return parse_unsigned(word);
  case ValueKind::Ranged: return parse_ranged(word, parser.max);
  // The chosen word is stored as a string, so readers compare text again.
  case ValueKind::Choice: {
    for (std::string_view c : parser.choices) {
      if (c == word) return Value(std::string(word));
    }
    return std::string("not one of the possible values");
  }
  // The function pointer must be set for this kind.
  case ValueKind::Custom: return parser.custom(word);
  }
  return std::string("unsupported value");
}

// Averages three shares: matched characters in a, matched characters in b, and matches in the
// right order. "formt" against "format" has 5 matches and none out of order: (5/5 + 5/6 + 1) / 3,
// about 0.94.
double jaro_similarity(std::string_view a, std::string_view b) noexcept {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longer = std::max(a.size(), b.size());
  // Equal characters match only if their positions differ by at most this much. The test keeps the
  // unsigned subtraction from wrapping when the longer word has one character.
  const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both sides have the same number of matched characters, so the inner scan for the next one in
    // b stays within bounds.
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  // A swapped pair is counted at both of its positions, hence the halving.
  const double t = static_cast<double>(transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

std::string_view closest_match(std::string_view word, const std::vector<std::string_view>& candidates) {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string folded = lower(word);
  // A match that differs only in ASCII case wins outright, before any scoring; the scoring below
  // is case-sensitive.
  for (std::string_view c : candidates) {
    if (lower(c) == folded) return c;
  }
  std::string_view best;
  // A score must exceed 0.7 to count, and on a tie the earlier candidate stays. The result is a
  // view of the candidate's text, so it lives no longer than that text.
  double best_score = 0.7;
  for (std::string_view c : candidates) {
    const double score = jaro_similarity(word, c);
    if (score > best_score) {
      best_score = score;
      best = c;
    }
  }
  return best;
}

} // namespace velmar::server::cli
