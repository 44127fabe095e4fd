/*
 * Scans the raw text of one statement for the first number that cannot be read, and describes it
 * as a finding. The scan moves left to right and steps over quoted text and names whole, so digits
 * inside them are not taken for numbers. Each remaining run of digits is measured with its
 * fraction and exponent. An exponent without digits is reported at once, and a plain integer is
 * handed to integer_token_value for the range test. No finding means the scan reached the end of
 * the statement.
 */
#include "velmar/sysml_parser/grammar/number_findings.hpp"

#include <string>

#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

bool name_char_at(std::string_view t, std::size_t i) noexcept {
  return i < t.size() && is_name_char(static_cast<unsigned char>(t[i]));
}


}  // namespace

std::optional<SyntaxFinding> detect_invalid_number_literal(std::string_view text) {
  const std::string_view statement = statement_prefix(text);
  std::size_t i = 0;
  while (i < statement.size()) {
    const char c = statement[i];
    // A backslash skips two characters, so an escaped quote does not end the text. Unclosed text
    // can push `i` past the end, which the loop conditions tolerate.
    if (c == '"' || c == '\'') {
      ++i;
      while (i < statement.size() && statement[i] != c) i += statement[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (is_name_start(static_cast<unsigned char>(c))) {
      while (name_char_at(statement, i)) ++i;
      continue;
    }
    if (!is_ascii_digit(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (is_ascii_digit_at(statement, i)) ++i;
    bool integer = true;
    // The dot counts only when a digit follows, so `1..5` is seen as the integers 1 and 5 and not
    // as a real.
    if (i < statement.size() && statement[i] == '.' && is_ascii_digit_at(statement, i + 1)) {
      integer = false;
      ++i;
      while (is_ascii_digit_at(statement, i)) ++i;
    }
    if (i < statement.size() && (statement[i] == 'e' || statement[i] == 'E')) {
      std::size_t k = i + 1;
      if (k < statement.size() && (statement[k] == '+' || statement[k] == '-')) ++k;
      if (!is_ascii_digit_at(statement, k)) {
        if (name_char_at(statement, k)) {  // "2ex": a name, not a number
          i = k;
          while (name_char_at(statement, i)) ++i;
          continue;
        }
        const std::string number(statement.substr(start, k - start));
        return SyntaxFinding{"number `" + number + "` has an incomplete exponent",
                             "digits after the exponent marker", std::string(codes::expected_number),
                             "Complete the exponent (as in `2e3`) or remove the exponent marker."};
      }
      integer = false;
      i = k;
      while (is_ascii_digit_at(statement, i)) ++i;
    }
    if (name_char_at(statement, i)) {  // "2nd": a digit-leading name
      while (name_char_at(statement, i)) ++i;
      continue;
    }
    const std::string_view number = statement.substr(start, i - start);
    // Only plain integers are range-checked: 9223372036854775807 passes and 9223372036854775808 is
    // reported.
    if (integer && !integer_token_value(number)) {
      return SyntaxFinding{"integer literal `" + std::string(number) + "` does not fit in 64 bits",
                           "an integer from -9223372036854775808 to 9223372036854775807",
                           std::string(codes::expected_number),
                           "Use a smaller integer, or a real number such as `9.3e18`."};
    }
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_parser
