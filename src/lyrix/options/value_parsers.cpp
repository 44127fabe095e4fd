/*
 * Cuts option texts into views and sends each floating-point piece through `read_float_text`, so
 * the number syntax is the same for vectors, chains and spacings. Failures come back as error
 * texts in the result, and the first bad number ends the parse. Infinite and nan values are let
 * through, so a caller that needs finite numbers has to check for them. The parsers differ in
 * strictness: a vector needs exactly two pieces, a chain pairs up whatever numbers it meets, and a
 * spacing needs key=value pairs.
 */
#include "velmar/lyrix/options/value_parsers.hpp"

#include <limits>
#include <system_error>

#include "velmar/common/utf8.hpp"

namespace velmar::lyrix::options {
namespace {

// `parse_kvector` passes these texts on unchanged, while the chain and spacing parsers append them
// to a sentence of their own.
constexpr std::string_view empty_float_error = "cannot parse float from empty string";
constexpr std::string_view invalid_float_error = "invalid float literal";

bool is_any_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Takes characters off each end without matching brackets to each other, so "((1,2" becomes "1,2".
std::string_view strip(std::string_view text, std::string_view front, std::string_view back) {
  while (!text.empty() && is_any_of(text.front(), front)) text.remove_prefix(1);
  while (!text.empty() && is_any_of(text.back(), back)) text.remove_suffix(1);
  return text;
}


}  // namespace

ParseResult<double> read_float_text(std::string_view text) {
  if (text.empty()) return common::failure(std::string(empty_float_error));
  std::string_view digits = text;
  // `from_chars` accepts a leading "-" but no "+". After the plus is dropped, a second sign has to
  // be refused here, or "+-1" would read as -1.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
      return common::failure(std::string(invalid_float_error));
    }
  }
  // The words inf, infinity and nan only; from_chars would also take
  // "nan(...)".
  if (digits.find('(') != std::string_view::npos) return common::failure(std::string(invalid_float_error));
  double value = 0.0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value, std::chars_format::general);
  // The whole text must be used up. "0x10" stops after the "0" and is refused for that reason. A
  // range error is let through, because the literal itself was well formed.
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return common::failure(std::string(invalid_float_error));
  }
  // `from_chars` leaves `value` unchanged on a range error, so the result is set by hand: "1e999"
  // gives infinity and "-1e-999" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity and too small as zero, keeping the sign.
    const bool negative = digits.front() == '-';
    const auto exponent = digits.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < digits.size() && digits[exponent + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  }
  return value;
}

// The loop runs one step past the end to close the last piece. An empty text therefore gives one
// empty piece, and "1,,2" gives three. The pieces are views, so `text` must outlive them.
std::vector<std::string_view> split_number_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_any_of(text[i], ",;\r\n")) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

ParseResult<KVector> parse_kvector(std::string_view text) {
  constexpr std::string_view brackets = "()[]{}\"' \t\r\n";
  // The pieces `split_number_list` gives, counted without a list: a
  // vector is two of them.
  const std::string_view rest = strip(text, brackets, brackets);
  // Starts at 1 because n separators make n + 1 pieces. "(1,2,3)" is refused with a count of 3,
  // and an empty text with a count of 1.
  std::size_t count = 1;
  std::size_t first_separator = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!is_any_of(rest[i], ",;\r\n")) continue;
    if (count == 1) first_separator = i;
    ++count;
  }
  if (count != 2) {
    return common::failure("Exactly two numbers are expected, " + std::to_string(count) + " were found.");
  }
  // With a count of 2 there is exactly one separator, so `first_separator` is set and the second
  // piece holds no other. "1," gets this far and then fails on its empty second number.
  const std::string_view pieces[] = {rest.substr(0, first_separator), rest.substr(first_separator + 1)};
  KVector vector;
  double* fields[] = {&vector.x, &vector.y};
  for (std::size_t i = 0; i < 2; ++i) {
    auto number = read_float_text(common::trim_unicode_white_space(pieces[i]));
    if (!number) return common::failure(std::move(number).error());
    *fields[i] = *number;
  }
  return vector;
}

// Brackets, commas, semicolons and blanks all count as plain separators, so "(1,2; 3,4)" and "1 2
// 3 4" both give the points (1, 2) and (3, 4). A last number without a partner adds no point.
ParseResult<KVectorChain> parse_kvector_chain(std::string_view text) {
  KVectorChain chain;
  double pending = 0.0;
  bool has_pending = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_any_of(text[i], ",;()[]{} \t\n")) continue;
    const std::string_view token = common::trim_unicode_white_space(text.substr(start, i - start));
    start = i + 1;
    if (token.empty()) continue;
    auto number = read_float_text(token);
    if (!number) {
      return common::failure("The given string does not match the expected format for vectors. " +
                             std::move(number).error());
    }
    if (has_pending) {
      chain.points.push_back(KVector{pending, *number});
    } else {
      pending = *number;
    }
    has_pending = !has_pending;
  }
  return chain;
}

// "[top=10, left=5]" sets those two sides and leaves the others at their defaults. A text with
// nothing between its brackets gives the default spacing.
ParseResult<Spacing> parse_spacing(std::string_view text) {
  const std::string_view rest = strip(text, "([{\"' \t\r\n", ")]}\"' \t\r\n");
  Spacing spacing;
  if (rest.empty()) return spacing;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != ',' && rest[i] != ';') continue;
    const std::string_view piece = rest.substr(start, i - start);
    start = i + 1;
    const auto equals = piece.find('=');
    // Exactly one "=" is needed in each piece, so "top=1=2" is refused, and so is the empty piece
    // after a trailing comma.
    if (equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos) {
      return common::failure(std::string("Expecting a list of key-value pairs."));
    }
    const std::string_view key = common::trim_unicode_white_space(piece.substr(0, equals));
    auto number = read_float_text(common::trim_unicode_white_space(piece.substr(equals + 1)));
    if (!number) {
      return common::failure("The given string contains parts that cannot be parsed as numbers." +
                             std::move(number).error());
    }
    // An unknown key is ignored, though its number must still parse. When a key is repeated, the
    // last value stays.
    if (key == "top") spacing.top = *number;
    else if (key == "bottom") spacing.bottom = *number;
    else if (key == "left") spacing.left = *number;
    else if (key == "right") spacing.right = *number;
  }
  return spacing;
}

std::optional<std::uint64_t> read_ordinal(std::string_view text) {
  // Only one plus is dropped, so "++1" fails the digit test. "007" reads as 7, and a value beyond
  // 64 bits fails in `from_chars`.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace velmar::lyrix::options
