/*
 * Estimates text widths, parses SVG numbers, and grows a box over an element tree. The tree walk
 * carries offsets and font size down from parent to child, looks properties up as text, parses
 * them, and widens the caller's box by one candidate per measured element. The markup builder runs
 * that walk on each child before the writer consumes it, and keeps only the text and the
 * accumulated extent.
 */
#include "velmar/diagram/svg/svg_bounds.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

struct WideTextRange {
  char32_t first;
  char32_t last;
};

// East Asian wide characters, each range inclusive.
constexpr WideTextRange kWideTextRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
};

bool is_wide_text_character(char32_t c) noexcept {
  for (const WideTextRange& range : kWideTextRanges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

}  // namespace

// The listed characters must be tested before the ranges: "I", "M" and "W" are capitals too and
// would otherwise get 0.78.
double text_width_class(char32_t c) noexcept {
  switch (c) {
    case U' ': case U'!': case U'"': case U'\'': case U'(': case U')': case U',': case U'.': case U':':
    case U';': case U'I': case U'[': case U']': case U'`': case U'f': case U'i': case U'j': case U'l':
    case U'r': case U't': case U'|':
      return 0.45;
    case U'%': case U'@': case U'M': case U'W': case U'm': case U'w': case 0xC6: case 0xE6: case 0x152:
    case 0x153: case 0x2014:
      return 1.05;
    default: break;
  }
  if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return 0.78;
  if (is_wide_text_character(c)) return 1.0;
  return 0.7;
}

// Decodes one character at a time and steps by its byte length, so a multibyte character counts
// once. "Wi" at font size 12 gives (1.05 + 0.45) * 12 = 18.
double estimate_text_width(std::string_view text, double font_size) noexcept {
  double ems = 0.0;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = common::decode_utf8_at(text, at);
    ems += text_width_class(decoded.code_point);
    at += decoded.length;
  }
  return ems * font_size;
}

namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Checks the whole grammar by hand before std::from_chars converts, because that function rejects
// a leading "+" and may stop early at trailing characters. The sign is taken off first and applied
// at the end, so a second sign, as in "--5", finds no digit and yields nothing.
std::optional<double> read_svg_float(std::string_view value) noexcept {
  std::string_view body = value;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (common::equals_ignoring_ascii_case(body, "inf") || common::equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (common::equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [(e|E) [+-] digits], with at least one mantissa digit.
  std::size_t at = 0;
  std::size_t mantissa_digits = 0;
  std::size_t leading_digits = 0;
  std::size_t fraction_zeros = 0;
  // Holds until the first nonzero mantissa digit. Together with the two counts above it locates
  // that digit relative to the decimal point, which is needed only when the conversion goes out of
  // range.
  bool before_first_significant = true;
  while (at < body.size() && is_decimal_digit(body[at])) {
    if (body[at] != '0') before_first_significant = false;
    if (!before_first_significant) ++leading_digits;
    ++at;
    ++mantissa_digits;
  }
  if (at < body.size() && body[at] == '.') {
    ++at;
    while (at < body.size() && is_decimal_digit(body[at])) {
      if (before_first_significant && body[at] == '0') ++fraction_zeros;
      if (body[at] != '0') before_first_significant = false;
      ++at;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    bool negative_exponent = false;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) {
      negative_exponent = body[at] == '-';
      ++at;
    }
    const std::size_t exponent_start = at;
    while (at < body.size() && is_decimal_digit(body[at])) {
      // Stops accumulating at six digits, so a very long exponent cannot overflow; the remaining
      // digits are still consumed and validated.
      if (exponent < 100000) exponent = exponent * 10 + (body[at] - '0');
      ++at;
    }
    // An "e" needs digits after it, so "1em" is not a number here; callers that accept em strip
    // the unit first.
    if (at == exponent_start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (at != body.size()) return std::nullopt;
  double result = 0.0;
  const auto parsed = std::from_chars(body.data(), body.data() + body.size(), result);
  // On a range error from_chars leaves result untouched, so the direction is worked out from the
  // position of the first significant digit. "1e400" gives 1 + 400 = 401, hence infinity;
  // "0.001e-400" gives -400 - 2 = -402, hence zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too large for a double is infinite, too small is zero.
    const long long magnitude =
        before_first_significant ? 0 : (leading_digits > 0 ? static_cast<long long>(leading_digits) + exponent
                                                           : exponent - static_cast<long long>(fraction_zeros));
    result = before_first_significant || magnitude <= 0 ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -result : result;
}

// Only the suffix is removed, not blanks: "12px" reads as 12, while "12 px" leaves "12 " and
// yields nothing.
std::optional<double> read_svg_length(std::string_view value) noexcept {
  while (value.size() >= 2 && value.substr(value.size() - 2) == "px") value.remove_suffix(2);
  return read_svg_float(value);
}

namespace {

// Styles win over attributes, and extra attributes are not searched. The returned pointer refers
// into the element, so it holds only while those lists stay unchanged.
const std::string* svg_property(const SvgElement& element, std::string_view name) {
  for (const auto& [key, value] : element.styles) {
    if (key == name) return &value;
  }
  for (const auto& [key, value] : element.attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

double svg_number_property(const SvgElement& element, std::string_view name) {
  const std::string* value = svg_property(element, name);
  if (value == nullptr) return 0.0;
  return read_svg_length(*value).value_or(0.0);
}

// Adds the numbers of a "translate(x, y)" transform to the offsets.
void apply_translate(std::string_view transform, double& ox, double& oy) {
  constexpr std::string_view prefix = "translate(";
  if (transform.size() <= prefix.size() || transform.substr(0, prefix.size()) != prefix || transform.back() != ')') {
    return;
  }
  const std::string_view inner = transform.substr(prefix.size(), transform.size() - prefix.size() - 1);
  double* targets[] = {&ox, &oy};
  std::size_t found = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is read as well. In
  // "translate(10, 20)" the comma and the blank enclose an empty piece, which is skipped, and 10
  // and 20 go to x and y. A single number shifts x only.
  for (std::size_t at = 0; at <= inner.size() && found < 2; ++at) {
    if (at < inner.size() && inner[at] != ',' && inner[at] != ' ') continue;
    const std::string_view piece = inner.substr(start, at - start);
    start = at + 1;
    if (piece.empty()) continue;
    if (const auto number = read_svg_float(piece)) *targets[found++] += *number;
  }
}

// Widens the box by an extent shifted by the offsets.
void widen(SvgBounds& bounds, double ox, double oy, double x0, double y0, double x1, double y1) {
  // fmin and fmax return the other operand when one is NaN. That lets a box starting as NaN take
  // its first real candidate; std::min with the box as first argument would keep the NaN for good.
  bounds.min_x = std::fmin(bounds.min_x, ox + x0);
  bounds.min_y = std::fmin(bounds.min_y, oy + y0);
  bounds.max_x = std::fmax(bounds.max_x, ox + x1);
  bounds.max_y = std::fmax(bounds.max_y, oy + y1);
}

}  // namespace

void measure_svg_bounds(const SvgElement& root, double offset_x, double offset_y, double font_size,
                        SvgBounds& bounds) {
  // Offsets and font size are stored by value per entry, so a transform or size set on one element
  // reaches its descendants but not its siblings.
  struct Pending {
    const SvgElement* element;
    double ox;
    double oy;
    double fs;
  };
  std::vector<Pending> pending{{&root, offset_x, offset_y, font_size}};
  while (!pending.empty()) {
    // Copies the entry, since pop_back destroys it and the lines below change the offsets and
    // size.
    auto [element_pointer, ox, oy, fs] = pending.back();
    pending.pop_back();
    const SvgElement& element = *element_pointer;
    // Applied before measuring, so an element's own transform and font size count for itself too.
    // Nested translations add up; an unreadable font size keeps the inherited one.
    if (const std::string* transform = svg_property(element, "transform")) apply_translate(*transform, ox, oy);
    if (const std::string* size = svg_property(element, "font-size")) {
      if (const auto read = read_svg_length(*size)) fs = *read;
    }
    const std::string_view tag = element.tag;
    if (element.extent) {
      widen(bounds, ox, oy, element.extent->min_x, element.extent->min_y, element.extent->max_x, element.extent->max_y);
    } else if (tag == "circle") {
      const double cx = svg_number_property(element, "cx");
      const double cy = svg_number_property(element, "cy");
      const double r = svg_number_property(element, "r");
      widen(bounds, ox, oy, cx - r, cy - r, cx + r, cy + r);
    } else if (tag == "rect") {
      const double x = svg_number_property(element, "x");
      const double y = svg_number_property(element, "y");
      const double width = svg_number_property(element, "width");
      const double height = svg_number_property(element, "height");
      widen(bounds, ox, oy, x, y, x + width, y + height);
    } else if (tag == "line") {
      const double x1 = svg_number_property(element, "x1");
      const double y1 = svg_number_property(element, "y1");
      const double x2 = svg_number_property(element, "x2");
      const double y2 = svg_number_property(element, "y2");
      // The ends may come in either order, so each axis is sorted first.
      widen(bounds, ox, oy, std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2));
    } else if (tag == "text" && element.text) {
      // With "Wi" at (100, 50), font size 12 and anchor "middle", the width is 18, so the box
      // spans x 91 to 109 and y 38 to 53.6.
      const double width = estimate_text_width(*element.text, fs);
      const std::string* anchor = svg_property(element, "text-anchor");
      const double factor = anchor == nullptr ? 0.0 : *anchor == "middle" ? 0.5 : *anchor == "end" ? 1.0 : 0.0;
      const double x = svg_number_property(element, "x");
      const double y = svg_number_property(element, "y");
      double dy = 0.0;
      if (const std::string* shift = svg_property(element, "dy")) {
        const std::string_view text = *shift;
        std::optional<double> ems;
        // The em value is relative to this element's resolved font size: "1em" at size 12 shifts
        // by 12. Without a readable em value the text is tried as a plain length, then taken as 0.
        if (text.size() >= 2 && text.substr(text.size() - 2) == "em") ems = read_svg_float(text.substr(0, text.size() - 2));
        dy = ems ? *ems * fs : read_svg_length(text).value_or(0.0);
      }
      const double left = x - factor * width;
      widen(bounds, ox, oy, left, y + dy - fs, left + width, y + dy + 0.3 * fs);
    }
    // Children go on the stack last first, so they are measured in order.
    for (std::size_t i = element.children.size(); i-- > 0;) pending.push_back({&element.children[i], ox, oy, fs});
  }
}

void SvgMarkupBuilder::append(SvgElement&& element) {
  // A box of NaN takes each axis's first candidate as it is.
  SvgBounds box{extent_.min_x, extent_.min_y, extent_.max_x, extent_.max_y};
  // Must come before the write, which leaves the element without children; measured afterwards,
  // descendants would be missing from the extent.
  measure_svg_bounds(element, 0.0, 0.0, 12.0, box);
  extent_ = SvgExtent{box.min_x, box.min_y, box.max_x, box.max_y};
  write_svg_element(std::move(element), markup_);
}

SvgElement SvgMarkupBuilder::finish() {
  SvgElement markup = prewritten_svg_markup(std::move(markup_), extent_);
  // A moved-from string has unspecified content, so it is cleared explicitly. The extent goes back
  // to NaN as well, or the next markup built here would inherit the old box.
  markup_.clear();
  extent_ = SvgExtent();
  return markup;
}

}  // namespace velmar::diagram
