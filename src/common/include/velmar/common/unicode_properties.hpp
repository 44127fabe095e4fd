#pragma once

// Unicode properties of single code points, from tables the build generates
// out of the system's Unicode data.

namespace velmar::common {

/// The derived Alphabetic property (Lu, Ll, Lt, Lm, Lo, Nl and
/// Other_Alphabetic).
[[nodiscard]] bool is_alphabetic_code_point(char32_t code_point) noexcept;
/// A numeric character: general category Nd, Nl or No.
[[nodiscard]] bool is_numeric_code_point(char32_t code_point) noexcept;
/// Alphabetic or numeric.
[[nodiscard]] inline bool is_alphanumeric_code_point(char32_t code_point) noexcept {
  return is_alphabetic_code_point(code_point) || is_numeric_code_point(code_point);
}

}  // namespace velmar::common
