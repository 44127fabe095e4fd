#pragma once

// The display form of JSON numbers: the one text a number of a JSON value
// shows as wherever it becomes a label, an id or a message (the diagram
// stages compare ids by it).
//
// An unsigned integer is its decimal digits, a negative one "-" and the
// digits of its magnitude. A double is the shortest digits that read back
// to the same double, laid out by the decimal exponent E of the first
// digit: for E from -5 to 15 in plain notation, a whole value ending in
// ".0" (2.0, 100.0, 0.5, 0.00001, 1000000000000000.0); otherwise the first
// digit, "." and the other digits when there are any, "e", the exponent's
// sign and its digits (1e+16, 1.5e-7). Zero is "0.0", negative zero
// "-0.0". A double that is not finite (no reader makes one) is "NaN",
// "inf" or "-inf".
//
// This differs from `shortest_double_text` (which switches to exponents
// where the shorter text does) and from the layout engine's number texts.

#include <string>

#include "velmar/common/json_value.hpp"

namespace velmar::common {

void append_json_display_double(std::string& out, double value);
[[nodiscard]] std::string json_display_double(double value);

// Appends the display form of a number value; other kinds append nothing.
void append_json_display_number(std::string& out, const JsonValue& value);

}  // namespace velmar::common
