#pragma once

// The two texts of a 64-bit number inside value texts.

#include <string>

namespace velmar::lyrix {

// A finite integral value of magnitude below 10000000 gets one digit after
// the point (20.0, -0.0); any other the shortest text that reads back,
// positional, without exponent (10000000, 0.0000001); "NaN", "inf", "-inf".
std::string number_text(double value);

// The shortest text that reads back, always with a point (20.0, 0.5), in
// exponent form from 1e16 up and below 0.0001 (1e16, 1.5e-7); zero is 0.0.
std::string debug_number_text(double value);

}  // namespace velmar::lyrix
