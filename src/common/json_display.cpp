/*
 * Writes JSON numbers as display text by appending to the caller's string. A double is first
 * printed in its shortest scientific form, and its digits and exponent are then laid out again:
 * plain decimal for exponents from -5 to 15, scientific notation outside that range. Integers go
 * straight through std::to_chars, and a value whose kind is not a number appends nothing.
 */
#include "velmar/common/json_display.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velmar::common {

void append_json_display_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest round-trip digits, in the form "[-]d[.ddd]e(+|-)XX".
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  // std::from_chars accepts no leading plus, so the exponent's sign is read and removed by hand.
  // For 1.5e-05 the mantissa is 1.5, the magnitude 5 and the exponent -5.
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  std::string_view exponent_text = text.substr(e + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);
  int magnitude = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), magnitude);
  const int exponent = negative_exponent ? -magnitude : magnitude;

  // The significant digits without the point.
  char digit_buffer[24];
  std::size_t digit_count = 0;
  for (const char c : mantissa) {
    if (c != '.') digit_buffer[digit_count++] = c;
  }
  const std::string_view digits(digit_buffer, digit_count);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      // 123.45 has digits 12345 and exponent 2, so three digits stand before the point. 1200 has
      // digits 12 and exponent 3, so two zeros are added and then ".0", which keeps a whole double
      // distinct from an integer.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out.push_back('.');
        out += digits.substr(whole);
      }
    } else {
      out += "0.";
      // With digits 15 and exponent -5, four zeros follow the point, giving 0.000015.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  // 1e16 is just past the plain range and becomes 1e+16.
  out.push_back(digits.front());
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out += std::to_string(std::abs(exponent));
}

std::string json_display_double(double value) {
  std::string out;
  append_json_display_double(out, value);
  return out;
}

void append_json_display_number(std::string& out, const JsonValue& value) {
  char buffer[24];
  switch (value.kind()) {
    case JsonValue::Kind::Unsigned: {
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_unsigned());
      out.append(buffer, written.ptr);
      return;
    }
    case JsonValue::Kind::Signed: {
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_signed());
      out.append(buffer, written.ptr);
      return;
    }
    case JsonValue::Kind::Double: append_json_display_double(out, value.as_double()); return;
    default: return;
  }
}

}  // namespace velmar::common
