/*
 * Writes doubles as text through std::to_chars, which gives the shortest digits that read back as
 * the same value. One form stays in fixed notation at any size; the debug form switches to an
 * exponent for very large and very small magnitudes. NaN and the infinities leave both early
 * through a shared helper.
 */
#include "velmar/lyrix/graph/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace velmar::lyrix {
namespace {

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string number_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // The bound also keeps the cast to int64 in range.
  if (std::fabs(value) < 10000000.0 && value == std::trunc(value)) {
    // A whole number below ten million is exact as an integer: its digits
    // and ".0", with the sign of a negative zero kept.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(std::fabs(value))).ptr;
    std::string text = std::signbit(value) ? "-" : "";
    text.append(digits, end);
    text += ".0";
    return text;
  }
  // Whole numbers from ten million on get no ".0": 9999999 gives "9999999.0", 10000000 gives
  // "10000000".
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

std::string debug_number_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  char buffer[400];
  const double magnitude = std::fabs(value);
  // Zero is below 1e-4 too, so it is excluded here to print as "0.0".
  if (magnitude != 0.0 && (magnitude >= 1e16 || magnitude < 1e-4)) {
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // "1.5e-07" becomes "1.5e-7", "1e+16" becomes "1e16".
    const std::string text(buffer, written.ptr);
    const auto e = text.find('e');
    std::string out = text.substr(0, e + 1);
    std::size_t i = e + 1;
    if (text[i] == '-') out.push_back(text[i++]);
    else if (text[i] == '+') ++i;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out += text.substr(i);
    return out;
  }
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  // Fixed notation leaves the point out of whole numbers: 3 arrives as "3" and becomes "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace velmar::lyrix
